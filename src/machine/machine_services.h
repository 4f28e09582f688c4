// The services of an agent or a main window on this machine: the process
// state, the run log, SQL Server, the service manager and the guard, the
// backup runner, the instance lock, the file systems of the folder checks,
// autostart and the start-up checks; gathered as the AgentServices that an
// Agent takes and as the MainWindowServices that a presenter takes. Shared by
// the front ends' composition roots: the command line's agent and commands,
// and the tray application's Win32 window.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/autostart.h"
#include "app/power_control.h"
#include "app/process_state.h"
#include "app/run_log.h"
#include "app/single_instance.h"
#include "engine/progress.h"
#include "files/run_file_systems.h"
#include "machine/backup_launcher.h"
#include "machine/machine_context.h"
#include "operations/agent.h"
#include "operations/run_configuration.h"
#include "operations/settings_checks.h"
#include "service/service_manager.h"
#include "service/sql_server_guard.h"
#include "sqlserver/sql_server_connection.h"
#include "ui/main_window_services.h"

namespace veltora {

struct MachineServicesOptions {
  // Hears every run-log line as it is written (the command line echoes them).
  RunLog::Listener runLogListener;
  // Hears the progress of the runs the window starts.
  ProgressListener progress;
  // Hears the end of each run (after a scheduled run's test restore).
  ThreadBackupRunner::RunEnded runEnded;
  // The clock of the window, its runs and its run log; null: the system's.
  std::shared_ptr<const Clock> clock = nullptr;
  // Start-up makes the executable's folder the current folder (the window
  // program); the command line keeps the folder it was started in.
  bool enterExecutableFolder = false;
  // How long a save waits for another one of the folder to end before it is
  // refused as in progress.
  std::chrono::milliseconds settingsLockWait = kSettingsLockWait;
  // The tray program: when the folder's instance lock is held elsewhere and
  // the agent's service runs, start-up does not refuse but makes the window
  // the service's window (AgentServiceProbe::ServesThisFolder). The
  // headless agent keeps refusing a second agent.
  bool mayServeAsServiceWindow = false;
  // The service manager and the power control; null: the system's.
  std::shared_ptr<ServiceManager> serviceManager = nullptr;
  std::shared_ptr<PowerControl> power = nullptr;
};

// The Agent hands a scheduled run (not "立即备份") the weekly test restore
// (weekly_test_restore.h), made when it is due on the run's thread while the
// run still holds the backup-running flag and the run lock: no backup starts
// and no pruning happens while it reads the archives.
class MachineServices {
 public:
  MachineServices(const std::string& appFolder, const MachineContext& context,
                  MachineServicesOptions options = {});
  ~MachineServices();
  MachineServices(const MachineServices&) = delete;
  MachineServices& operator=(const MachineServices&) = delete;

  const MainWindowServices& services() const { return *services_; }
  // The services of an Agent on this machine, reporting to `listener`
  // (may be null). No service probe: only a window may be the service's.
  AgentServices ForAgent(AgentListener* listener);
  ProcessState& state() { return state_; }
  const Clock& clock() const { return *clock_; }
  RunLog& runLog() { return runLog_; }
  // The thread runner (to wait for a run), and the runner that starts runs on
  // a configuration completed with the stored off-site side.
  ThreadBackupRunner& runner() { return runner_; }
  BackupRunner& configuredRunner() { return configuredRunner_; }
  const SettingsSource& settings() const { return settings_; }
  // What the save checks ask of this machine.
  SettingsCheckPlaces& checkPlaces() { return places_; }
  SqlServerGuard& guard() { return guard_; }
  // A fresh connection to the application folder's settings database.
  std::unique_ptr<SettingsDatabase> OpenSettings() const;
  // The window's SQL Server client factory, for the restores it starts.
  const SqlServerFactory& sqlServer() const { return *sqlServer_; }
  // The folder's settings lock for one save (the holdSettingsLock service):
  // taken within the settings-lock wait, or null with `busy` (another save
  // holds it) or `error`. While a hold is alive, asking again answers it, so
  // the command line can hold the lock from its load and its window's save
  // still gets it.
  std::shared_ptr<void> HoldSettingsLock(bool& busy, std::string& error);
  // The first start-up refusal the window met (blank path, another instance,
  // no administrator); empty when none, also when the instance lock failed for
  // a fault (its message is out, and lockDetail() says why). What the instance lock said, for
  // the log of a refused start.
  const std::string& refusal() const { return refusal_; }
  const std::string& lockDetail() const { return lockDetail_; }

  // The start-up refusals, each "" when start-up may go on: a blank in the
  // executable's path, another instance on the application folder (the claim
  // holds the folder's instance lock from here on), a user without
  // administrator rights.
  std::string RefuseBlankInPath();
  std::string ClaimSingleInstance();
  std::string RefuseNonAdministrator();
  // Start with the system: whether this executable is registered, and
  // registering or removing it (their own run-log lines; `error` says why
  // one failed).
  bool AutostartRegistered() const;
  bool RegisterAutostart(std::string& error);
  bool RemoveAutostart(std::string& error);
  AutostartControl& autostart() { return autostartControl_; }

 private:
  LocalAndSmbFileSystems& FileSystems();
  // Remembers the first refusal met.
  std::string Refuse(std::string answer);
  AutostartPlace AutostartEntry() const;

