#include "machine/machine_services.h"

#include <thread>

#include "app/autostart.h"
#include "app/startup_checks.h"
#include "base/run_logging_errors.h"
#include "base/working_set.h"
#include "files/file_ops.h"
#include "files/folder_listing.h"
#include "files/share_connection.h"
#include "files/temp_names.h"
#include "machine/backup_composition.h"
#include "operations/weekly_test_restore.h"
#include "service/agent_service.h"
#include "service/messages.h"
#include "settings/settings_database.h"

namespace veltora {

MachineServices::MachineServices(const std::string& appFolder, const MachineContext& context,
                                 MachineServicesOptions options)
    : appFolder_(appFolder),
      context_(context),
      executablePath_(context.executablePath.empty() ? ExecutablePath() : context.executablePath),
      clock_(options.clock ? options.clock : std::make_shared<SystemClock>()),
      state_(appFolder),
      runLog_(state_.runLogPath, *clock_),
      sqlServer_(MakeSqlServerFactory(context.sqlStandinFolder, context.sqlServerHost,
                                      context.sqlServerPort)),
      serviceManager_(options.serviceManager
                          ? options.serviceManager
                          : MakeSystemServiceManager({.searchPath = context.searchPath})),
      power_(options.power ? options.power : MakeSystemPowerControl()),
      guard_(*serviceManager_, {state_.guardSwitch, state_.configured, state_.guardRunning},
             runLog_),
      runner_(
          state_,
          [this, progress = options.progress](const BackupConfig& config) {
            return ComposeBackupRun({.context = context_,
                                     .state = state_,
                                     .log = runLog_,
                                     .rotateRunLog = [this] { runLog_.Rotate(); },
                                     .clock = clock_,
                                     .sqlServer = *sqlServer_,
                                     .serviceManager = *serviceManager_,
                                     .progress = progress},
                                    config);
          },
          {}, options.runEnded, power_.get()),
      settingsLockWait_(options.settingsLockWait) {
  if (options.runLogListener) runLog_.SetListener(std::move(options.runLogListener));
  mayServeAsServiceWindow_ = options.mayServeAsServiceWindow;
  weeklyTest_ = std::make_unique<WeeklyTest>(*this, options.progress);
  startup_ = std::make_unique<Startup>(*this, options.enterExecutableFolder);
  AgentServices agent = ForAgent(nullptr);
  agent.service = &serviceProbe_;
  services_ = std::make_unique<MainWindowServices>(agent, places_);
  MainWindowServices& window = *services_;
  window.startup = startup_.get();
  window.autostart = &autostartControl_;
  window.trimmer = &trimmer_;
  window.settingsLock = &saveLock_;
}

AgentServices MachineServices::ForAgent(AgentListener* listener) {
  return {.state = state_,
          .clock = *clock_,
          .runLog = runLog_,
          .settings = settings_,
          .runner = configuredRunner_,
          .places = places_,
          .guard = &guardControl_,
          .wakeTimer = &wakeTimer_,
          .listener = listener,
          .runLogFile = &logFile_,
          .testRestorer = weeklyTest_.get()};
}

std::string MachineServices::Refuse(std::string answer) {
  if (refusal_.empty()) refusal_ = answer;
  return answer;
}

std::string MachineServices::RefuseBlankInPath() {
  return Refuse(veltora::RefuseBlankInPath(executablePath_));
}

std::string MachineServices::ClaimSingleInstance() {
  bool fault = false;
  bool heldElsewhere = false;
  std::string answer =
      veltora::ClaimSingleInstance(appFolder_, instanceLock_, lockDetail_, fault, &heldElsewhere);
  // A fault is no refusal: a later start may succeed.
  if (fault) return answer;
  // The running service holds the folder: the window becomes its window
  // instead of a second agent. The run lock still keeps the two processes'
  // runs apart.
  if (heldElsewhere && mayServeAsServiceWindow_ &&
      serviceManager_->GetServiceInfoText(kAgentServiceName) == service_msg::kRunning) {
    serviceWindow_ = true;
    return std::string();
  }
  return Refuse(std::move(answer));
}

std::string MachineServices::RefuseNonAdministrator() {
  return Refuse(veltora::RefuseNonAdministrator());
}

AutostartPlace MachineServices::AutostartEntry() const {
  return {.configRoot = kDefaultAutostartRoot,
          .executablePath = executablePath_,
          .searchPath = context_.searchPath};
}

bool MachineServices::AutostartRegistered() const {
  const AutostartRegistration registration = ReadAutostart(AutostartEntry());
  return registration.exists && registration.namesThisExecutable;
}

bool MachineServices::RegisterAutostart(std::string& error) {
  return veltora::RegisterAutostart(AutostartEntry(), runLog_, error);
}

bool MachineServices::RemoveAutostart(std::string& error) {
  return veltora::RemoveAutostart(AutostartEntry(), runLog_, error);
}

bool MachineServices::Places::FolderExists(const std::string& folder) {
  return veltora::FolderExists(m_.FileSystems().Router(), folder);
}

void MachineServices::Places::EnsureSqlServerRunning() {
  RunLoggingErrors(m_.runLog_, [&] {
    veltora::EnsureSqlServerRunning(*m_.serviceManager_, m_.state_.guardRunning, m_.runLog_);
  });
}

bool MachineServices::Places::IsFolderWritable(const std::string& folder) {
  return veltora::IsFolderWritable(m_.FileSystems().Router(), folder);
}

bool MachineServices::Places::TrialConnection(const std::string& user, const std::string& password,
                                              const SqlTimeouts& timeouts, std::string& error) {
  try {
    auto cn = m_.sqlServer_->Create(timeouts);
    cn->Connect(user, password, "master");
    cn->Close();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  }
  return false;
}

bool MachineServices::Places::ConnectShare(const std::string& share, const std::string& user,
                                           const std::string& password) {
  return veltora::ConnectShare(m_.FileSystems().Share(), m_.runLog_, share, user, password);
}

void MachineServices::Guard::Pause(std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
}

void MachineServices::WeeklyTest::AfterScheduledRun() {
  RestoreServices restore = ComposeRestore(m_.appFolder_, m_.context_, *m_.sqlServer_, progress_);
  restore.clock = m_.clock_;
  TestRestoreAfterScheduledRun(restore, m_.runLog_);
}

std::string MachineServices::ServiceProbe::State() {
  return m_.serviceManager_->GetServiceInfoText(kAgentServiceName);
}

bool MachineServices::ServiceProbe::TakeOver() {
  std::string detail;
  m_.instanceLock_ = AppFolderLock::TryAcquire(m_.appFolder_, kInstanceLockFileName, detail);
  return m_.instanceLock_ != nullptr;
}

void MachineServices::Startup::EnterExecutableFolder() {
  if (entersExecutableFolder_) MakeCurrentFolder(m_.context_.executableFolder);
}

AutostartRegistration MachineServices::AutostartRegistry::Read() {
  return ReadAutostart(m_.AutostartEntry());
}

void MachineServices::Trimmer::Trim() { TrimWorkingSet(); }

std::unique_ptr<SettingsDatabase> MachineServices::OpenSettings() const {
  return std::make_unique<SettingsDatabase>(appFolder_, clock_);
}

std::shared_ptr<void> MachineServices::HoldSettingsLock(bool& busy, std::string& error) {
  busy = false;
  if (auto held = settingsLock_.lock()) return held;
  // The lock files answer at once; a short poll makes the wait.
  constexpr std::chrono::milliseconds kPoll{50};
  const auto deadline = std::chrono::steady_clock::now() + settingsLockWait_;
  for (;;) {
    std::shared_ptr<AppFolderLock> lock =
        AppFolderLock::TryAcquire(appFolder_, kSettingsLockFileName, error, &busy);
    if (lock) {
      settingsLock_ = lock;
      return lock;
    }
    if (!busy || std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(kPoll);
  }
}

MachineServices::~MachineServices() {
  // A run still under way ends before the services it refers to go.
  runner_.Wait();
  guard_.Stop();
}

LocalAndSmbFileSystems& MachineServices::FileSystems() {
  if (!files_)
    files_ = std::make_unique<LocalAndSmbFileSystems>(
        context_.smbPort, kDefaultSmbTimeout, CopyMarker::For(MachineName(), state_.appFolder));
  return *files_;
}

}  // namespace veltora
