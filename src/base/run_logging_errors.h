// A step whose failure is only worth a line: what the window's handlers and
// the agent's steps run their bodies through.
#pragma once

#include <exception>

#include "base/line_log.h"

namespace veltora {

// Runs a step whose error ends it without a message: the error's text goes to
// the log (an exception without text leaves no line), and nothing escapes.
template <typename Body>
void RunLoggingErrors(LineLog& log, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    log.Append(e.what());
  } catch (...) {
  }
}

}  // namespace veltora
