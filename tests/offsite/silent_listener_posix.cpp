#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "offsite/silent_listener.h"

namespace veltora::testing {

namespace {

// A socket bound to 127.0.0.1 on a port of the system's choice.
int BoundSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

SilentListener::SilentListener() {
  const int fd = BoundSocket(port_);
  // The kernel completes the connections in the backlog; nobody accepts.
  ::listen(fd, 16);
  socket_ = fd;
}

SilentListener::~SilentListener() { ::close(static_cast<int>(socket_)); }

std::uint16_t FreeLoopbackPort() {
  std::uint16_t port = 0;
  ::close(BoundSocket(port));
  return port;
}

}  // namespace veltora::testing
