// `veltora-cli serve`: the headless agent. The composition root of the Agent
// on this machine: its start-up refusals, the Agent ticked once a second by
// this loop, following saved settings, and ended by SIGTERM or SIGINT as a
// session's end ends the tray application.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/autostart_switch.h"
#include "app/messages.h"
#include "app/run_log.h"
#include "app/single_instance.h"
#include "base/fs_path.h"
#include "base/working_set.h"
#include "cli/agent_journal.h"
#include "cli/cli.h"
#include "cli/messages.h"
#include "cli/stop_signals.h"
#include "machine/machine_services.h"
#include "operations/agent.h"
#include "operations/messages.h"
#include "settings/settings_database.h"

namespace veltora {
namespace {

constexpr std::chrono::seconds kTick{1};
// How often a waiting service looks whether the folder is free.
constexpr std::chrono::seconds kFolderPoll{5};
// The working set is trimmed on every this many ticks.
constexpr int kTicksPerTrim = 60;

// The service started while a tray program (or a console agent) serves the
// folder. Refusing would end the service, and its recovery actions would
// start it again every minute, each time with a line in the run log; instead
// it says so once, counts as running, and waits until the folder's instance
// lock is free. False when a stop came first. The lock is only probed here:
// start-up claims it for good, and a program that takes it in between only
// costs a refused start.
bool WaitForTheFolder(const std::string& appFolder, StopSignals& stopSignals, std::ostream& err,
                      const ServeHooks& hooks) {
  bool said = false;
  for (;;) {
    std::string error;
    bool heldElsewhere = false;
    if (AppFolderLock::TryAcquire(appFolder, kInstanceLockFileName, error, &heldElsewhere) ||
        !heldElsewhere)
      return true;  // free, or a fault that start-up reports in its own words
    if (!said) {
      err << cli_msg::kServiceWaitsForFolder << "\n";
      if (hooks.running) hooks.running();
      said = true;
    }
    if (stopSignals.WaitFor(kFolderPoll)) return false;
  }
}

// Notices a save made by another process (`veltora-cli settings set`, the
// window on the same folder): the settings file's identity, size or
// modification time has changed since the last look.
class SettingsFileWatch {
 public:
  explicit SettingsFileWatch(std::string path) : path_(std::move(path)) { Changed(); }

  bool Changed() {
    // The size and the write time at the file system's own resolution tell a
    // changed file on every platform.
    Snapshot now;
    std::error_code ec;
    const auto file = PathFromUtf8(path_);
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) {
      const auto written = std::filesystem::last_write_time(file, ec);
      if (!ec) now = {true, size, written.time_since_epoch().count()};
    }
    const bool changed = now != last_;
    last_ = now;
    return changed;
  }

 private:
  struct Snapshot {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t written = 0;
    bool operator==(const Snapshot&) const = default;
  };
  std::string path_;
  Snapshot last_;
};

// The refusals of a start, in their order; the first one's message is on the
// error stream. True when start-up may go on.
bool PassRefusals(MachineServices& machine, std::ostream& err) {
  if (const std::string refusal = machine.RefuseBlankInPath(); !refusal.empty()) {
    err << refusal << "\n";
    return false;
  }
  for (auto check :
       {&MachineServices::ClaimSingleInstance, &MachineServices::RefuseNonAdministrator}) {
    if (const std::string refusal = (machine.*check)(); !refusal.empty()) {
      err << refusal << "\n";
      return false;
    }
  }
  return true;
}

// A start with the system registered for this executable is registered again
// at start-up (it may name an older unit or entry); one that cannot be written
// is removed, each failure said with its reason on a line of its own.
void RenewAutostart(MachineServices& machine, std::ostream& err) {
  if (!machine.AutostartRegistered()) return;
  for (const std::string& warning : SwitchAutostart(machine.autostart(), true).warnings)
    err << warning << "\n";
}

}  // namespace

