// The archive-password group: old, new and confirm fields, Enter walking
// through them, the tick that opens the group, and the check the save runs
// while the group is ticked.
//
// The password in force changes only once the new one is stored: an archive
// must never get a password that the next start of the program would not
// know.

#include <exception>
#include <string>

#include "base/text.h"
#include "engine/archive_password.h"
#include "settings/settings_table.h"
#include "ui/main_window_presenter.h"
#include "ui/messages.h"
#include "ui/presenter_support.h"

namespace veltora {

using namespace ui_detail;

void MainWindowPresenter::PutArchivePasswordInForce(const std::string& password) {
  archivePassword_ = password;
  agent_.PutArchivePasswordInForce(password);
}

void MainWindowPresenter::PasswordGroupTicked() {
  Guarded([&] {
    const bool open = view_.Checked(Control::kPasswordGroup);
    view_.SetEnabled(Control::kNewArchivePassword, open);
    view_.SetEnabled(Control::kConfirmArchivePassword, open);
    // With no password in force there is nothing to type as the old one: the
    // empty old entry matches.
    view_.SetEnabled(Control::kOldArchivePassword, !archivePassword_.empty());
  });
}

void MainWindowPresenter::ClearPasswordGroup() {
  view_.SetChecked(Control::kPasswordGroup, false);
  view_.SetText(Control::kOldArchivePassword, "");
  view_.SetText(Control::kNewArchivePassword, "");
  view_.SetText(Control::kConfirmArchivePassword, "");
  PasswordGroupTicked();
}

void MainWindowPresenter::OldPasswordEnter() {
  if (!view_.Checked(Control::kPasswordGroup)) return;
  const std::string oldEntry = view_.Text(Control::kOldArchivePassword);
  if (oldEntry != archivePassword_)
    return Refuse(ui_msg::kOldPasswordWrong, Control::kOldArchivePassword);
  if (HasForbiddenPasswordCharacter(oldEntry))
    return Refuse(ui_msg::kPasswordForbiddenCharacter, Control::kOldArchivePassword);
  view_.SelectAll(Control::kNewArchivePassword);
  view_.Focus(Control::kNewArchivePassword);
}

void MainWindowPresenter::NewPasswordEnter() {
  if (!view_.Checked(Control::kPasswordGroup)) return;
  if (view_.Text(Control::kOldArchivePassword) != archivePassword_)
    return Refuse(ui_msg::kOldPasswordWrong, Control::kOldArchivePassword);
  const std::string newEntry = view_.Text(Control::kNewArchivePassword);
  if (HasForbiddenPasswordCharacter(newEntry))
    return Refuse(ui_msg::kPasswordForbiddenCharacter, Control::kNewArchivePassword);
  if (HasControlCharacter(Trim(newEntry)))
    return Refuse(ui_msg::kPasswordControlCharacter, Control::kNewArchivePassword);
  if (IsArchivePasswordTooLong(newEntry))
    return Refuse(ui_msg::kPasswordTooLong, Control::kNewArchivePassword);
  view_.SelectAll(Control::kConfirmArchivePassword);
  view_.Focus(Control::kConfirmArchivePassword);
}

void MainWindowPresenter::ConfirmPasswordEnter() {
  if (!view_.Checked(Control::kPasswordGroup)) return;
  if (view_.Text(Control::kOldArchivePassword) != archivePassword_)
    return Refuse(ui_msg::kOldPasswordWrong, Control::kOldArchivePassword);
  const std::string confirmEntry = view_.Text(Control::kConfirmArchivePassword);
  if (HasForbiddenPasswordCharacter(confirmEntry))
    return Refuse(ui_msg::kPasswordForbiddenCharacter, Control::kConfirmArchivePassword);
  if (HasControlCharacter(Trim(confirmEntry)))
    return Refuse(ui_msg::kPasswordControlCharacter, Control::kConfirmArchivePassword);
  if (view_.Text(Control::kNewArchivePassword) != confirmEntry)
    return Refuse(ui_msg::kPasswordMismatch, Control::kConfirmArchivePassword);
  if (IsArchivePasswordTooLong(confirmEntry))
    return Refuse(ui_msg::kPasswordTooLong, Control::kConfirmArchivePassword);

  const std::string password = Trim(view_.Text(Control::kNewArchivePassword));
  try {
    SettingsTable(*s_.settings.Open()).UpdateArchivePassword(password);
  } catch (const std::exception& e) {
    // The old password stays in force and the entries stay for another try.
    view_.ShowWarning(std::string(ui_msg::kPasswordNotSaved) + e.what());
    return;
  }
  PutArchivePasswordInForce(password);
  view_.ShowNotice(ui_msg::kPasswordSaved);
  ClearPasswordGroup();
}

}  // namespace veltora
