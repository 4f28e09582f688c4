// One HTTP exchange at a time, over libcurl (POSIX) or WinHTTP (Windows).
// The transport knows nothing of S3: it sends what it is given, with no
// proxy, no redirects, no credentials of its own, and reports only whether
// an answer came. A failure to get one throws StoreError with kUnreachable,
// kTimeout or kTls; any answer, whatever its status, is returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "offsite/object_store.h"

namespace veltora::offsite {

struct HttpRequest {
  std::string method;  // GET HEAD PUT POST DELETE
  std::string url;     // scheme://host[:port]/path?query, already encoded
  std::vector<std::pair<std::string, std::string>> headers;
  // The body: from memory, or (when read is set) bodyLength bytes pulled
  // through read, which fills at most `size` bytes and answers how many.
  std::string body;
  std::function<std::size_t(char* buffer, std::size_t size)> read;
  std::uint64_t bodyLength = 0;
  // Where a successful (2xx) answer's body goes; false stops the transfer.
  // Without it the body is kept in the response. An error answer's body is
  // always kept, for its code and message.
  std::function<bool(const char* data, std::size_t size)> sink;
  // Bytes of the body sent (uploads) or received (with a sink).
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
  }
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse Send(const HttpRequest& request) = 0;
};

// Waits at most timeouts.connect for the connection and stops a transfer
// in which no byte moved for timeouts.stall. `endpoint` only names the
// server in the reasons.
std::unique_ptr<HttpTransport> MakeHttpTransport(const StoreTimeouts& timeouts,
                                                 const std::string& endpoint);

// The reason of a transport failure, for both platforms.
StoreError TransportError(StoreFault fault, const std::string& endpoint, const std::string& detail,
                          const StoreTimeouts& timeouts);

}  // namespace veltora::offsite
