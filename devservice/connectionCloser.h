// connectionCloser: ends one of this process's TCP connections without sending anything more, for
// the local service's "close the connection" fault. The HTTP server library does not hand its socket
// to request handlers, so the socket is found among the process's open descriptors by its two ports.
// Linux only (reads /proc/self/fd). Also used to end idle keep-alive connections when the service stops.
#pragma once

#include <string>

namespace devservice {

// Shuts down (both directions) the socket whose local port is localPort and whose peer is
// remoteAddr:remotePort. True when one was found.
bool CloseConnectionOf(const std::string& remoteAddr, int remotePort, int localPort);
// Shuts down every connected socket whose local port is localPort (the connections a server on that
// port accepted); returns how many.
int CloseConnectionsOnPort(int localPort);

}  // namespace devservice
