// The ObjectStore that speaks S3 over HTTP(S), signed with Signature
// Version 4: what the composition root wraps into the ObjectStoreFactory.
#pragma once

#include <memory>

#include "base/clock.h"
#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"

namespace veltora {

// The clock stamps the requests (null: the system clock) and dates the
// lock's retain-until; a wrong clock is what the server's RequestTimeTooSkewed
// is about. The settings are taken as they are: the prefix is the caller's.
std::unique_ptr<ObjectStore> MakeS3ObjectStore(const OffsiteSettings& settings,
                                               const StoreTimeouts& timeouts = {},
                                               std::shared_ptr<const Clock> clock = nullptr);

}  // namespace veltora
