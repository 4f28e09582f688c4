// The grammar of a backup's name: the account set's base name, the 14-digit
// backup stamp, the extension ("ACME20261210230000.7z"). A base name may hold
// any character, digits and dots included, so a name is read against a known
// base name and extension, never split on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltora {

// 14 ASCII digits, "YYYYMMDDHHNNSS" (no date check).
bool IsBackupStamp(std::string_view text);

// How the base name at the start of a name is compared. The retention counts
// only names that start with the base name byte for byte (one series' backups
// never include another's, whatever the file system's case rules); finding a
// backup to restore takes the name as a person or Windows would, ignoring ASCII
// case.
enum class BaseNameCase { kExact, kIgnoreAscii };

// The stamp of `name` when it reads `baseName` + 14 ASCII digits + `extension`
// (the extension's ASCII case ignored; an empty extension: the name ends with
// the stamp); nothing otherwise.
std::optional<std::string> BackupStampIn(std::string_view name, std::string_view baseName,
                                         std::string_view extension, BaseNameCase baseCase);

}  // namespace veltora
