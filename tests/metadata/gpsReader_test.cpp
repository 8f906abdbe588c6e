/*
 * Tests the reader that fills a GPSInfoRecord from an image file. The GPS block gives the
 * position, its reference letters, altitude, destination distance converted by its unit, a tilt
 * taken from the Satellites text, and an image direction; the IPTC block gives city, province,
 * country and caption strings. Read pairs gpsGetCoordinatesFromFilePath with gpsReleaseInfoRecord,
 * so every record is released. Real JPEGs are tagged by MakeTaggedJPEG, while FixedImages replaces
 * the image property reader to feed value types no file gives. The conversion getters, the
 * coordinate text formatted from the main bundle's table, and radians are tested separately.
 */
#include "metadata/gpsReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/bundle.h"
#include "platform/graphics/imageProperties.h"
#include "platform/files/propertyList.h"
#include "tests/fixtures/taggedJpeg.h"
#include "tests/testing/testing.h"

using platform::PropertyValue;
using tavlo::testing::MakeTaggedJPEG;
using tavlo::testing::Owned;
using tavlo::testing::ReadFile;
using tavlo::testing::Str;
using tavlo::testing::TempDir;
using tavlo::testing::UTF8;
using tavlo::testing::WriteFile;

namespace {

// Reads a file into a zeroed record and releases the record's strings at the end of the test.
struct Read {
  explicit Read(const std::string& path) {
    Owned p(Str(path));
    status = gpsGetCoordinatesFromFilePath(p, &record);
  }
  // The destructor runs even when an assertion fails, so the record's strings are released on
  // every path.
  ~Read() { gpsReleaseInfoRecord(&record); }
  // status starts at 1, a value no tested outcome gives, and the record is zero-initialised, so
  // fields the read never sets stay zero or null.
  OSStatus status = 1;
  GPSInfoRecord record{};
};

// CodedCharacterSet marks the IPTC texts as UTF-8, and the caption carries quotes and a backslash,
// checked to come back byte for byte.
const std::vector<std::string> kIptc = {
    "-IPTC:CodedCharacterSet=UTF8", "-IPTC:City=M\xC3\xBCnchen", "-IPTC:Province-State=Bayern",
    "-IPTC:Country-PrimaryLocationName=Deutschland",
    "-IPTC:Caption-Abstract=Caf\xC3\xA9 \"am\" Eck \\ 2"};

// a is taken by value, so the callers' lists stay as they are.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(GpsReader, ReadsTheGpsBlockAndIptcTextsOfARealJpeg) {
  TempDir dir;
  const std::string path = dir.Join("munich.jpg");
  ASSERT_TRUE(MakeTaggedJPEG(
      path, With({"-GPSLatitude=48.1", "-GPSLatitudeRef=N", "-GPSLongitude=11.5",
                  "-GPSLongitudeRef=E", "-GPSAltitude=512.3", "-GPSDestDistance=2.5",
                  "-GPSDestDistanceRef#=k", "-GPSSatellites=TILT:12.5", "-GPSImgDirection=90"},
                 kIptc)))
      << "vips and exiftool are needed (scripts/install-deps.sh)";
  Read r(path);
  EXPECT_EQ(r.status, 0);
  EXPECT_NEAR(r.record.latitude, 48.1, 1e-9);
  EXPECT_EQ(r.record.latitudeRef, 'N');
  EXPECT_NEAR(r.record.longitude, 11.5, 1e-9);
  EXPECT_EQ(r.record.longitudeRef, 'E');
  EXPECT_NEAR(r.record.altitude, 512.3, 1e-9);
  EXPECT_NEAR(r.record.destDistance, 2500.0, 1e-6);  // "k" in lower case is kilometres
  EXPECT_NEAR(r.record.tilt, 12.5, 1e-9);             // "TILT:" in capitals
  // The direction comes back as the tag minus 360: 90 gives -270.
  EXPECT_EQ(r.record.imageDirection, -270.0);
  EXPECT_EQ(UTF8(r.record.city), "M\xC3\xBCnchen");
  EXPECT_EQ(UTF8(r.record.provinceState), "Bayern");
  EXPECT_EQ(UTF8(r.record.country), "Deutschland");
  EXPECT_EQ(UTF8(r.record.caption), "Caf\xC3\xA9 \"am\" Eck \\ 2");
}

