#include "machine/offsite_composition.h"

#include <utility>

// The S3 store is built in its own library; until a tree carries it, the
// factory answers every use with a refusal instead of failing the link.
#if __has_include("offsite/s3_object_store.h")
#include "offsite/s3_object_store.h"
#define VELTORA_HAS_S3_STORE 1
#endif

namespace veltora {

ObjectStoreFactory MakeOffsiteStoreFactory(const StoreTimeouts& timeouts,
                                           std::shared_ptr<const Clock> clock) {
#ifdef VELTORA_HAS_S3_STORE
  return [timeouts, clock = std::move(clock)](const OffsiteSettings& settings) {
    return MakeS3ObjectStore(settings, timeouts, clock);
  };
#else
  (void)timeouts;
  (void)clock;
  return [](const OffsiteSettings&) -> std::unique_ptr<ObjectStore> {
    throw StoreError(StoreFault::kOther, "this build has no S3 client");
  };
#endif
}

}  // namespace veltora
