// The checks the off-site settings pass before they are saved or used, shared
// by the command line and the window so that both refuse the same values with
// the same words.
#pragma once

#include <string>

#include "offsite/offsite_settings.h"

namespace veltora {

inline constexpr int kMaxOffsiteLockDays = 36500;

// The first thing wrong with settings, in plain words; empty when they can be
// saved. Endpoint, bucket and the keys may be empty while the side is off
// (filled in later), but what is given must be well formed.
std::string OffsiteSettingsProblem(const OffsiteSettings& settings);

}  // namespace veltora
