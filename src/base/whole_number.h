// Reading a field's text as a whole number, as every number field does.
#pragma once

#include <optional>
#include <string_view>

namespace veltora {

// The whole number a field holds: an optional sign and digits, blanks around
// allowed. A number too large for long long reads as the nearest one, so
// that "99999999999999999999" in a keep-count field means "too many", never a
// small number. Nothing when the text is no whole number.
std::optional<long long> WholeNumber(std::string_view text);

}  // namespace veltora
