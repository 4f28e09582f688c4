// The off-site settings dialog ("异地备份设置"), reached from the tray menu and
// the main window's system menu: the settings' fields, "测试", "保存" and
// "取消". All its logic is OffsiteSettingsPresenter's; the test's thread
// reaches the window only through RunOnWindowThread (a queue and a posted
// message). Modal over its owner, like the backup log window.
#pragma once

// windows.h first: the other Windows headers need its types.
// clang-format off
#include <windows.h>
// clang-format on

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/modal_window.h"
#include "ui/offsite_settings_presenter.h"
#include "ui/offsite_settings_view.h"

namespace veltora::win32 {

// Opens the dialog modally over `owner` and returns when it has closed.
void ShowOffsiteSettingsWindow(HINSTANCE instance, HWND owner, OffsiteSettingsServices services);

class OffsiteSettingsWindow final : public OffsiteSettingsView, public ModalWindow {
 public:
  // The buttons' WM_COMMAND ids; a field's control id is kFirstFieldId plus
  // its OffsiteField.
  static constexpr int kTestButtonId = 201;
  static constexpr int kSaveButtonId = 202;
  static constexpr int kCancelButtonId = 203;
  static constexpr int kFirstFieldId = 300;

  OffsiteSettingsWindow(HINSTANCE instance, HWND owner, OffsiteSettingsServices services);
  ~OffsiteSettingsWindow() override;

  // Creates the window, lets the presenter fill it, shows it and disables the
  // owner; false (and no window) when the settings cannot be read.
  bool Open();

  HWND FieldHandle(OffsiteField field) const;

  // OffsiteSettingsView.
  std::string Text(OffsiteField field) const override;
  void SetText(OffsiteField field, const std::string& text) override;
  bool Checked(OffsiteField field) const override;
  void SetChecked(OffsiteField field, bool checked) override;
  int ItemIndex(OffsiteField field) const override;
  void SetItemIndex(OffsiteField field, int index) override;
  void SetPrefixHint(const std::string& text) override;
  void SetTestRunning(bool running) override;
  void ShowNotice(const std::string& text) override;
  void ShowWarning(const std::string& text) override;
  void RunOnWindowThread(std::function<void()> task) override;
  void Close() override;

 private:
  // ModalWindow.
  void CreateControls() override;
  void Layout(UINT dpi) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ForgetControls() override;

  OffsiteSettingsPresenter presenter_;
  std::map<OffsiteField, HWND> fields_;
  // The labels and notes, placed by Layout in the order made.
  std::vector<HWND> statics_;
  HWND prefixHint_ = nullptr;
  HWND testButton_ = nullptr;
  HWND saveButton_ = nullptr;
  HWND cancelButton_ = nullptr;
};

}  // namespace veltora::win32
