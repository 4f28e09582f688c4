// Text helpers shared by every layer. Strings are UTF-8 inside the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veltora {

// Removes blanks and control characters (every byte up to and including 0x20)
// from both ends. Multi-byte UTF-8 characters are never touched: their bytes
// are all above 0x7F.
std::string Trim(std::string_view text);

// ASCII letters a-z become A-Z; every other byte, multi-byte characters
// included, stays as it is.
std::string UpperAscii(std::string_view text);
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
bool EndsWith(std::string_view text, std::string_view suffix);
bool StartsWith(std::string_view text, std::string_view prefix);

// A control character: a byte below 0x20 or DEL (0x7F). Bytes of multi-byte
// UTF-8 characters are all above 0x7F and never count. A line break or a tab
// in a password, user or folder would break the archiver's command line, a
// share's login or a run-log line, so every field check asks these.
bool IsControlCharacter(char c);
bool HasControlCharacter(std::string_view text);

// The number of UTF-8 characters: every byte that is no continuation byte.
std::size_t CharacterCount(std::string_view text);

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no
// truncated or overlong sequence, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
// The length of the well-formed UTF-8 character at `at` (1 for ASCII), 0
// when the bytes there are none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The text as a JSON string, quotes included, always valid UTF-8 whatever
// the bytes: quotes, backslashes and control characters escaped; a byte that
// is no part of a well-formed UTF-8 character written as the four characters
// \xHH (upper-case hex; in the JSON text "\\xHH"), so that a name from an
// older system keeps its bytes readable and a strict reader takes the whole
// document.
std::string JsonString(std::string_view text);

// The text with every control character written out, so that it fits on one
// line of a log whatever it came from: a line feed as "\n", a carriage return
// as "\r", a tab as "\t", any other byte below 0x20 and DEL as "\xNN" (upper-
// case hex), and the characters that some viewers break a line at (U+0085,
// U+2028, U+2029) as "\u0085" and so on. Everything else, a backslash and
// bytes that are no valid UTF-8 included, stays as it is.
std::string ShowControlCharacters(std::string_view text);

}  // namespace veltora
