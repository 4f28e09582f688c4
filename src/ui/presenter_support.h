// Small pieces the main window's handlers share; not part of the presenter's
// interface.
#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include "base/line_log.h"
#include "base/path.h"
#include "base/text.h"
#include "base/whole_number.h"

namespace veltora::ui_detail {

// The width of the account list's column "账套号": shown for the SQL
// editions' numbers, hidden for the file editions (which have none).
inline constexpr int kNumberColumnSqlWidth = 100;
inline constexpr int kNumberColumnHidden = 0;

// Runs a handler's body; an error ends it, leaves the window usable and shows
// no message: its text goes to the run log (an exception without text leaves
// no line). Handlers that name a message for an error catch it themselves.
template <typename Body>
void Guarded(LineLog& log, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    log.Append(e.what());
  } catch (...) {
  }
}

using ::veltora::WholeNumber;

}  // namespace veltora::ui_detail
