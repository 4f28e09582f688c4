// The ObjectStore that speaks S3 over HTTP(S), signed with Signature
// Version 4: what the composition root wraps into the ObjectStoreFactory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "offsite/http_transport.h"
#include "offsite/object_store.h"
#include "offsite/offsite_settings.h"

namespace veltora {

// The clock stamps the requests (null: the system clock) and dates the
// lock's retain-until; a wrong clock is what the server's RequestTimeTooSkewed
// is about. The settings are taken as they are: the prefix is the caller's.
// What the tests change: the size above which a file goes up in parts, and
// the transport, wrapped (to drop or refuse what a faulty server would).
struct S3StoreTuning {
  std::uint64_t singlePutLimit = std::uint64_t{64} * 1024 * 1024;
  std::function<std::unique_ptr<offsite::HttpTransport>(std::unique_ptr<offsite::HttpTransport>)>
      wrapTransport;
};

std::unique_ptr<ObjectStore> MakeS3ObjectStore(const OffsiteSettings& settings,
                                               const StoreTimeouts& timeouts = {},
                                               std::shared_ptr<const Clock> clock = nullptr,
                                               const S3StoreTuning& tuning = {});

}  // namespace veltora
