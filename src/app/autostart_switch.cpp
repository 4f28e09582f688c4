#include "app/autostart_switch.h"

#include <exception>

#include "app/messages.h"

namespace veltora {
namespace {

std::string Warning(const char* text, const std::string& reason) {
  return reason.empty() ? std::string(text) : std::string(text) + "\n" + reason;
}

}  // namespace

AutostartSwitch SwitchAutostart(AutostartControl& control, bool on) {
  AutostartSwitch result{.warnings = {}, .on = on};
  try {
    std::string error;
    if (on) {
      if (control.Register(error)) return result;
      result.warnings.push_back(Warning(app_msg::kAutostartWriteFailed, error));
      result.on = false;
      error.clear();
    }
    if (!control.Remove(error))
      result.warnings.push_back(Warning(app_msg::kAutostartRemoveFailed, error));
  } catch (const std::exception& e) {
    result.warnings.push_back(std::string(app_msg::kAutostartError) + e.what());
  }
  return result;
}

}  // namespace veltora
