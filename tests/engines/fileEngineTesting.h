// Helpers shared by the file engine's tests: references and FSSpecs of existing items.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engines/fileEngine.h"
#include "tests/testing/testing.h"

namespace tavlo::testing {

// The reference of the existing item at path (a failure is reported to the running test).
inline FSRef Ref(const std::string& path) {
  FSRef ref;
  Owned p(Str(path));
  EXPECT_EQ(feMakeFSRefFromPath(p, &ref), 0) << path;
  return ref;
}

// The FSSpec of the existing item at path.
inline FSSpec Spec(const std::string& path) {
  FSSpec spec;
  EXPECT_EQ(feMakeFSSpecFromFSRef(Ref(path), &spec), 0);
  return spec;
}

}  // namespace tavlo::testing
