// Loading the settings into the window, capturing the backup configuration
// from it, and saving: the checks in their fixed order, one transaction for
// the account list and the settings row, then the configuration applied.
// The checks themselves are operations' (settings_checks.h); the window
// gives them its fields and shows their refusals.

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "accounts/account_sets.h"
#include "app/backup_configuration.h"
#include "app/messages.h"
#include "base/text.h"
#include "operations/settings_checks.h"
#include "settings/account_list.h"
#include "settings/settings_table.h"
#include "ui/main_window_presenter.h"
#include "ui/messages.h"
#include "ui/presenter_support.h"

namespace veltora {

using namespace ui_detail;

namespace {

std::string Digits(int value) { return std::to_string(value); }

Control ControlOf(SettingsField field) {
  switch (field) {
    case SettingsField::kAccountFolder:
      return Control::kAccountFolder;
    case SettingsField::kSqlUser:
      return Control::kSqlUser;
    case SettingsField::kSqlPassword:
      return Control::kSqlPassword;
    case SettingsField::kServerUser:
      return Control::kServerUser;
    case SettingsField::kServerPassword:
      return Control::kServerPassword;
    case SettingsField::kShareUser:
      return Control::kShareUser;
    case SettingsField::kSharePassword:
      return Control::kSharePassword;
    case SettingsField::kLocalFolder:
      return Control::kLocalFolder;
    case SettingsField::kShareFolder:
      return Control::kShareFolder;
    case SettingsField::kConnectTimeout:
      return Control::kConnectTimeout;
    case SettingsField::kCommandTimeout:
      return Control::kCommandTimeout;
    case SettingsField::kBackupTime:
      return Control::kBackupTime;
    case SettingsField::kKeepCount:
      return Control::kKeepCount;
    case SettingsField::kOldArchivePassword:
      return Control::kOldArchivePassword;
    case SettingsField::kNewArchivePassword:
      return Control::kNewArchivePassword;
    case SettingsField::kConfirmArchivePassword:
      return Control::kConfirmArchivePassword;
  }
  return Control::kLocalFolder;
}

}  // namespace

int MainWindowPresenter::SpinValue(Control control, int min, int max) const {
  const auto value = WholeNumber(view_.Text(control));
  if (!value) return min;
  return static_cast<int>(std::clamp<long long>(*value, min, max));
}

int MainWindowPresenter::CompressionLevel() const {
  const int count = view_.ItemCount(Control::kCompressionLevel);
  const int index = view_.ItemIndex(Control::kCompressionLevel);
  constexpr int kLevels = static_cast<int>(std::size(app_msg::kCompressionLevelNames));
  if (count <= 0 || index < 0 || index >= kLevels) return 3;
  return index;
}

SqlTimeouts MainWindowPresenter::TimeoutsFromView() const {
  SqlTimeouts t;
  t.connectSeconds = SpinValue(Control::kConnectTimeout, kConnectTimeoutMin, kConnectTimeoutMax);
  t.commandSeconds = SpinValue(Control::kCommandTimeout, kCommandTimeoutMin, kCommandTimeoutMax);
  return t;
}

std::string MainWindowPresenter::TrimField(Control control) {
  std::string text = Trim(view_.Text(control));
  view_.SetText(control, text);
  return text;
}

void MainWindowPresenter::Refuse(const char* message, Control field) {
  view_.ShowWarning(message);
  view_.SelectAll(field);
  view_.Focus(field);
}

void MainWindowPresenter::ShowNextBackupTime() {
  agent_.ComputeNextBackupTime(
      SpinValue(Control::kDaysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax),
      view_.Text(Control::kBackupTime));
}

// ---------------------------------------------------------------------------
// Capturing the configuration: the Agent takes the fields as they stand, saved
// or not, whenever it captures (a load, a save, "立即备份", the schedule's
// start).

void MainWindowPresenter::CaptureBackupConfiguration() { agent_.CaptureConfiguration(); }

std::vector<AccountSetEntry> MainWindowPresenter::Fields::AccountSets() {
  return p_.view_.AccountRows();
}

std::string MainWindowPresenter::Fields::BackupTime() {
  return p_.view_.Text(Control::kBackupTime);
}

bool MainWindowPresenter::Fields::GuardSqlServer() {
  return p_.view_.Checked(Control::kGuardSqlServer);
}

void MainWindowPresenter::Fields::ReadSettingsAgain() { p_.FollowSavedSettings(); }

BackupConfig MainWindowPresenter::Fields::Configuration() {
  const MainWindowView& view = p_.view_;
  BackupConfig c;
  c.caption = app_msg::kWindowCaption;
  const int edition = view.ItemIndex(Control::kEdition);
  c.edition = edition >= 0 && edition < kEditionCount ? edition : 0;
  c.accountSets = view.AccountRows();
  c.accountFolder = view.Text(Control::kAccountFolder);
  c.localBackup = view.Checked(Control::kLocalBackup);
  c.remoteBackup = view.Checked(Control::kShareBackup);
  c.localFolder = view.Text(Control::kLocalFolder);
  c.remoteFolder = view.Text(Control::kShareFolder);
  c.sqlUser = view.Text(Control::kSqlUser);
  c.sqlPassword = view.Text(Control::kSqlPassword);
  c.remoteUser = view.Text(Control::kShareUser);
  c.remotePassword = view.Text(Control::kSharePassword);
  // A keep count typed wrong counts as the field's value before, as leaving
  // the field would make it: 0 would keep everything.
  c.keepCount = p_.SpinValue(Control::kKeepCount, 0, kKeepCountMax);
  if (!WholeNumber(view.Text(Control::kKeepCount))) {
    const auto before = p_.spinTexts_.find(Control::kKeepCount);
    const auto kept = before != p_.spinTexts_.end() ? WholeNumber(before->second) : std::nullopt;
    c.keepCount = kept ? static_cast<int>(std::clamp<long long>(*kept, 0, kKeepCountMax))
                       : p_.agent_.Configuration().keepCount;
  }
  c.compressionLevel = p_.CompressionLevel();
  c.archivePassword = p_.archivePassword_;
  c.timeouts = p_.TimeoutsFromView();
  // The names themselves, not a joined text: a name may hold any separator.
  for (const AccountSetEntry& entry : c.accountSets)
    if (entry.ticked && !entry.name.empty()) c.selectedAccountSets.push_back(entry.name);
  return c;
}

// ---------------------------------------------------------------------------
// Loading

bool MainWindowPresenter::LoadSettingsClicked() {
  try {
    return LoadIntoView();
  } catch (const std::exception& e) {
    view_.ShowError(e.what());
  } catch (...) {
  }
  return false;
}

bool MainWindowPresenter::FollowSavedSettings() {
  std::string why;
  try {
    if (LoadIntoView(s_.settings.Open())) {
      if (std::exchange(settingsUnreadable_, false)) s_.runLog.Append(ui_msg::kSettingsReadAgain);
      return true;
    }
    return false;  // stopped with a message of its own
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  if (!std::exchange(settingsUnreadable_, true)) {
    const std::string line = ui_msg::kSettingsUnreadableKept + why;
    s_.runLog.Append(line);
    view_.ShowError(line);
  }
  return false;
}

bool MainWindowPresenter::LoadIntoView(std::unique_ptr<SettingsDatabase> db) {
  if (!db) {
    try {
      db = s_.settings.Open();
    } catch (...) {
      // Without its settings the program cannot go on.
      view_.ShowNotice(ui_msg::kLoadOpenFailed);
      view_.EndProgram();
      return false;
    }
  }
  const SettingsRow row = SettingsTable(*db).Load();
  // The alarm follows the ticks and the interval just read.
  agent_.LookAtBackupsSoon();
  try {
    db->MakeSpareCopy();
  } catch (...) {
    // The spare copy is a convenience; loading goes on without it.
  }

  const int edition = row.edition >= 0 && row.edition < kEditionCount ? row.edition : 0;
  view_.SetItemIndex(Control::kEdition, edition);
  view_.SetText(Control::kAccountFolder, row.accountFolder);
  agent_.SetLastBackupTime(row.lastBackupTime);
  view_.SetText(Control::kServerUser, row.serverUser);
  view_.SetText(Control::kServerPassword, row.serverPassword);
  view_.SetText(Control::kShareUser, row.shareUser);
  view_.SetText(Control::kSharePassword, row.sharePassword);
  view_.SetChecked(Control::kGuardSqlServer, row.guardSqlServer);
  view_.SetChecked(Control::kLocalBackup, row.localBackup);
  view_.SetChecked(Control::kShareBackup, row.shareBackup);
  view_.SetText(Control::kLocalFolder, row.localFolder);
  view_.SetText(Control::kShareFolder, row.shareFolder);
  view_.SetText(Control::kKeepCount, Digits(std::clamp(row.keepCount, 0, kKeepCountMax)));
  view_.SetItemIndex(Control::kCompressionLevel, CompressionLevelFromName(row.compressionLevel));
  view_.SetText(Control::kConnectTimeout,
                Digits(std::clamp(row.connectTimeout, kConnectTimeoutMin, kConnectTimeoutMax)));
  view_.SetText(Control::kCommandTimeout,
                Digits(std::clamp(row.commandTimeout, kCommandTimeoutMin, kCommandTimeoutMax)));
  view_.SetText(Control::kDaysBetweenBackups,
                Digits(std::clamp(row.daysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax)));
  archivePassword_ = row.archivePassword;
  KeepSpinTexts();

  CaptureBackupConfiguration();
  if (IsValidTimeText(row.backupTime))
    view_.SetText(Control::kBackupTime, NormalizeTimeText(row.backupTime));
  ShowNextBackupTime();
  ClearPasswordGroup();

  if (IsSqlEdition(edition)) {
    view_.ShowAccountPage(AccountPage::kSqlServer);
    view_.SetNumberColumnWidth(kNumberColumnSqlWidth);
    view_.SetText(Control::kSqlUser, Trim(row.sqlUser));
    view_.SetText(Control::kSqlPassword, row.sqlPassword);
    if (!view_.Text(Control::kSqlUser).empty()) ListSqlAccountSetsClicked();
  } else {
    view_.ShowAccountPage(AccountPage::kFolder);
    view_.SetNumberColumnWidth(kNumberColumnHidden);
    const std::string folder = Trim(row.accountFolder);
    view_.SetText(Control::kAccountFolder, folder);
    if (!folder.empty()) {
      if (!s_.places.FolderExists(folder)) {
        view_.ShowNotice(app_msg::kAccountFolderGone);
        view_.SetAccountRows({});
      } else {
        view_.SetAccountRows(ListAisAccountSets(
            folder, [&](const std::string& name) { return AccountList(*db).ContainsName(name); }));
      }
    }
  }
  // The configuration follows the list just built, not the one before it.
  CaptureBackupConfiguration();
  return true;
}

// ---------------------------------------------------------------------------
// Saving

namespace {

// The machine's answers to the save's checks; a server start that throws
// ends with its text in the run log, as every handler's step does.
class GuardedCheckPlaces final : public SettingsCheckPlaces {
 public:
  GuardedCheckPlaces(SettingsCheckPlaces& places, LineLog& runLog)
      : places_(places), runLog_(runLog) {}
  void EnsureSqlServerRunning() override {
    RunLoggingErrors(runLog_, [&] { places_.EnsureSqlServerRunning(); });
  }
  bool FolderExists(const std::string& folder) override { return places_.FolderExists(folder); }
  bool IsFolderWritable(const std::string& folder) override {
    return places_.IsFolderWritable(folder);
  }
  bool TrialConnection(const std::string& user, const std::string& password,
                       const SqlTimeouts& timeouts, std::string& error) override {
    return places_.TrialConnection(user, password, timeouts, error);
  }
  bool ConnectShare(const std::string& share, const std::string& user,
                    const std::string& password) override {
    return places_.ConnectShare(share, user, password);
  }

 private:
  SettingsCheckPlaces& places_;
  LineLog& runLog_;
};

// The view's fields as a draft of the save. The number of a SQL Server
// login and the account list are as the window shows them.
SettingsDraft DraftFromView(const MainWindowView& v, const std::string& archivePassword) {
  SettingsDraft d;
  d.edition = v.ItemIndex(Control::kEdition);
  d.accountFolder = v.Text(Control::kAccountFolder);
  d.accountSets = v.AccountRows();
  d.sqlUser = v.Text(Control::kSqlUser);
  d.sqlPassword = v.Text(Control::kSqlPassword);
  d.serverUser = v.Text(Control::kServerUser);
  d.serverPassword = v.Text(Control::kServerPassword);
  d.shareUser = v.Text(Control::kShareUser);
  d.sharePassword = v.Text(Control::kSharePassword);
  d.localBackup = v.Checked(Control::kLocalBackup);
  d.shareBackup = v.Checked(Control::kShareBackup);
  d.localFolder = v.Text(Control::kLocalFolder);
  d.shareFolder = v.Text(Control::kShareFolder);
  d.connectTimeout = v.Text(Control::kConnectTimeout);
  d.commandTimeout = v.Text(Control::kCommandTimeout);
  d.backupTime = v.Text(Control::kBackupTime);
  d.keepCount = v.Text(Control::kKeepCount);
  d.daysBetweenBackups = v.Text(Control::kDaysBetweenBackups);
  if (v.ItemCount(Control::kCompressionLevel) > 0)
    d.compressionLevel = v.ItemIndex(Control::kCompressionLevel);
  d.guardSqlServer = v.Checked(Control::kGuardSqlServer);
  d.archivePassword = archivePassword;
  if (v.Checked(Control::kPasswordGroup)) {
    d.passwordChange =
        ArchivePasswordEntries{.old = v.Text(Control::kOldArchivePassword),
                               .replacement = v.Text(Control::kNewArchivePassword),
                               .confirmation = v.Text(Control::kConfirmArchivePassword)};
  }
  return d;
}

}  // namespace

bool MainWindowPresenter::SaveSettingsClicked() {
  agent_.LookAtBackupsSoon();
  try {
    return Save();
  } catch (const std::exception& e) {
    view_.ShowWarning(std::string(ui_msg::kSaveFailed) + e.what());
  } catch (...) {
    view_.ShowWarning(ui_msg::kSaveFailed);
  }
  return false;
}

bool MainWindowPresenter::Save() {
  MainWindowView& v = view_;

  // The checks and the write under the folder's settings lock: another save
  // waits, or this one is refused, rather than one overwriting the other.
  std::shared_ptr<void> settingsLock;
  if (s_.settingsLock) {
    bool busy = false;
    std::string error;
    settingsLock = s_.settingsLock->Hold(busy, error);
    if (!settingsLock) {
      v.ShowWarning(busy ? std::string(ui_msg::kSaveInProgress) : ui_msg::kSaveFailed + error);
      return false;
    }
  }

  SettingsDraft draft = DraftFromView(v, archivePassword_);
  draft.backupRunning = s_.state.backupRunning.load();
  GuardedCheckPlaces places(s_.checks, s_.runLog);
  const SettingsCheckOutcome checked = CheckSettingsForSave(draft, places);
  // What the checks trimmed or put into its normal form, as far as they got.
  for (const auto& [control, text] : {std::pair{Control::kServerUser, &draft.serverUser},
                                      std::pair{Control::kShareUser, &draft.shareUser},
                                      std::pair{Control::kLocalFolder, &draft.localFolder},
                                      std::pair{Control::kShareFolder, &draft.shareFolder},
                                      std::pair{Control::kBackupTime, &draft.backupTime}})
    if (v.Text(control) != *text) v.SetText(control, *text);
  if (draft.compressionLevel && v.ItemIndex(Control::kCompressionLevel) != *draft.compressionLevel)
    v.SetItemIndex(Control::kCompressionLevel, *draft.compressionLevel);
  // A time the check made normal counts at once.
  if (checked.backupTimeAccepted) agent_.SetBackupTimeText(draft.backupTime);
  for (const SettingsRefusal& refusal : checked.refusals) {
    if (refusal.notice)
      v.ShowNotice(refusal.text);
    else
      v.ShowWarning(refusal.text);
    if (refusal.field) {
      if (refusal.select) v.SelectAll(ControlOf(*refusal.field));
      v.Focus(ControlOf(*refusal.field));
    }
  }
  if (!checked.passed) return false;

  if (const auto failed = StoreSettings(s_.settings, draft, checked.newArchivePassword)) {
    v.ShowNotice(*failed);
    return false;
  }
  ApplySavedSettings(checked.newArchivePassword);
  return true;
}

void MainWindowPresenter::ApplySavedSettings(const std::optional<std::string>& newArchivePassword) {
  // Only now, with the password stored, does it protect the archives.
  if (newArchivePassword) PutArchivePasswordInForce(*newArchivePassword);
  ClearPasswordGroup();
  // The capture, the configured flag, the next backup time and the guard.
  agent_.SettingsSaved(SpinValue(Control::kDaysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax),
                       view_.Text(Control::kBackupTime));
}

}  // namespace veltora
