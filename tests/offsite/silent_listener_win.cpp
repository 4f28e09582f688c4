// winsock2.h brings windows.h after itself, as it must come.
#include <winsock2.h>

#include <stdexcept>

#include "offsite/silent_listener.h"

namespace veltora::testing {

namespace {

SOCKET BoundSocket(std::uint16_t& port) {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  const SOCKET s = started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (s == INVALID_SOCKET ||
      ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  port = ntohs(address.sin_port);
  return s;
}

}  // namespace

SilentListener::SilentListener() {
  const SOCKET s = BoundSocket(port_);
  ::listen(s, 16);
  socket_ = static_cast<std::intptr_t>(s);
}

SilentListener::~SilentListener() { ::closesocket(static_cast<SOCKET>(socket_)); }

std::uint16_t FreeLoopbackPort() {
  std::uint16_t port = 0;
  ::closesocket(BoundSocket(port));
  return port;
}

}  // namespace veltora::testing
