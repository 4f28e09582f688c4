// Temporary: the off-site settings table is not on this branch yet.
#pragma once

#include <string>

#include "offsite/offsite_settings.h"
#include "settings/settings_database.h"

namespace veltora {

inline OffsiteSettings LoadOffsiteSettingsPending(const SettingsDatabase&) { return {}; }
inline std::string EffectivePrefixPending(const OffsiteSettings& s, const std::string& machine) {
  return s.prefix.empty() ? machine + "/" : s.prefix;
}

}  // namespace veltora
