// The agent: what runs the folder's backups without anybody at the machine.
// It loads the stored settings into a run's configuration, ticks the schedule
// (with its catch-up) and the backup watch with its alarm, keeps the SQL
// Server guard switched as stored, arms the wake timer for the next backup,
// follows a save another process made, starts "立即备份", and ends the
// session. `veltora-cli serve` and `backup` drive it directly; a window shows
// what it reports. It runs on one thread (the loop's or the window's), and
// every operation catches its own errors.
//
// A window runs the same Agent with a ConfigurationSource: its runs, its
// backup time and its guard switch are what the window's fields hold when the
// configuration is captured, saved or not, and the window loads and saves the
// settings itself, handing the Agent the schedule's inputs.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/process_state.h"
#include "base/account_set.h"
#include "base/clock.h"
#include "base/date_time.h"
#include "base/line_log.h"
#include "engine/backup_config.h"
#include "operations/backup_health.h"
#include "operations/backup_runner.h"
#include "operations/run_configuration.h"
#include "operations/schedule.h"
#include "settings/settings_database.h"
#include "sqlserver/sql_server_connection.h"

namespace veltora {

// How a message is meant to be shown: a warning, a plain notice, an error.
enum class MessageKind { kWarning, kNotice, kError };

// What the agent reports, for a window to show or a journal to keep. Every
// report may be ignored.
class AgentListener {
 public:
  virtual ~AgentListener() = default;
  // A message a window shows in a box; nobody has to answer it.
  virtual void Message(MessageKind kind, const std::string& text) { (void)kind, (void)text; }
  // The backup state: whether a run is under way.
  virtual void StatusChanged(bool running) { (void)running; }
  // The next-backup label ("下次备份时间:yyyy-mm-dd hh:mm:ss").
  virtual void NextBackupChanged(const std::string& label) { (void)label; }
  // The alarm when backups stop: `overdue` empty when all is current;
  // `announce` when the day's alarm line was written just now.
  virtual void AlarmChanged(const std::string& overdue, bool announce) {
    (void)overdue, (void)announce;
  }
  // The account-set list the last load made (with its ticks).
  virtual void AccountSetsListed(const std::vector<AccountSetEntry>& sets) { (void)sets; }
  // The state of the agent's service, as the service's window shows it
  // instead of its own (a service-state text such as "运行中").
  virtual void ServiceStateChanged(const std::string& state) { (void)state; }
  // "立即备份" has started its run; its notice follows at once. A window
  // handles its pending messages first.
  virtual void BackUpNowStarted() {}
  // The end waits for the guard to see its switch cleared, once per pause. A
  // window handles its messages meanwhile.
  virtual void WaitingForGuard() {}
};

// The run log's file: its rotation, and what an earlier process wrote.
class RunLogFile {
 public:
  virtual ~RunLogFile() = default;
  virtual void Rotate() = 0;
  // The day ("yyyy-mm-dd") of the newest line whose message begins with the
  // prefix; empty when there is none.
  virtual std::string DayOf(std::string_view prefix) = 0;
};

// The weekly test restore that may follow a scheduled run, when one is due.
// Made on the run's thread while the run holds its flag and run lock
// (BackupRunner::AfterRun); never throws, and says what it did in the run log.
class TestRestorer {
 public:
  virtual ~TestRestorer() = default;
  virtual void AfterScheduledRun() = 0;
};

// The agent's service, as a window beside it sees it.
class AgentServiceProbe {
 public:
  virtual ~AgentServiceProbe() = default;
  // Asked once, after the folder's instance claim: true when the running
  // service serves this application folder (the claim then did not refuse),
  // so that the window is the service's window.
  virtual bool ServesThisFolder() = 0;
  // The service's state text ("运行中" while it runs).
  virtual std::string State() = 0;
  // Claims the folder's instance lock once the service has let it go; true
  // once this process holds it.
  virtual bool TakeOver() = 0;
};

// Where a window's Agent takes what runs: the window's fields as they stand.
// Without one, the Agent goes by the stored settings as it last loaded them.
class ConfigurationSource {
 public:
  virtual ~ConfigurationSource() = default;
  // The account sets with their ticks as they stand.
  virtual std::vector<AccountSetEntry> AccountSets() = 0;
  // The configuration a run would work on now (the off-site side apart).
  virtual BackupConfig Configuration() = 0;
  // The backup time text the schedule goes by, as it stands.
  virtual std::string BackupTime() = 0;
  // Whether SQL Server is to be kept running, as it stands.
  virtual bool GuardSqlServer() = 0;
  // The settings file read again, as another process left it (the service
  // whose window this was has stopped).
  virtual void ReadSettingsAgain() = 0;
};

// Where the account sets are listed: the file editions' folder (a share
// reached as such) and the SQL editions' server.
class AccountSetPlaces {
 public:
  virtual ~AccountSetPlaces() = default;
  virtual bool FolderExists(const std::string& folder) = 0;
  virtual const SqlServerFactory& SqlServer() = 0;
  // Starts SQL Server when it is stopped; writes its own run-log lines.
  virtual void EnsureSqlServerRunning() = 0;
};

// The SQL Server guard thread.
class GuardControl {
 public:
  virtual ~GuardControl() = default;
  // Starts the guard; false when it could not be created (the guard writes
  // that to the run log itself). It claims the guard-running flag itself.
  virtual bool Start() = 0;
  // Makes the guard look at its flags now (after one was cleared).
  virtual void Wake() = 0;
  // A wait of the end while the guard finishes its loop.
  virtual void Pause(std::chrono::milliseconds wait) = 0;
};

// The machine's wake timer for the next backup.
class WakeTimer {
 public:
  virtual ~WakeTimer() = default;
  // Arms it for `when` (local time); false with the reason in `error`.
  virtual bool Set(const LocalTime& when, std::string& error) = 0;
};

struct AgentServices {
  ProcessState& state;
  const Clock& clock;
  LineLog& runLog;
  const SettingsSource& settings;
  // Starts the runs; the configuration it gets lacks the off-site side
  // (ConfiguredRunner adds it).
  BackupRunner& runner;
  AccountSetPlaces& places;
  GuardControl* guard = nullptr;          // null: no guard
  WakeTimer* wakeTimer = nullptr;         // null: nothing wakes the machine
  AgentListener* listener = nullptr;      // null: nobody listens
  RunLogFile* runLogFile = nullptr;       // null: no rotation, no earlier lines
  TestRestorer* testRestorer = nullptr;   // null: scheduled runs end without a test
  AgentServiceProbe* service = nullptr;   // null: no service beside this agent
  ConfigurationSource* source = nullptr;  // null: the stored settings
};

// The SQL editions' account sets from the catalogue, ticked as the stored
// list has them, on a connection of its own (a running backup keeps its
// connection). SQL Server is started first when stopped. What the listing
// says goes to the listener; an error ends it with its text in the run log
// and the list empty.
std::vector<AccountSetEntry> ListCatalogue(int edition, const std::string& user,
                                           const std::string& password, const SqlTimeouts& timeouts,
                                           const AgentServices& services);

class Agent final : private BackupStarter {
 public:
  explicit Agent(AgentServices services);