TEST(GpsReader, CasesOfTheGpsBlock) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    OSStatus status;
    double latitude, longitude;
    char latitudeRef, longitudeRef;
    double destDistance, tilt, imageDirection;
  } cases[] = {
      // Southern and western: the numbers stay positive, the letters tell.
      {"south-west",
       {"-GPSLatitude=33.9", "-GPSLatitudeRef=S", "-GPSLongitude=70.6", "-GPSLongitudeRef=W",
        "-GPSSatellites=12 satellites"},
       0, 33.9, 70.6, 'S', 'W', 0, 0, -360.0},
      // On the equator: no position, but the other fields are filled.
      {"equator",
       {"-GPSLatitude=0", "-GPSLatitudeRef=N", "-GPSLongitude=11.5", "-GPSLongitudeRef=E",
        "-GPSImgDirection=45.5", "-GPSSatellites=tilt: -3.25"},
       -1, 0.0, 11.5, 'N', 'E', 0, -3.25, -314.5},
      {"no longitude", {"-GPSLatitude=10", "-GPSLatitudeRef=N"}, -1, 10.0, 0.0, 'N', 0, 0, 0, -360},
      {"no reference letters", {"-GPSLatitude=10", "-GPSLongitude=20"}, 0, 10, 20, 0, 0, 0, 0, -360},
      {"miles",
       {"-GPSLatitude=1", "-GPSLongitude=1", "-GPSDestDistance=2", "-GPSDestDistanceRef#=M"},
       0, 1, 1, 0, 0, 2 * 621.3711922, 0, -360},
      {"nautical miles",
       {"-GPSLatitude=1", "-GPSLongitude=1", "-GPSDestDistance=1", "-GPSDestDistanceRef#=n"},
       0, 1, 1, 0, 0, 5399.568, 0, -360},
      {"unknown unit",
       {"-GPSLatitude=1", "-GPSLongitude=1", "-GPSDestDistance=7", "-GPSDestDistanceRef#=X"},
       0, 1, 1, 0, 0, 0, 0, -360},
      {"no unit", {"-GPSLatitude=1", "-GPSLongitude=1", "-GPSDestDistance=7"}, 0, 1, 1, 0, 0, 0, 0,
       -360},
      {"tilt that is no number",
       {"-GPSLatitude=1", "-GPSLongitude=1", "-GPSSatellites=tilt:steep"}, 0, 1, 1, 0, 0, 0, 0, -360},
  };
  // Traced expectations: status is 0 only when latitude and longitude are both nonzero (the
  // equator and a missing longitude give -1, missing letters do not); distance 2 with M gives 2 ×
  // 621.3711922, 1 with n gives 5399.568, an unknown or missing unit gives 0; a Satellites text
  // with no number after tilt gives 0; the direction is the tag minus 360, so none gives -360 and
  // 45.5 gives -314.5.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Join(std::string(c.name) + ".jpg");
    ASSERT_TRUE(MakeTaggedJPEG(path, c.tags));
    Read r(path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NEAR(r.record.latitude, c.latitude, 1e-9);
    EXPECT_NEAR(r.record.longitude, c.longitude, 1e-9);
    EXPECT_EQ(r.record.latitudeRef, c.latitudeRef);
    EXPECT_EQ(r.record.longitudeRef, c.longitudeRef);
    EXPECT_NEAR(r.record.destDistance, c.destDistance, 1e-6);
    EXPECT_NEAR(r.record.tilt, c.tilt, 1e-9);
    EXPECT_NEAR(r.record.imageDirection, c.imageDirection, 1e-9);
    // None of these files has IPTC tags, so city stays null.
    EXPECT_EQ(r.record.city, nullptr);
  }
}

