/*
 * Checks platform::Images().CopyPropertiesOfFirstImage on JPEGs built by the tagged-JPEG fixture.
 * GPS tags come back as numbers or text in a "{GPS}" dictionary. IPTC texts come back as UTF-8
 * whether they were stored as UTF-8 or Latin-1. Anything that is not a readable image yields false
 * and a none value.
 */
#include "platform/graphics/imageProperties.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/taggedJpeg.h"
#include "tests/testing/testing.h"

using platform::PropertyValue;
using tavlo::testing::MakeTaggedJPEG;
using tavlo::testing::TempDir;
using tavlo::testing::WriteFile;

namespace {

// Seeds the value with a string so a failing call is seen to reset it to none rather than leave it
// as it was.
PropertyValue Properties(const std::string& path, bool* ok) {
  PropertyValue p = PropertyValue::String("left over");
  *ok = platform::Images().CopyPropertiesOfFirstImage(path, &p);
  return p;
}

TEST(ImageProperties, GpsTagsAsNumbersAndTextsWithAbsentTagsLeftOut) {
  TempDir dir;
  const std::string path = dir.Join("a.jpg");
  ASSERT_TRUE(MakeTaggedJPEG(path, {"-GPSLatitude=48 6 36", "-GPSLongitude=11.5",
                                    "-GPSAltitude=512.25", "-GPSAltitudeRef=1",
                                    "-GPSSatellites=tilt:3"}));
  bool ok = false;
  PropertyValue p = Properties(path, &ok);
  ASSERT_TRUE(ok);
  int64_t width = 0;
  EXPECT_TRUE(p.Find("PixelWidth")->GetInteger(&width));
  EXPECT_EQ(width, 16);
  const PropertyValue* gps = p.Find("{GPS}");
  ASSERT_NE(gps, nullptr);
  double d = 0;
  EXPECT_TRUE(gps->Find("Latitude")->GetDouble(&d));
  // 48 + 6/60 + 36/3600 = 48 + 0.1 + 0.01 = 48.11.
  EXPECT_NEAR(d, 48.11, 1e-12);  // 48° 6' 36" summed
  EXPECT_TRUE(gps->Find("Altitude")->GetDouble(&d));
  EXPECT_EQ(d, 512.25);
  // An altitude reference of 1 stays an integer, not a double.
  EXPECT_EQ(gps->Find("AltitudeRef")->type(), PropertyValue::Type::kInteger);
  EXPECT_EQ(gps->Find("Satellites")->StringUTF8(), "tilt:3");
  for (const char* absent : {"LatitudeRef", "LongitudeRef", "DestDistance", "DestDistanceRef",
                             "ImgDirection"}) {
    // Tags not given to the fixture must be absent, not present with empty or zero values.
    EXPECT_EQ(gps->Find(absent), nullptr) << absent;
  }
  EXPECT_EQ(p.Find("{IPTC}"), nullptr);
}

TEST(ImageProperties, IptcTextsInUTF8AndInLatin1) {
  TempDir dir;
  ASSERT_TRUE(MakeTaggedJPEG(dir.Join("utf8.jpg"),
                             {"-IPTC:CodedCharacterSet=UTF8", "-IPTC:City=K\xC3\xB6ln \xE6\x9D\xB1"}));
  ASSERT_TRUE(MakeTaggedJPEG(dir.Join("latin1.jpg"),
                             {"-charset", "iptc=Latin", "-IPTC:City=M\xC3\xBCnchen",
                              "-IPTC:Caption-Abstract=caption"}));
  bool ok = false;
  PropertyValue utf8 = Properties(dir.Join("utf8.jpg"), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(utf8.Find("{IPTC}")->Find("City")->StringUTF8(), "K\xC3\xB6ln \xE6\x9D\xB1");
  EXPECT_EQ(utf8.Find("{GPS}"), nullptr);
  PropertyValue latin1 = Properties(dir.Join("latin1.jpg"), &ok);
  ASSERT_TRUE(ok);
  // This file stores the city in Latin-1, and it must come back converted to UTF-8.
  // Caption-Abstract is keyed as "Caption/Abstract".
  EXPECT_EQ(latin1.Find("{IPTC}")->Find("City")->StringUTF8(), "M\xC3\xBCnchen");
  EXPECT_EQ(latin1.Find("{IPTC}")->Find("Caption/Abstract")->StringUTF8(), "caption");
  EXPECT_EQ(latin1.Find("{IPTC}")->Find("Province/State"), nullptr);
}

TEST(ImageProperties, WhatIsNoImageGivesNoProperties) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("text.jpg"), "not an image"));
  ASSERT_TRUE(WriteFile(dir.Join("empty.jpg"), ""));
  ASSERT_TRUE(WriteFile(dir.Join("soi-only.jpg"), std::string("\xFF\xD8\xFF", 3)));
  for (const std::string& path : {dir.Join("text.jpg"), dir.Join("empty.jpg"),
                                  dir.Join("missing.jpg"), dir.path(), std::string()}) {
    SCOPED_TRACE(path);
    bool ok = true;
    PropertyValue p = Properties(path, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(p.IsNone());
  }
  // A JPEG cut after its first marker opens without metadata or fails: never more than that.
  bool ok = false;
  PropertyValue p = Properties(dir.Join("soi-only.jpg"), &ok);
  // ok is not checked, since either outcome is allowed; only the absence of GPS data is required.
  EXPECT_EQ(p.Find("{GPS}"), nullptr);
}

}  // namespace
