// The start-with-the-system box: what it asks of the machine and the rule it
// follows, shared by the window's box and `veltora-cli settings set
// autostart=...`.
#pragma once

#include <string>
#include <vector>

#include "app/autostart.h"

namespace veltora {

// Register and remove write their own run-log lines and tell the reason of a
// failure in `error`.
class AutostartControl {
 public:
  virtual ~AutostartControl() = default;
  virtual AutostartRegistration Read() = 0;
  virtual bool Register(std::string& error) = 0;
  virtual bool Remove(std::string& error) = 0;
};

struct AutostartSwitch {
  // The warnings to show, in order, the reason on a line of its own.
  std::vector<std::string> warnings;
  // The state the box ends in: off again after a registration that failed.
  bool on = false;
};

// The box put into the state asked for: on registers; a registration that
// fails is removed again and the box goes off. Off removes. An error while
// doing so is a warning, and the box stays as asked.
AutostartSwitch SwitchAutostart(AutostartControl& control, bool on);

}  // namespace veltora
