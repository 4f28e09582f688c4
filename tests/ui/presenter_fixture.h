// What the presenter tests share: a real application folder with the prepared
// settings database, a main window in memory, a frozen clock, a recording run
// log, and services whose outside effects (the backup thread, the guard, the
// share, autostart, SQL Server) are recorded and answered as each test says.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/process_state.h"
#include "memory_view.h"
#include "operations/backup_runner.h"
#include "settings/account_list.h"
#include "settings/settings_database.h"
#include "sqlserver/standin_sql_server.h"
#include "support/fakes.h"
#include "support/temp_dir.h"
#include "ui/main_window_presenter.h"

namespace veltora {

// Readable failures for the values the presenter tests compare.
void PrintTo(const ShownMessage& m, std::ostream* os);
void PrintTo(const AccountListRow& r, std::ostream* os);
void PrintTo(const AccountSetEntry& e, std::ostream* os);

}  // namespace veltora

namespace veltora::testing {

// Records each start; answers as told. Started runs "hold" the flag until
// Finish(), as the real thread would, which makes their after-run step.
class RecordingRunner final : public BackupRunner {
 public:
  explicit RecordingRunner(std::atomic<bool>& running) : running_(running) {}
  StartOutcome Start(const BackupConfig& config, AfterRun afterRun = {}) override {
    if (answer != StartOutcome::kStarted) return answer;
    if (running_.exchange(true)) return StartOutcome::kAlreadyRunning;
    starts.push_back(config);
    afterRun_ = std::move(afterRun);
    return StartOutcome::kStarted;
  }
  void Finish() {
    if (auto after = std::exchange(afterRun_, nullptr)) after();
    running_ = false;
  }
  StartOutcome answer = StartOutcome::kStarted;
  std::vector<BackupConfig> starts;

 private:
  std::atomic<bool>& running_;
  AfterRun afterRun_;
};

struct PresenterFixture : private SettingsSource,
                          private AccountSetPlaces,
                          private SettingsCheckPlaces,
                          private SettingsLock,
                          private GuardControl,
                          private WakeTimer,
                          private RunLogFile,
                          private TestRestorer,
                          private AgentServiceProbe,
                          private StartupChecks,
                          private AutostartControl,
                          private WorkingSetTrimmer {
  TempDir dir;
  std::string appFolder = dir / "app";
  std::string standinFolder = dir / "sqlserver";
  FixedClock clock{LocalTime{2024, 5, 2, 10, 0, 0, 4}};
  RecordingLog log;
  ProcessState state{appFolder};
  MemoryView view;
  RecordingRunner runner{state.backupRunning};
  std::unique_ptr<StandinSqlServerFactory> sqlServer;

  // What the services were asked, and what they answer.
  int ensureCalls = 0;
  int guardStarts = 0;
  bool guardStartAnswer = true;
  int guardWakes = 0;
  int folderEntries = 0;                      // the executable's folder made current
  int trims = 0;                              // working-set trims
  int testRestores = 0;                       // after scheduled runs
  std::vector<std::string> shareConnections;  // "share|user|password"
  bool shareAnswer = true;
  std::vector<std::string> unwritable;  // folders IsFolderWritable refuses
  std::string ensureFailure;            // not empty: starting SQL Server throws this
  mutable int opensLeft = -1;           // not negative: the settings open this often, then throw
  std::vector<std::string> shares;      // \\server\share folders that exist
  AutostartRegistration autostart;
  bool registerAnswer = true;
  bool removeAnswer = true;
  std::vector<std::string> autostartCalls;  // "register" / "remove"
  std::string blankRefusal, instanceRefusal, adminRefusal;
  int instanceClaims = 0;
  // The settings lock: another save holds it while busy; each opening of
  // the settings says whether a hold was alive then.
  bool settingsLockBusy = false;
  std::weak_ptr<void> settingsLock;
  mutable std::vector<bool> settingsLockHeldAtOpen;
  int rotations = 0;
  // The agent's service: whether this window serves it, its state, and how
  // often the state was asked.
  bool serviceWindow = false;
  bool folderFree = false;  // what the take-over answers
  std::string serviceState = "运行中";
  int serviceLooks = 0;
  // The wake timer: each time asked for ("yyyy-mm-dd hh:mm:ss"), and the
  // answer (a refusal's reason is "no wake support").
  std::vector<std::string> wakeTimers;
  bool wakeTimerAnswer = true;
  std::vector<std::chrono::milliseconds> sleeps;
  // Called at each sleep of the close wait: lets a test end the guard.
  std::function<void()> onSleep;

  PresenterFixture();
  PresenterFixture(const PresenterFixture&) = delete;
  PresenterFixture& operator=(const PresenterFixture&) = delete;
  MainWindowServices Services();
  std::unique_ptr<SettingsDatabase> Db() const;

  // A window that saves as it stands: edition "金蝶KIS迷你版", the account
  // folder dir/accounts holding a.AIS and b.AIS with b.AIS ticked, server
  // user "admin", the local backup folder dir/bak, remote backup off.
  void FillSavableWindow();
  std::string accountFolder = dir / "accounts";
  std::string backupFolder = dir / "bak";

  // The stand-in SQL Server with the login sqlUser / sqlPassword and, when
  // `catalogue` is not empty, that catalogue database holding these
  // account sets (number, name, database; ticks ignored).
  void MakeSqlServer(const std::string& catalogue = "",
                     const std::vector<AccountSetEntry>& accountSets = {});
  std::string sqlUser = "sa";
  std::string sqlPassword = "pw'1";

 private:
  bool IsFolder(const std::string& folder) const;

  std::unique_ptr<SettingsDatabase> Open() const override;
  bool FolderExists(const std::string& folder) override { return IsFolder(folder); }
  const SqlServerFactory& SqlServer() override { return *sqlServer; }
  void EnsureSqlServerRunning() override;
  bool IsFolderWritable(const std::string& folder) override;
  bool TrialConnection(const std::string& user, const std::string& password,
                       const SqlTimeouts& timeouts, std::string& error) override;
  bool ConnectShare(const std::string& share, const std::string& user,
                    const std::string& password) override;
  std::shared_ptr<void> Hold(bool& busy, std::string& error) override;
  bool Start() override;
  void Wake() override { ++guardWakes; }
  void Pause(std::chrono::milliseconds wait) override;
  bool Set(const LocalTime& when, std::string& error) override;
  void Rotate() override { ++rotations; }
  std::string DayOf(std::string_view) override { return {}; }
  void AfterScheduledRun() override { ++testRestores; }
  bool ServesThisFolder() override { return serviceWindow; }
  std::string State() override;
  bool TakeOver() override { return folderFree; }
  std::string RefuseBlankInPath() override { return blankRefusal; }
  std::string ClaimSingleInstance() override;
  std::string RefuseNonAdministrator() override { return adminRefusal; }
  void EnterExecutableFolder() override { ++folderEntries; }
  AutostartRegistration Read() override { return autostart; }
  bool Register(std::string& error) override;
  bool Remove(std::string& error) override;
  void Trim() override { ++trims; }
};

}  // namespace veltora::testing
