// tavloApiHost: where the photo service's API server is reached.
#pragma once

#include <string>

// Host name or "host:port" of the API server: the environment variable TAVLO_API_HOST when it is set
// and not empty (so the demo and the tests can point the client at the local service), else the host
// fixed at build time (CMake cache variable TAVLO_API_HOST). Read on every call; thread-safe as long as
// nobody changes the environment meanwhile.
std::string TavloApiHost();
// The host fixed at build time, whatever the environment says.
std::string TavloBuiltInApiHost();
