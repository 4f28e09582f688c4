// The agent: what runs the folder's backups without anybody at the machine.
// It loads the stored settings into a run's configuration, ticks the schedule
// (with its catch-up) and the backup watch with its alarm, keeps the SQL
// Server guard switched as stored, arms the wake timer for the next backup,
// follows a save another process made, starts "立即备份", and ends the
// session. `veltora-cli serve` and `backup` drive it directly; a window shows
// what it reports. It runs on one thread (the loop's), and every operation
// catches its own errors.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/process_state.h"
#include "app/run_log.h"
#include "base/account_set.h"
#include "base/clock.h"
#include "base/date_time.h"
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
  RunLog& runLog;
  const SettingsSource& settings;
  // Starts the runs; the configuration it gets lacks the off-site side
  // (ConfiguredRunner adds it).
  BackupRunner& runner;
  AccountSetPlaces& places;
  GuardControl* guard = nullptr;      // null: no guard
  WakeTimer* wakeTimer = nullptr;     // null: nothing wakes the machine
  AgentListener* listener = nullptr;  // null: nobody listens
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

  // The one-second tick: the state, the schedule, the backup watch.
  void Tick();
  // "立即备份": its checks and messages, then the start.
  StartOutcome BackUpNow();

  // The end of the session: refused (with its run-log line) while a backup
  // runs; otherwise the guard is ended and true.
  bool QueryEndSession();
  // The end itself, after an accepted QueryEndSession: the stop lines. False
  // when a backup runs (warned) or it failed.
  bool Close();
  // The program is to end (the settings could not be opened, or Close).
  bool Ended() const { return ended_; }

  const BackupConfig& Configuration() const { return config_; }
  // The row of the last load, and the backup time it left (a stored time
  // that is no time leaves the one before).
  const SettingsRow& StoredSettings() const { return row_; }
  const std::string& BackupTimeText() const { return backupTimeText_; }
  const std::vector<AccountSetEntry>& AccountSets() const { return accountSets_; }
  DateTime NextBackupTime() const { return schedule_.NextBackupTime(); }
  const Schedule& schedule() const { return schedule_; }

 private:
  // BackupStarter, for the schedule.
  void CaptureBackupConfiguration() override;
  StartOutcome StartBackup() override { return StartRun(true); }
  std::string StartFailure() const override { return startFailure_; }
  void RecordScheduledStart() override;

  void Say(MessageKind kind, const std::string& text);
  // Loads from `db`; throws what it does not answer with a message. Null
  // opens a connection, and a failure to open ends the program.
  bool LoadFrom(std::unique_ptr<SettingsDatabase> db);
  void Capture(const SettingsRow& row);
  void ComputeNextBackupTime(int intervalDays);
  void ShowNextBackupLabel();
  void ArmWakeTimer();
  void StartGuardAtStartUp();
  void WaitForGuardToEnd();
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
};

}  // namespace veltora