  // Start-up once the refusals have passed: the settings opened and loaded,
  // the next backup time computed, the guard started when stored on, the
  // start line written. False when the program is to end at once (the
  // settings cannot be opened); its message is out.
  bool StartUp();
  // "读取设置": the stored settings into the configuration. False when that
  // failed, with a message (a database that cannot be opened also ends the
  // program: Ended()).
  bool Load();
  // A settings file another process changed (saved, deleted, damaged, put
  // back): loaded again, the configured flag and the guard following it.
  // A file that cannot be read keeps the settings in use and says so once;
  // a later load that succeeds says the file is read again. True when loaded.
  bool FollowSavedSettings();

  // The one-second tick: the state, the schedule, the backup watch. The
  // service's window shows the service's state instead and runs no schedule;
  // when the service has stopped and let the folder go, the window takes its
  // schedule over.
  void Tick();
  // "立即备份": its checks and messages, then the start.
  StartOutcome BackUpNow();

  // The end of the session: refused (with its run-log line) while a backup
  // runs; otherwise the guard is ended and true.
  bool QueryEndSession();
  // The end itself, once the quit is confirmed (ConfirmQuit, or an accepted
  // QueryEndSession): the stop lines. False when a backup runs (warned, and
  // the quit forgotten) or it failed.
  bool Close();
  void ConfirmQuit() { quitConfirmed_ = true; }
  bool QuitConfirmed() const { return quitConfirmed_; }
  // The end waits for the guard: nothing starts a backup meanwhile.
  bool Stopping() const { return scheduleStopped_; }
  // The program is to end (the settings could not be opened, or Close).
  bool Ended() const { return ended_; }

