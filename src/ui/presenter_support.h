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

namespace veltora::ui_detail {

// The width of the account list's column "账套号": shown for the SQL
// editions' numbers, hidden for the file editions (which have none).
inline constexpr int kNumberColumnSqlWidth = 100;
inline constexpr int kNumberColumnHidden = 0;

// The whole number a field holds: an optional sign and digits, blanks around
// allowed. A number too large for long long reads as the nearest one, so
// that "99999999999999999999" in a keep-count field means "too many", never a
// small number. Nothing when the text is no whole number.
std::optional<long long> WholeNumber(std::string_view text);

}  // namespace veltora::ui_detail
