// The main window's logic without a toolkit: start-up and closing, loading and
// saving the settings, the archive password, the account-set list, the field
// handlers, the timer and "立即备份". It drives a MainWindowView and an Agent,
// which runs the schedule, the backup watch, the guard, the wake timer and the
// runs on what the window's fields hold, and reaches everything else through
// MainWindowServices, created by the front end's composition root. Every
// handler runs on one thread (the window's, or the agent's loop), catches its
// own errors and leaves the view usable.
//
// Handlers carry the names of the window's events (SaveSettingsClicked, BackupTimeLeft,
// OnTimerTick, ...). The view calls them; tests call them the same way.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/backup_config.h"
#include "operations/agent.h"
#include "operations/schedule.h"
#include "settings/settings_database.h"
#include "settings/settings_table.h"
#include "sqlserver/sql_server_connection.h"
#include "ui/main_window_services.h"
#include "ui/main_window_view.h"

namespace veltora {

class MainWindowPresenter final {
 public:
  MainWindowPresenter(MainWindowView& view, MainWindowServices services);

  // Start-up: the checks, the settings loaded into the view, the next backup
  // time shown, the start lines. False when the program is to end at once.
  bool OnStartUp();
  // A close request of the window: true when the program may end now.
  bool OnCloseRequested();
  // The end of the user's session (or of the agent's service): true when it
  // may end now.
  bool QueryEndSession();
  void ExitProgramClicked();
  void TrayRestoreClicked();
  // The tray's "退出自动备份": the same rules as a close.
  void TrayExitClicked();

  // The one-second timer.
  void OnTimerTick();
  // "立即备份". Answers what came of it, for front ends that report it.
  StartOutcome BackUpNowClicked();
  // "读取设置". Answers false when loading failed.
  bool LoadSettingsClicked();
  // The agent's reload of a settings file another process changed (saved,
  // deleted, damaged, put back). Unlike "读取设置", a file that cannot be read
  // never ends the program: the settings in use stay, the run log and the
  // view say so once, with the reason, and a later reload that succeeds says
  // the file is read again. Answers true when the file was read into the view.
  bool FollowSavedSettings();
  // "保存设置". Answers true when the settings were stored and applied.
  bool SaveSettingsClicked();
  // "备份日志".
  void BackupLogClicked();
  // The start-with-the-system tick box changed.
  void AutostartClicked();

  // Fields: a click selects, leaving trims or checks, Enter moves on.
  void FieldClick(Control control);
  void FieldExit(Control control);
  void FieldEnter(Control control);
  void BackupTimeLeft();
  // Leaving the keep-count or the interval field (both are looked at): a
  // whole number is put back into its range; any other text gives way to the
  // field's value before, with a warning, so that a typo never makes the keep
  // count 0 ("keep everything").
  void KeepCountLeft();

  // The account sets.
  void EditionChanged();
  void BrowseAccountFolderClicked();  // browse for the account folder
  void ListSqlAccountSetsClicked();   // list the SQL edition's account sets
  void TickAllClicked();              // tick all
  void TickNoneClicked();             // tick none
  void InvertTicksClicked();          // invert the ticks

  // The folders' "浏览" and the accounts' "重置".
  void BrowseLocalFolderClicked();
  void BrowseShareFolderClicked();
  void ResetServerAccountClicked();
  void ResetShareAccountClicked();

  // The archive-password group's tick changed.
  void PasswordGroupTicked();

  // The configuration from the view into the Agent: what the next run works
  // on, the backup time the schedule goes by, the guard switch.
  void CaptureBackupConfiguration();

  // What the next run would work on; the archive password in force.
  const BackupConfig& Configuration() const { return agent_.Configuration(); }
  const std::string& ArchivePassword() const { return archivePassword_; }
  const Schedule& schedule() const { return agent_.schedule(); }
  // Whether start-up made this the window of the agent's service.
  bool IsServiceWindow() const { return agent_.IsServiceWindow(); }