TEST(GpsReader, NoGpsBlockStillFillsTheIptcTexts) {
  TempDir dir;
  const std::string path = dir.Join("iptc-only.jpg");
  ASSERT_TRUE(MakeTaggedJPEG(path, kIptc));
  Read r(path);
  // -1 without a GPS block, yet the IPTC strings are still set.
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(UTF8(r.record.city), "M\xC3\xBCnchen");
  EXPECT_EQ(UTF8(r.record.caption), "Caf\xC3\xA9 \"am\" Eck \\ 2");
  EXPECT_EQ(r.record.imageDirection, 0.0);  // the GPS steps never ran
  // Releasing sets all four string fields back to null; Read's destructor releases the record
  // again afterwards.
  gpsReleaseInfoRecord(&r.record);
  EXPECT_EQ(r.record.city, nullptr);
  EXPECT_EQ(r.record.provinceState, nullptr);
  EXPECT_EQ(r.record.country, nullptr);
  EXPECT_EQ(r.record.caption, nullptr);
}

TEST(GpsReader, FilesWithoutUsableMetadataGiveNoPositionAndNoTexts) {
  TempDir dir;
  ASSERT_TRUE(MakeTaggedJPEG(dir.Join("plain.jpg"), {}));
  ASSERT_TRUE(MakeTaggedJPEG(dir.Join("full.jpg"),
                             With({"-GPSLatitude=48.1", "-GPSLongitude=11.5"}, kIptc)));
  // Broken inputs built from a good file: its first third, its first 40 bytes, and a copy in which
  // every seventh byte from offset 20 is XORed with 0x5A; then plain text, an empty file, and a
  // folder named like a JPEG.
  const std::string full = ReadFile(dir.Join("full.jpg"));
  ASSERT_TRUE(WriteFile(dir.Join("truncated.jpg"), full.substr(0, full.size() / 3)));
  ASSERT_TRUE(WriteFile(dir.Join("header-only.jpg"), full.substr(0, 40)));
  std::string corrupt = full;
  for (size_t i = 20; i < corrupt.size(); i += 7) corrupt[i] = char(corrupt[i] ^ 0x5A);
  ASSERT_TRUE(WriteFile(dir.Join("corrupt.jpg"), corrupt));
  ASSERT_TRUE(WriteFile(dir.Join("text.jpg"), "This is not an image at all.\n"));
  ASSERT_TRUE(WriteFile(dir.Join("empty.jpg"), ""));
  std::filesystem::create_directories(dir.Join("folder.jpg"));

  for (const char* name : {"plain.jpg", "truncated.jpg", "header-only.jpg", "corrupt.jpg",
                           "text.jpg", "empty.jpg", "folder.jpg"}) {
    SCOPED_TRACE(name);
    Read r(dir.Join(name));
    EXPECT_EQ(r.status, -1);
    // For the corrupted copy only the status is checked; its fields are not pinned down.
    if (std::string(name) != "corrupt.jpg") {
      EXPECT_EQ(r.record.latitude, 0.0);
      EXPECT_EQ(r.record.city, nullptr);
      EXPECT_EQ(r.record.caption, nullptr);
    }
  }
}

TEST(GpsReader, AMissingFileGivesTheFileSystemsCode) {
  TempDir dir;
  Read missing(dir.Join("gone.jpg"));
  // fnfErr, not -1: a file that cannot be found is told apart from a file without usable metadata.
  EXPECT_EQ(missing.status, macerr::fnfErr);
  // The path goes up through .. and back into the temporary folder, then into a folder that does
  // not exist.
  Read belowAFile(dir.path() + "/../" + std::filesystem::path(dir.path()).filename().string() +
                  "/nothing/x.jpg");
  EXPECT_EQ(belowAFile.status, macerr::fnfErr);
}

// Answers with fixed properties, to reach the reader's handling of types no image file gives.
class FixedImages : public platform::ImageProperties {
 public:
  // Ignores the path and copies value, returning true, so the reader parses whatever dictionary
  // the test builds.
  bool CopyPropertiesOfFirstImage(const std::string&, PropertyValue* properties) override {
    *properties = value;
    return true;
  }
  PropertyValue value;
};