int RunServeCommand(const std::string& appFolder, const CliContext& context, std::ostream& err,
                    const ServeHooks& hooks) {
  // Before any thread exists: every thread made below inherits the blocked
  // stop signals, so they reach only the loop's wait.
  StopSignals stopSignals(!hooks.asService);
  if (hooks.asService && !WaitForTheFolder(appFolder, stopSignals, err, hooks)) return kExitOk;
  // The agent's run log has no listener: its lines are in the file, and its
  // messages on standard error.
  MachineServices machine(appFolder, context);
  ProcessState& state = machine.state();
  AgentJournal journal(err);
  Agent agent(machine.ForAgent(&journal));
  // Where the messages land in the run log, its own alarm line is there already.
  journal.SetAlarmEcho(!hooks.asService);
  bool startedUp = PassRefusals(machine, err);
  if (startedUp) {
    try {
      RenewAutostart(machine, err);
      startedUp = agent.StartUp();
    } catch (const std::exception& e) {
      // The agent goes on as far as start-up got.
      machine.runLog().Append(std::string(op_msg::kStartupFailed) + e.what());
      machine.runLog().Rotate();
    }
  }
  if (!startedUp) {
    // The message is out already; what the lock said helps when it was a
    // lock file that cannot be opened rather than another agent.
    if (!machine.lockDetail().empty()) err << "veltora-cli serve: " << machine.lockDetail() << "\n";
    return machine.refusal().empty() ? kExitFault : kExitRefused;
  }
  if (hooks.running) hooks.running();
  auto stopping = [&] {
    if (hooks.stopping) hooks.stopping();
  };

  // The settings as start-up left them; from here on a save by another process
  // is followed once no backup runs (a run works on its own copy, and the
  // agent's own runs change the file too, which only costs a reload). A reload
  // that fails (the file deleted, damaged, unreadable) has said why and keeps
  // the settings in use; the next change of the file tries again, rather than
  // every tick repeating the message.
  SettingsFileWatch watch(ResolveSettingsDatabasePath(appFolder));
  auto followSavedSettings = [&] {
    if (state.backupRunning || !watch.Changed()) return;
    agent.FollowSavedSettings();
  };

  // The end of the session: refused while a backup runs (the refusal is in
  // the run log), and then made by itself once that backup has ended; refused
  // for an error, the agent goes on as the window does, and the next signal
  // tries again. Accepted, the close follows with its stop lines.
  bool stopOwed = false;
  auto endSession = [&] {
    if (!agent.QueryEndSession()) {
      stopOwed = state.backupRunning.load();
      return false;
    }
    stopOwed = false;
    return agent.Close();
  };

  using Steady = std::chrono::steady_clock;
  auto nextTick = Steady::now() + kTick;
  bool stopped = false;
  int ticksSinceTrim = 0;
  while (!agent.Ended()) {
    if (stopSignals.WaitFor(nextTick - Steady::now())) {
      if ((stopped = endSession())) break;
      // Refused for an error rather than a backup: the agent goes on.
      if (!stopOwed && hooks.running) hooks.running();
      continue;
    }
    // A tick that came late (a suspended machine, a busy one) is not made up.
    nextTick += kTick;
    if (nextTick <= Steady::now()) nextTick = Steady::now() + kTick;
    // Nothing but this loop starts a run, so none can start between this test
    // and the end of the session.
    if (stopOwed && !state.backupRunning && (stopped = endSession())) break;
    // The stop waits for the backup: the service manager hears that it is
    // still coming, every tick, so that it keeps waiting.
    if (stopOwed) stopping();
    agent.Tick();
    // A resident agent that backs up once a day need not hold its pages in
    // between: every 60th tick they go back to the system.
    if (++ticksSinceTrim >= kTicksPerTrim) {
      ticksSinceTrim = 0;
      TrimWorkingSet();
    }
    followSavedSettings();
  }
  stopping();
  machine.runner().Wait();
  machine.guard().Stop();
  // The agent ended by itself: that is a fault, never a
  // clean stop, so that the service manager brings the agent back.
  if (!stopped) {
    err << "veltora-cli serve: " << cli_msg::kEndedWithoutStop << "\n";
    return kExitFault;
  }
  return kExitOk;
}

}  // namespace veltora
