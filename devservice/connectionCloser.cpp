#include "devservice/connectionCloser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <system_error>

namespace devservice {
namespace {

// Port and printable address of a socket address; false for anything but IPv4 and IPv6.
bool Describe(const sockaddr_storage& addr, int* port, std::string* host) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    *port = ntohs(a->sin_port);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    *port = ntohs(a->sin6_port);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
  } else {
    return false;
  }
  *host = text;
  return true;
}

// Calls match(localPort, peerPort, peerAddress) for each connected TCP socket of the process and
// shuts down those it accepts; stops after the first when `once`. Returns how many were shut down.
template <class Match>
int ShutDownMatching(Match match, bool once) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), fd);
    if (err != std::errc() || end != name.data() + name.size()) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    int lp = 0, pp = 0;
    std::string lh, ph;
    if (!Describe(local, &lp, &lh) || !Describe(peer, &pp, &ph)) continue;
    if (match(lp, pp, ph)) {
      shutdown(fd, SHUT_RDWR);
      ++count;
      if (once) break;
    }
  }
  return count;
}

}  // namespace

bool CloseConnectionOf(const std::string& remoteAddr, int remotePort, int localPort) {
  return ShutDownMatching(
             [&](int lp, int pp, const std::string& ph) {
               return lp == localPort && pp == remotePort && (remoteAddr.empty() || ph == remoteAddr);
             },
             true) > 0;
}

int CloseConnectionsOnPort(int localPort) {
  return ShutDownMatching([&](int lp, int, const std::string&) { return lp == localPort; }, false);
}

}  // namespace devservice
