/*
 * Checks the HFS name helpers: a string becomes an HFSUniStr255 of at most 255 code units, or
 * length 0 for null, and converts back to an equal string. It also checks that uCFRelease returns
 * null for reassignment and that uAltPressed reports false.
 */
#include "support/DUDCoreFunctions.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;

namespace {

TEST(DUDCoreFunctions, HFSNameKeepsAtMost255CodeUnits) {
  Owned longName(Str(std::string(300, 'n') ));
  HFSUniStr255 name;
  utMakeHFSStringFromCFString(longName, &name);
  EXPECT_EQ(name.length, 255);
  EXPECT_EQ(name.unicode[254], 'n');

  // A null source must still leave a usable name, with its length reset to 0.
  utMakeHFSStringFromCFString(nullptr, &name);
  EXPECT_EQ(name.length, 0);
}

TEST(DUDCoreFunctions, HFSNameRoundTrips) {
  Owned text(Str("DUD Log.txt \xC3\xA9"));
  HFSUniStr255 name;
  utMakeHFSStringFromCFString(text, &name);
  VSTString out = nullptr;
  // The new string comes back both as the result and through the out parameter, so the test
  // releases only one of them.
  VSTString returned = utMakeCFStringFromHFSString(&name, &out);
  EXPECT_EQ(returned, out);
  EXPECT_EQ(VSTStringCompare(out, text, true), 0);
  VSTStringRelease(&out);
}

TEST(DUDCoreFunctions, ReleaseOfNoneReturnsNone) {
  VSTString none = nullptr;
  EXPECT_EQ(uCFRelease(none), nullptr);
  VSTString h = Str("x");
  h = uCFRelease(h);
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(uAltPressed());
}

}  // namespace