TEST(GpsReader, ValuesOfTheWrongTypeReadAsAbsent) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("any"), "x"));
  FixedImages images;
  PropertyValue gps = PropertyValue::Dictionary();
  gps.Set("Latitude", PropertyValue::String("48.1"));
  gps.Set("LatitudeRef", PropertyValue::Integer(78));
  gps.Set("Longitude", PropertyValue::Integer(11));
  gps.Set("LongitudeRef", PropertyValue::String("East"));
  gps.Set("ImgDirection", PropertyValue::String("90"));
  gps.Set("DestDistance", PropertyValue::Real(3));
  gps.Set("DestDistanceRef", PropertyValue::Integer(1));
  gps.Set("Satellites", PropertyValue::Real(5));
  PropertyValue iptc = PropertyValue::Dictionary();
  iptc.Set("City", PropertyValue::Integer(5));
  iptc.Set("Caption/Abstract", PropertyValue::String("cap"));
  images.value = PropertyValue::Dictionary();
  images.value.Set("{GPS}", gps);
  images.value.Set("{IPTC}", iptc);
  platform::ScopedOverride<platform::ImageProperties> use(&images);

  // Traced: Latitude as a string reads 0 and makes the status -1; LatitudeRef as an integer gives
  // no letter; the integer Longitude reads as 11; "East" gives its first letter; a string
  // direction counts as 0 and becomes -360; an integer unit leaves the distance 0 although
  // DestDistance is 3; a real Satellites gives tilt 0; an integer City stays null while the string
  // caption is read.
  Read r(dir.Join("any"));
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.record.latitude, 0.0);
  EXPECT_EQ(r.record.latitudeRef, 0);
  EXPECT_EQ(r.record.longitude, 11.0);
  EXPECT_EQ(r.record.longitudeRef, 'E');
  EXPECT_EQ(r.record.imageDirection, -360.0);
  EXPECT_EQ(r.record.destDistance, 0.0);
  EXPECT_EQ(r.record.tilt, 0.0);
  EXPECT_EQ(r.record.city, nullptr);
  EXPECT_EQ(UTF8(r.record.caption), "cap");

  // "{GPS}" that is not a dictionary counts as no GPS block.
  images.value.Set("{GPS}", PropertyValue::String("x"));
  Read notADictionary(dir.Join("any"));
  EXPECT_EQ(notADictionary.status, -1);
  // 0, not -360: without a dictionary the GPS steps never ran.
  EXPECT_EQ(notADictionary.record.imageDirection, 0.0);
}

TEST(ConvGetters, TypesAndAbsence) {
  PropertyValue d = PropertyValue::Dictionary();
  d.Set("real", PropertyValue::Real(-2.75));
  d.Set("int", PropertyValue::Integer(7));
  d.Set("big", PropertyValue::Integer(int64_t(1) << 40));
  d.Set("text", PropertyValue::String("hi"));
  // convGetDouble takes both reals and integers; a string or a missing key gives 0.
  EXPECT_EQ(convGetDouble(&d, "real"), -2.75);
  EXPECT_EQ(convGetDouble(&d, "int"), 7.0);
  EXPECT_EQ(convGetDouble(&d, "text"), 0.0);
  EXPECT_EQ(convGetDouble(&d, "absent"), 0.0);
  // convGetUInt32 truncates toward zero, so -2.75 gives -2, and it clamps 2^40 to INT32_MAX.
  EXPECT_EQ(convGetUInt32(&d, "real"), -2);
  EXPECT_EQ(convGetUInt32(&d, "int"), 7);
  EXPECT_EQ(convGetUInt32(&d, "big"), INT32_MAX);
  EXPECT_EQ(convGetUInt32(&d, "text"), 0);
  EXPECT_EQ(UTF8(convGetVSTStringRef(&d, "text")), "hi");
  // The string getter returns null for a value of any other type.
  EXPECT_EQ(convGetVSTStringRef(&d, "real"), nullptr);
  // Borrowed: the dictionary still holds the only reference besides the copy-free handle.
  EXPECT_EQ(convGetVSTStringRef(&d, "text"), d.Find("text")->AsString());

  PropertyValue notADict = PropertyValue::Array({PropertyValue::Integer(1)});
  // An array, or null, in place of the dictionary gives the zero results.
  EXPECT_EQ(convGetDouble(&notADict, "real"), 0.0);
  EXPECT_EQ(convGetUInt32(nullptr, "int"), 0);
  EXPECT_EQ(convGetVSTStringRef(nullptr, "text"), nullptr);
}

