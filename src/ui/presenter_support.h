// Small pieces the main window's handlers share; not part of the presenter's
// interface.
#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include "base/line_log.h"
#include "base/path.h"
#include "base/run_logging_errors.h"
#include "base/text.h"
#include "base/whole_number.h"

namespace veltora::ui_detail {

// The width of the account list's column "账套号": shown for the SQL
// editions' numbers, hidden for the file editions (which have none).
inline constexpr int kNumberColumnSqlWidth = 100;
inline constexpr int kNumberColumnHidden = 0;

using ::veltora::WholeNumber;

}  // namespace veltora::ui_detail
