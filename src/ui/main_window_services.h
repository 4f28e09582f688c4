// What the main window reaches outside itself: the services of the Agent it
// drives, and the few that only a window needs (its start-up refusals, the
// start-with-the-system box, the memory of a resident program), and those of
// its settings' load and save. Created by the front end's composition root.
#pragma once

#include <memory>
#include <string>

#include "app/autostart_switch.h"
#include "operations/agent.h"
#include "operations/settings_checks.h"

namespace veltora {

// The start-up refusals, each "" when start-up may go on: a blank in the
// executable's path, another instance on the application folder, a user
// without administrator rights.
class StartupChecks {
 public:
  virtual ~StartupChecks() = default;
  virtual std::string RefuseBlankInPath() = 0;
  virtual std::string ClaimSingleInstance() = 0;
  virtual std::string RefuseNonAdministrator() = 0;
  // Makes the executable's folder the process's current folder, at start-up
  // once the blank-path check has passed. A front end whose arguments name
  // paths relative to where it was started keeps that folder: it does nothing.
  virtual void EnterExecutableFolder() = 0;
};

// Hands the memory the process no longer touches back to the system; the
// timer asks for it every 60th tick.
class WorkingSetTrimmer {
 public:
  virtual ~WorkingSetTrimmer() = default;
  virtual void Trim() = 0;
};

// The application folder's settings lock for one save: its checks and its
// write happen under it, so that two saves (two processes, or the window and
// the command line) never interleave and none writes a row loaded before the
// other's write.
class SettingsLock {
 public:
  virtual ~SettingsLock() = default;
  // Waits a while for another save to end; null when it did not (`busy`) or
  // the lock cannot be taken (`error` says why). Asked again while held by
  // this process, it answers the same hold.
  virtual std::shared_ptr<void> Hold(bool& busy, std::string& error) = 0;
};

// The Agent's services (its listener and its configuration source are the
// presenter's own), and the window's.
struct MainWindowServices : AgentServices {
  MainWindowServices(const AgentServices& agent, SettingsCheckPlaces& checkPlaces)
      : AgentServices(agent), checks(checkPlaces) {}

  StartupChecks* startup = nullptr;       // null: start-up refuses nothing
  AutostartControl* autostart = nullptr;  // null: no start with the system
  WorkingSetTrimmer* trimmer = nullptr;   // null: the memory stays as it is
  SettingsLock* settingsLock = nullptr;   // null: saves take no lock
  // What the save's checks and the folder fields ask of the machine.
  SettingsCheckPlaces& checks;
};

}  // namespace veltora
