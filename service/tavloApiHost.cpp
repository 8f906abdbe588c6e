/*
 * Picks the API host: a non-empty TAVLO_API_HOST environment value wins, otherwise the build-time
 * default; the build fails without one.
 */
#include "service/tavloApiHost.h"

#include <cstdlib>

#ifndef TAVLO_DEFAULT_API_HOST
#error "TAVLO_DEFAULT_API_HOST must be defined by the build"
#endif

std::string TavloApiHost() {
  const char* fromEnvironment = std::getenv("TAVLO_API_HOST");
  if (fromEnvironment && fromEnvironment[0] != '\0') return fromEnvironment;
  return TavloBuiltInApiHost();
}

std::string TavloBuiltInApiHost() { return TAVLO_DEFAULT_API_HOST; }
