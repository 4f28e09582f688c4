// Where background work reports, one line at a time. The run log implements it;
// front ends may add a listener (the command line echoes each line). Kept in the
// lowest layer so that the engine and the file layer can report without knowing
// the application shell.
#pragma once

#include <exception>
#include <string_view>

namespace veltora {

class LineLog {
 public:
  virtual ~LineLog() = default;
  // Appends one line; never throws, a line that cannot be written is dropped.
  virtual void Append(std::string_view message) = 0;
};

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
