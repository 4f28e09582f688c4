#include "app/backup_configuration.h"

#include <iterator>

#include "app/messages.h"

namespace veltora {

int CompressionLevelFromName(const std::string& name) {
  for (std::size_t i = 0; i < std::size(app_msg::kCompressionLevelNames); ++i)
    if (name == app_msg::kCompressionLevelNames[i]) return static_cast<int>(i);
  return 3;
}

OffsiteSettings OffsiteForRun(OffsiteSettings stored, const std::string& machineName,
                              int keepCount) {
  stored.prefix = EffectivePrefix(stored, machineName);
  if (stored.keep < 0) stored.keep = keepCount;
  return stored;
}

}  // namespace veltora