// Installs a main application bundle whose table may hold a coordinate format under "1".
class CoordinateStringTest : public ::testing::Test {
 protected:
  // Builds a bundle folder with an Info.plist and an en.lproj strings table that always holds key
  // "2" and holds "1" only when a format is given, then makes it the main bundle for the rest of
  // the test.
  void UseFormat(const std::optional<std::string>& format) {
    const std::string bundle = dir_.Join("Main");
    std::filesystem::create_directories(bundle + "/en.lproj");
    PropertyValue info = PropertyValue::Dictionary();
    info.Set("CFBundleIdentifier", PropertyValue::String("test.main"));
    ASSERT_EQ(platform::PropertyLists().WriteDictionaryFile(bundle + "/Info.plist", info, 0600), 0);
    std::string table = "\"2\" = \"other\";\n";
    if (format) table += "\"1\" = \"" + *format + "\";\n";
    ASSERT_TRUE(WriteFile(bundle + "/en.lproj/Localizable.strings", table));
    locator_.emplace(std::vector<std::string>{"en"}, false);
    ASSERT_TRUE(locator_->setMainBundlePath(bundle));
    use_.emplace(&*locator_);
  }
  std::string Make(double value, char hemisphere) {
    Owned text(gpsMakeCoordianteString(value, hemisphere));
    return UTF8(text);
  }
  TempDir dir_;
  std::optional<platform::FolderBundleLocator> locator_;
  std::optional<platform::ScopedOverride<platform::BundleLocator>> use_;
};

TEST_F(CoordinateStringTest, PassesLetterDegreesMinutesAndCutSeconds) {
  UseFormat("%d|%f|%f|%f");
  // The letter is passed as a number, so %d prints its character code ('N' is 78); degrees and
  // minutes are whole, seconds keep one decimal: 48.25 gives 0.25 × 60 = 15 minutes and 0 seconds.
  EXPECT_EQ(Make(48.25, 'N'), "78|48.000000|15.000000|0.000000");
  // 0.999999 × 60 = 59.99994, so 59 minutes; 0.99994 × 60 = 59.9964 seconds, cut to 59.9.
  EXPECT_EQ(Make(10.999999, 'E'), "69|10.000000|59.000000|59.900000");  // cut, not rounded to 60
  // 0.515625 × 60 = 30.9375, so 30 minutes; 0.9375 × 60 = 56.25 seconds, cut to 56.2.
  EXPECT_EQ(Make(11.515625, 'W'), "87|11.000000|30.000000|56.200000");
}

TEST_F(CoordinateStringTest, AMissingOrUnsafeFormatFallsBackToTheDefault) {
  UseFormat(std::nullopt);  // the lookup gives the bare key "1"
  EXPECT_EQ(Make(48.25, 'N'), "N 48\xC2\xB0 15' 0.0\"");
  UseFormat("%@ %s %f");  // would read arguments that are not there
  EXPECT_EQ(Make(48.25, 'N'), "N 48\xC2\xB0 15' 0.0\"");
  UseFormat("%c %f %f %f %f");  // one number too many
  EXPECT_EQ(Make(48.25, 'N'), "N 48\xC2\xB0 15' 0.0\"");
  UseFormat("%c %.0f%%");  // fewer arguments are fine
  // %.0f prints 48.25 as 48, and %% gives a literal percent sign.
  EXPECT_EQ(Make(48.25, 'S'), "S 48%");
}

TEST(Radians, DegreesTimesPiOver180) {
  // radians(180) must equal the double nearest pi exactly; the other values are compared to within
  // a few units in the last place.
  EXPECT_EQ(radians(180.0), 3.141592653589793);
  EXPECT_EQ(radians(0.0), 0.0);
  EXPECT_DOUBLE_EQ(radians(-90.0), -3.141592653589793 / 2);
  EXPECT_DOUBLE_EQ(radians(48.1), 48.1 * 3.141592653589793 / 180);
}

}  // namespace
