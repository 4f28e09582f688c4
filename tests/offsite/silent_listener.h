// Loopback sockets for the transport's faults: a port on which nothing
// listens, and a listener that takes connections and never answers (a
// frozen server, as the client sees it).
#pragma once

#include <cstdint>
#include <memory>

namespace veltora::testing {

class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  std::intptr_t socket_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port nobody listens on at the moment of asking.
std::uint16_t FreeLoopbackPort();

}  // namespace veltora::testing