 private:
  // Runs a handler's body: an error ends it without a message, its text
  // written to the run log.
  void Guarded(const std::function<void()>& body) noexcept;
  void RotateRunLog();

  // Loading and saving (settings_handlers.cpp). LoadIntoView and Save throw
  // what their handlers do not answer with a message of their own; both
  // answer false when they stopped with one.
  // `db`: an open connection to load from; null opens one, and a failure to
  // open ends the program.
  bool LoadIntoView(std::unique_ptr<SettingsDatabase> db = nullptr);
  bool Save();
  void ApplySavedSettings(const std::optional<std::string>& newArchivePassword);
  // The next backup time from the interval and time fields, shown when it
  // could be computed.
  void ShowNextBackupTime();
  // A spin field's value as the field would hold it: its whole number put
  // back into the range; the minimum when the text is no number.
  int SpinValue(Control control, int min, int max) const;
  // The compression level: the list's index, 3 when none of 0..5 is chosen.
  int CompressionLevel() const;
  SqlTimeouts TimeoutsFromView() const;
  // Trims the field's text, writes it back and answers it.
  std::string TrimField(Control control);
  // A warning, then the field's text selected and the focus on it.
  void Refuse(const char* message, Control field);

  // The archive password (password_handlers.cpp).
  void OldPasswordEnter();
  void NewPasswordEnter();
  void ConfirmPasswordEnter();
  void PutArchivePasswordInForce(const std::string& password);
  // Unticks the group, empties its fields and runs its tick handler.
  void ClearPasswordGroup();

  // The Enter chain and the folder fields (field_handlers.cpp).
  void MoveOnFromUser(Control user, Control password, const char* emptyMessage);
  void LocalFolderEnter();
  void ShareFolderEnter();
  void BrowseBackupFolder(Control field, bool shareWanted);
  // Leaving a spin field: its whole number put back into [min, max]; a text
  // that is no whole number refused with `message` and replaced by the
  // field's value before. False when refused.
  bool SpinFieldLeft(Control control, int min, int max, const char* message);
  // Remembers the spin fields' texts as the values a refused text gives way to.
  void KeepSpinTexts();
  // The message refusing a control character in the text field, or null for
  // a field that is not checked for them.
  static const char* ControlCharacterMessage(Control control);
  // Leaving a text field: refused (and false) when it holds a control
  // character, or, for the local folder, a path that is not absolute.
  bool TextFieldLeft(Control control);

  // The account sets (account_handlers.cpp).
  void SqlUserEnter();
  void SetTicks(bool (*tick)(bool));

 private:
  // What the Agent reports, shown in the view.
  class Listener final : public AgentListener {
   public:
    explicit Listener(MainWindowPresenter& p) : p_(p) {}
    void Message(MessageKind kind, const std::string& text) override;
    void StatusChanged(bool running) override;
    void NextBackupChanged(const std::string& label) override;
    void AlarmChanged(const std::string& overdue, bool announce) override;
    void ServiceStateChanged(const std::string& state) override;
    void BackUpNowStarted() override;
    void WaitingForGuard() override;

   private:
    MainWindowPresenter& p_;
  };
  // What the Agent runs on: the fields as they stand (settings_handlers.cpp).
  class Fields final : public ConfigurationSource {
   public:
    explicit Fields(MainWindowPresenter& p) : p_(p) {}
    std::vector<AccountSetEntry> AccountSets() override;
    BackupConfig Configuration() override;
    std::string BackupTime() override;
    bool GuardSqlServer() override;
    void ReadSettingsAgain() override;

   private:
    MainWindowPresenter& p_;
  };
  MainWindowView& view_;
  MainWindowServices s_;
  Listener listener_{*this};
  Fields fields_{*this};
  Agent agent_;
  std::string archivePassword_;
  // Timer ticks since the working set was last trimmed.
  int ticksSinceTrim_ = 0;
  // The last reload found the settings file unreadable (said once).
  bool settingsUnreadable_ = false;
  // The spin fields' last accepted texts (loaded or left in range).
  std::map<Control, std::string> spinTexts_;
};

}  // namespace veltora
