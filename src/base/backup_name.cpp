#include "base/backup_name.h"

#include <algorithm>

#include "base/date_time.h"
#include "base/text.h"

namespace veltora {

bool IsBackupStamp(std::string_view text) {
  return text.size() == kBackupStampLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> BackupStampIn(std::string_view name, std::string_view baseName,
                                         std::string_view extension, BaseNameCase baseCase) {
  if (name.size() != baseName.size() + kBackupStampLength + extension.size()) return std::nullopt;
  const std::string_view base = name.substr(0, baseName.size());
  if (baseCase == BaseNameCase::kExact ? base != baseName : !EqualsIgnoreAsciiCase(base, baseName))
    return std::nullopt;
  const std::string_view stamp = name.substr(baseName.size(), kBackupStampLength);
  if (!IsBackupStamp(stamp)) return std::nullopt;
  if (!EqualsIgnoreAsciiCase(name.substr(baseName.size() + kBackupStampLength), extension))
    return std::nullopt;
  return std::string(stamp);
}

}  // namespace veltora
