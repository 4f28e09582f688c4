// The main window of `veltora-cli settings`: the window logic the tray
// application runs (MainWindowPresenter), over a window held in memory whose
// messages go to standard error, with this machine's real services. `settings`
// fills its fields and presses "保存设置" once.
#pragma once

#include <ostream>
#include <string>

#include "cli/agent_view.h"
#include "machine/machine_services.h"
#include "ui/main_window_presenter.h"

namespace veltora {

using HeadlessWindowOptions = MachineServicesOptions;

class HeadlessWindow final : public MachineServices {
 public:
  HeadlessWindow(const std::string& appFolder, const CliContext& context, std::ostream& err,
                 HeadlessWindowOptions options = {})
      : MachineServices(appFolder, context, std::move(options)),
        view_(err),
        presenter_(view_, MachineServices::services()) {}

  MainWindowPresenter& presenter() { return presenter_; }
  AgentView& view() { return view_; }
  // What `settings` reads of the window's services: the registration of the
  // start with the system.
  struct WindowServices {
    AutostartControl& autostart;
    AutostartRegistration readAutostart() const { return autostart.Read(); }
  };
  WindowServices services() { return {autostart()}; }

 private:
  AgentView view_;
  MainWindowPresenter presenter_;
};

}  // namespace veltora
