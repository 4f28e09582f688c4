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
  // Without a name the keys go to the bucket's top rather than under "/".
  if (stored.prefix.empty() && !machineName.empty()) stored.prefix = machineName + "/";
  if (stored.keep < 0) stored.keep = keepCount;
  return stored;
}

}  // namespace veltora
