// The off-site store for the job, the commands and the windows: S3 over
// HTTP(S) with this machine's clock.
#pragma once

#include <memory>

#include "base/clock.h"
#include "offsite/object_store.h"

namespace veltora {

ObjectStoreFactory MakeOffsiteStoreFactory(const StoreTimeouts& timeouts = {},
                                           std::shared_ptr<const Clock> clock = nullptr);

// The store every use case opens the bucket with: `injected` (a test's double)
// when it is set, otherwise the S3 store with `clock` (nullptr: this machine's).
ObjectStoreFactory ChooseOffsiteStores(const ObjectStoreFactory& injected,
                                       std::shared_ptr<const Clock> clock = nullptr);

}  // namespace veltora