  // The steps of a start-up whose settings a window loads. Before the load:
  // nothing runs yet (no start handled this minute, none owed, no backup, no
  // guard). LookForService asks whether this is the service's window.
  void PrepareStartUp();
  void LookForService();
  // After the load: the settings files made owner-only again where they are
  // not (with a line), the next backup time shown, the backup time taken, the
  // guard started when its option is on, the alarm day of the run log read.
  void StartSchedule();

  // The schedule's inputs as a window's load and fields give them: the last
  // scheduled start as stored, and the next backup time from the interval
  // and the backup-time field (shown when the text reads as a time).
  void SetLastBackupTime(std::optional<DateTime> last) { schedule_.SetLastBackupTime(last); }
  void ComputeNextBackupTime(int intervalDays, const std::string& timeText);
  // A valid time a save has put into its normal form counts at once.
  void SetBackupTimeText(std::string text) { schedule_.SetBackupTimeText(std::move(text)); }
  // The configuration, the backup time and the guard switch from the source
  // (or the stored settings) as they stand.
  void CaptureConfiguration() { CaptureBackupConfiguration(); }
  // A new archive password is in force: the next run uses it.
  void PutArchivePasswordInForce(const std::string& password) {
    config_.archivePassword = password;
  }
  // A save of this process has stored the settings: they are captured, the
  // agent is configured (with its line the first time), the next backup time
  // follows the interval and the time, and the guard the option.
  void SettingsSaved(int intervalDays, const std::string& timeText);
  // The alarm looks at the backups on the next tick (the ticks or the
  // interval may have changed).
  void LookAtBackupsSoon() { backupWatch_.LookSoon(); }

  const BackupConfig& Configuration() const { return config_; }
  // The row of the last load, and the backup time it left (a stored time
  // that is no time leaves the one before).
  const SettingsRow& StoredSettings() const { return row_; }
  const std::string& BackupTimeText() const { return backupTimeText_; }
  const std::vector<AccountSetEntry>& AccountSets() const { return accountSets_; }
  DateTime NextBackupTime() const { return schedule_.NextBackupTime(); }
  const Schedule& schedule() const { return schedule_; }
  // Whether this is the window of the agent's service (LookForService):
  // no schedule, no guard and no wake timer of its own.
  bool IsServiceWindow() const { return serviceWindow_; }

 private:
  // BackupStarter, for the schedule.
  void CaptureBackupConfiguration() override;
  StartOutcome StartBackup() override { return StartRun(true); }
  std::string StartFailure() const override { return startFailure_; }
  void RecordScheduledStart() override;

  void Say(MessageKind kind, const std::string& text);
  void RotateRunLog();
  // Loads from `db`; throws what it does not answer with a message. Null
  // opens a connection, and a failure to open ends the program.
  bool LoadFrom(std::unique_ptr<SettingsDatabase> db);
  void CaptureRow(const SettingsRow& row);
  bool GuardOption();
  void ShowNextBackupLabel();
  void ArmWakeTimer();
  void StartGuardAtStartUp();
  // Clears the guard switch and waits until the guard has seen it;
  // `forgetQuit`: the quit is forgotten on every round (the end of the
  // session, which another program may still cancel).
  void WaitForGuardToEnd(bool forgetQuit);
  // The status strip of the service's window: this process's own run, or the
  // service's state (asked every few ticks), and the take-over.
  void ShowServiceState(bool running);
  void WatchBackups(DateTime now, bool running);
  StartOutcome StartRun(bool scheduled);

  AgentServices s_;
  Schedule schedule_;
  BackupWatch backupWatch_;
  // The stored row of the last load, and the list made for it.
  SettingsRow row_;
  std::vector<AccountSetEntry> accountSets_;
  BackupConfig config_;
  // The backup time as the last load left it: a stored time that is no time
  // leaves the one before.
  std::string backupTimeText_ = "01:30:00";
  bool guardOption_ = false;
  bool sawBackupRunning_ = false;
  bool scheduleStopped_ = false;
  bool quitConfirmed_ = false;
  bool ended_ = false;
  bool settingsUnreadable_ = false;
  std::string startFailure_;
  std::optional<DateTime> wakeTimerAt_;
  bool wakeTimerFailed_ = false;
  // The window of the agent's service, and the ticks until its state is
  // asked again.
  bool serviceWindow_ = false;
  int ticksUntilServiceLook_ = 0;
};

}  // namespace veltora
