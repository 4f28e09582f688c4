// The archive password's rule, for the window that takes it and for the
// command file that hands it to the archiver.
#pragma once

#include <cstddef>
#include <string_view>

namespace veltora {

inline constexpr std::size_t kMaxArchivePasswordLength = 31;  // characters, not bytes

// A blank, "-", "+", "/", "*" or "?": on the archiver's command line these
// read as switches, wildcards or a word break.
bool HasForbiddenPasswordCharacter(std::string_view password);

// More than kMaxArchivePasswordLength characters.
bool IsArchivePasswordTooLong(std::string_view password);

// A password the command file can carry: after trimming, at most 31
// characters, none of the forbidden ones, and no control character (a line
// feed would cut the password short on its way to 7-Zip's standard input; a
// single-line password field cannot produce one anyway). Empty is valid.
bool IsValidArchivePassword(std::string_view password);

}  // namespace veltora