  const std::string appFolder_;
  // A copy: callers pass temporaries, and the runs read it long after.
  const MachineContext context_;
  const std::string executablePath_;
  std::shared_ptr<const Clock> clock_;
  ProcessState state_;
  RunLog runLog_;
  std::unique_ptr<SqlServerFactory> sqlServer_;
  std::shared_ptr<ServiceManager> serviceManager_;
  std::shared_ptr<PowerControl> power_;
  SqlServerGuard guard_;
  ThreadBackupRunner runner_;
  // Held from the single-instance check for the window's whole life.
  std::unique_ptr<AppFolderLock> instanceLock_;
  // The window thread's own file systems for the folder checks, made on first
  // use so that a refused start touches nothing.
  std::unique_ptr<LocalAndSmbFileSystems> files_;
  std::string refusal_;
  std::string lockDetail_;
  bool serviceWindow_ = false;
  bool mayServeAsServiceWindow_ = false;
  std::chrono::milliseconds settingsLockWait_;
  std::weak_ptr<AppFolderLock> settingsLock_;
  std::unique_ptr<MainWindowServices> services_;

  // The small services an Agent takes, over the members above.
  class Settings final : public SettingsSource {
   public:
    explicit Settings(const MachineServices& m) : m_(m) {}
    std::unique_ptr<SettingsDatabase> Open() const override { return m_.OpenSettings(); }

   private:
    const MachineServices& m_;
  };
  class Places final : public AccountSetPlaces, public SettingsCheckPlaces {
   public:
    explicit Places(MachineServices& m) : m_(m) {}
    bool FolderExists(const std::string& folder) override;
    const SqlServerFactory& SqlServer() override { return *m_.sqlServer_; }
    // Never throws: what goes wrong is in the run log.
    void EnsureSqlServerRunning() override;
    bool IsFolderWritable(const std::string& folder) override;
    bool TrialConnection(const std::string& user, const std::string& password,
                         const SqlTimeouts& timeouts, std::string& error) override;
    bool ConnectShare(const std::string& share, const std::string& user,
                      const std::string& password) override;

   private:
    MachineServices& m_;
  };
  class Guard final : public GuardControl {
   public:
    explicit Guard(MachineServices& m) : m_(m) {}
    bool Start() override { return m_.guard_.Start(); }
    void Wake() override { m_.guard_.Wake(); }
    void Pause(std::chrono::milliseconds wait) override;

   private:
    MachineServices& m_;
  };
  class Wake final : public WakeTimer {
   public:
    explicit Wake(MachineServices& m) : m_(m) {}
    bool Set(const LocalTime& when, std::string& error) override {
      return m_.power_->SetWakeTimer(when, error);
    }

   private:
    MachineServices& m_;
  };
  class LogFile final : public RunLogFile {
   public:
    explicit LogFile(MachineServices& m) : m_(m) {}
    void Rotate() override { m_.runLog_.Rotate(); }
    std::string DayOf(std::string_view prefix) override {
      return LastDayOfRunLogLine(m_.runLog_.path(), prefix);
    }

   private:
    MachineServices& m_;
  };
  class WeeklyTest final : public TestRestorer {
   public:
    WeeklyTest(MachineServices& m, ProgressListener progress)
        : m_(m), progress_(std::move(progress)) {}
    void AfterScheduledRun() override;

   private:
    MachineServices& m_;
    const ProgressListener progress_;
  };
  class ServiceProbe final : public AgentServiceProbe {
   public:
    explicit ServiceProbe(MachineServices& m) : m_(m) {}
    bool ServesThisFolder() override { return m_.serviceWindow_; }
    std::string State() override;
    bool TakeOver() override;

   private:
    MachineServices& m_;
  };
  class Startup final : public StartupChecks {
   public:
    Startup(MachineServices& m, bool entersExecutableFolder)
        : m_(m), entersExecutableFolder_(entersExecutableFolder) {}
    std::string RefuseBlankInPath() override { return m_.RefuseBlankInPath(); }
    std::string ClaimSingleInstance() override { return m_.ClaimSingleInstance(); }
    std::string RefuseNonAdministrator() override { return m_.RefuseNonAdministrator(); }
    void EnterExecutableFolder() override;

   private:
    MachineServices& m_;
    const bool entersExecutableFolder_;
  };
  class AutostartRegistry final : public AutostartControl {
   public:
    explicit AutostartRegistry(MachineServices& m) : m_(m) {}
    AutostartRegistration Read() override;
    bool Register(std::string& error) override { return m_.RegisterAutostart(error); }
    bool Remove(std::string& error) override { return m_.RemoveAutostart(error); }

   private:
    MachineServices& m_;
  };
  class Trimmer final : public WorkingSetTrimmer {
   public:
    void Trim() override;
  };
  class SaveLock final : public SettingsLock {
   public:
    explicit SaveLock(MachineServices& m) : m_(m) {}
    std::shared_ptr<void> Hold(bool& busy, std::string& error) override {
      return m_.HoldSettingsLock(busy, error);
    }

   private:
    MachineServices& m_;
  };
  Settings settings_{*this};
  ConfiguredRunner configuredRunner_{runner_, settings_};
  Places places_{*this};
  Guard guardControl_{*this};
  Wake wakeTimer_{*this};
  LogFile logFile_{*this};
  std::unique_ptr<WeeklyTest> weeklyTest_;
  ServiceProbe serviceProbe_{*this};
  std::unique_ptr<Startup> startup_;
  AutostartRegistry autostartControl_{*this};
  Trimmer trimmer_;
  SaveLock saveLock_{*this};
};

}  // namespace veltora
