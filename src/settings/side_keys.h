// How the settings database's own tables (the archive catalogue, the test
// restores) spell the side an archive lies on. The one place these words are
// written: everything else names a side by ArchiveSide.
#pragma once

#include <optional>
#include <string_view>

#include "engine/backup_records.h"

namespace veltora {

inline constexpr char kLocalSideKey[] = "local";
inline constexpr char kShareSideKey[] = "share";
inline constexpr char kOffsiteSideKey[] = "offsite";

inline const char* SideKey(ArchiveSide side) {
  switch (side) {
    case ArchiveSide::kLocal:
      return kLocalSideKey;
    case ArchiveSide::kShare:
      return kShareSideKey;
    case ArchiveSide::kOffsite:
      return kOffsiteSideKey;
  }
  return kLocalSideKey;
}

// The side a stored key names; nothing for a word that is no side key.
inline std::optional<ArchiveSide> SideOfKey(std::string_view key) {
  for (const ArchiveSide side : {ArchiveSide::kLocal, ArchiveSide::kShare, ArchiveSide::kOffsite})
    if (key == SideKey(side)) return side;
  return std::nullopt;
}

}  // namespace veltora
