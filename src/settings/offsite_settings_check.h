// The checks the off-site settings pass before they are saved or used, shared
// by the command line and the window so that both refuse the same values with
// the same words.
#pragma once

#include <cstddef>
#include <string>

#include "engine/backup_manifest.h"
#include "offsite/offsite_settings.h"

namespace veltora {

inline constexpr int kMaxOffsiteLockDays = 36500;

// S3 refuses a key longer than this many bytes (InvalidObjectName).
inline constexpr std::size_t kMaxObjectKeyBytes = 1024;
// The longest key the program writes after the prefix: a manifest's, in the
// catalogue folder, its name cut to a file name's 255 bytes; an archive's own
// name is a local file's and so no longer.
inline constexpr std::size_t kLongestKeyAfterPrefix = sizeof kCatalogueFolderName - 1 + 1 + 255;

// The first thing wrong with settings, in plain words; empty when they can be
// saved. Endpoint, bucket and the keys may be empty while the side is off
// (filled in later), but what is given must be well formed.
std::string OffsiteSettingsProblem(const OffsiteSettings& settings);

}  // namespace veltora
