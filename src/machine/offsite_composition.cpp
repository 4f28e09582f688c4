#include "machine/offsite_composition.h"

#include <utility>

#include "offsite/s3_object_store.h"

namespace veltora {

ObjectStoreFactory MakeOffsiteStoreFactory(const StoreTimeouts& timeouts,
                                           std::shared_ptr<const Clock> clock) {
  return [timeouts, clock = std::move(clock)](const OffsiteSettings& settings) {
    return MakeS3ObjectStore(settings, timeouts, clock);
  };
}

ObjectStoreFactory ChooseOffsiteStores(const ObjectStoreFactory& injected,
                                       std::shared_ptr<const Clock> clock) {
  return injected ? injected : MakeOffsiteStoreFactory({}, std::move(clock));
}

}  // namespace veltora
