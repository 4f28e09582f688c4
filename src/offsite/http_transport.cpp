#include "offsite/http_transport.h"

#include "offsite/messages.h"

namespace veltora::offsite {

StoreError TransportError(StoreFault fault, const std::string& endpoint, const std::string& detail,
                          const StoreTimeouts& timeouts) {
  namespace msg = offsite_msg;
  std::string reason;
  switch (fault) {
    case StoreFault::kTimeout:
      reason = std::string(msg::kTimeout) + endpoint + msg::kTimeoutMiddle +
               std::to_string(timeouts.stall.count()) + msg::kTimeoutEnd + detail;
      break;
    case StoreFault::kTls:
      reason = std::string(msg::kTls) + endpoint + msg::kTlsEnd + detail;
      break;
    default:
      reason = std::string(msg::kUnreachable) + endpoint + msg::kUnreachableEnd + detail;
      break;
  }
  return StoreError(fault, reason);
}

}  // namespace veltora::offsite
