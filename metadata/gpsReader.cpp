/*
 * Reads a photo file's embedded metadata into a GPSInfoRecord and formats coordinates as text.
 * gpsGetCoordinatesFromFilePath makes a file reference, and gpsGetCoordinatesFromFile turns it
 * back into a path for the image-properties service. It then copies the IPTC texts and reads the
 * GPS dictionary through the conv getters. gpsMakeCoordianteString splits a decimal coordinate and
 * checks the table's format with IsCoordinateFormat before formatting.
 */
#include "metadata/gpsReader.h"

#include <climits>
#include <cmath>
#include <string>

#include "engines/fileEngine.h"
#include "platform/graphics/imageProperties.h"
#include "support/localizedStrings.h"
#include "support/ownedString.h"

namespace ip = platform::imageprop;

namespace {

// A new handle holding a copy of a borrowed string; null for null.
VSTString CopyOf(VSTString s) { return s ? VSTStringGetCopy(s) : nullptr; }

// First character of a reference text, cut to 8 bits; 0 when absent or empty.
char FirstCharacter(VSTString s) {
  // Keeps only the low byte of the first UTF-16 unit, so 'N' (U+004E) stays 'N'.
  if (VSTStringGetLength(s) == 0) return 0;
  return static_cast<char>(static_cast<uint8_t>(VSTStringGetUniChar(s, 0) & 0xFF));
}

// True when the format takes at most a character code and then three doubles, in that order, and
// at least the character code: anything else could read arguments that are not there.
bool IsCoordinateFormat(VSTString format) {
  // Each conversion is read as flags, width, optional precision, then its letter; a length
  // modifier or '*' fails the letter check. kDefaultCoordinateFormat counts four conversions and
  // passes, "%f" fails at once, and "1" fails with zero conversions.
  const VSTIndex n = VSTStringGetLength(format);
  int conversions = 0;
  for (VSTIndex i = 0; i < n; ++i) {
    if (VSTStringGetUniChar(format, i) != u'%') continue;
    if (++i >= n) return false;
    UniChar c = VSTStringGetUniChar(format, i);
    if (c == u'%') continue;
    while (c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0') {
      if (++i >= n) return false;
      c = VSTStringGetUniChar(format, i);
    }
    while (c >= u'0' && c <= u'9') {
      if (++i >= n) return false;
      c = VSTStringGetUniChar(format, i);
    }
    if (c == u'.') {
      if (++i >= n) return false;
      c = VSTStringGetUniChar(format, i);
      while (c >= u'0' && c <= u'9') {
        if (++i >= n) return false;
        c = VSTStringGetUniChar(format, i);
      }
    }
    const std::u16string_view expected =
        conversions == 0 ? std::u16string_view(u"cCdiuoxX") : std::u16string_view(u"fFeEgGaA");
    if (conversions >= 4 || expected.find(char16_t(c)) == std::u16string_view::npos) return false;
    ++conversions;
  }
  return conversions > 0;
}

}  // namespace

double convGetDouble(const platform::PropertyValue* dict, const char* key) {
  if (!dict || !dict->IsDictionary()) return 0.0;
  const platform::PropertyValue* value = dict->Find(key);
  double d = 0.0;
  if (!value || !value->GetDouble(&d)) return 0.0;
  return d;
}

int32_t convGetUInt32(const platform::PropertyValue* dict, const char* key) {
  if (!dict || !dict->IsDictionary()) return 0;
  const platform::PropertyValue* value = dict->Find(key);
  int64_t i = 0;
  if (!value || !value->GetInteger(&i)) return 0;
  // Out-of-range values are clamped rather than wrapped: 5000000000 gives INT32_MAX.
  if (i > INT32_MAX) return INT32_MAX;
  if (i < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(i);
}

VSTString convGetVSTStringRef(const platform::PropertyValue* dict, const char* key) {
  if (!dict || !dict->IsDictionary()) return nullptr;
  const platform::PropertyValue* value = dict->Find(key);
  return value ? value->AsString() : nullptr;
}

OSStatus gpsGetCoordinatesFromFilePath(VSTString path, GPSInfoRecord* record) {
  FSRef ref;
  OSStatus status = feMakeFSRefFromPath(path, &ref);
  if (status != 0) return status;
  return gpsGetCoordinatesFromFile(&ref, record);
}

OSStatus gpsGetCoordinatesFromFile(const FSRef* ref, GPSInfoRecord* record) {
  constexpr OSStatus kNoPosition = -1;
  if (!ref || !record) return kNoPosition;
  std::string path;
  // Any failure before the properties are read returns -1 without touching the record.
  if (platform::Files().FSRefMakePath(*ref, &path) != macerr::noErr) return kNoPosition;
  platform::PropertyValue properties;
  if (!platform::Images().CopyPropertiesOfFirstImage(path, &properties)) return kNoPosition;

  if (const platform::PropertyValue* iptc = properties.Find(ip::kIPTCDictionary);
      iptc && iptc->IsDictionary()) {
    // Each string is copied because convGetVSTStringRef lends strings owned by properties, which
    // is destroyed when this function returns.
    if (VSTString s = convGetVSTStringRef(iptc, ip::kIPTCCity)) record->city = CopyOf(s);
    if (VSTString s = convGetVSTStringRef(iptc, ip::kIPTCProvinceState)) {
      record->provinceState = CopyOf(s);
    }
    if (VSTString s = convGetVSTStringRef(iptc, ip::kIPTCCountryPrimaryLocationName)) {
      record->country = CopyOf(s);
    }
    if (VSTString s = convGetVSTStringRef(iptc, ip::kIPTCCaptionAbstract)) record->caption = CopyOf(s);
  }

  const platform::PropertyValue* gps = properties.Find(ip::kGPSDictionary);
  if (!gps || !gps->IsDictionary()) return kNoPosition;

  record->latitude = convGetDouble(gps, ip::kGPSLatitude);
  record->latitudeRef = FirstCharacter(convGetVSTStringRef(gps, ip::kGPSLatitudeRef));
  record->longitude = convGetDouble(gps, ip::kGPSLongitude);
  record->longitudeRef = FirstCharacter(convGetVSTStringRef(gps, ip::kGPSLongitudeRef));
  record->altitude = convGetDouble(gps, ip::kGPSAltitude);

  // A position on the equator or the prime meridian counts as none.
  const OSStatus result = (record->latitude == 0.0 || record->longitude == 0.0) ? kNoPosition : 0;

  // For any other unit, or none, destDistance is not written and keeps the caller's value.
  const double distance = convGetDouble(gps, ip::kGPSDestDistance);
  VSTString unit = convGetVSTStringRef(gps, ip::kGPSDestDistanceRef);
  if (unit && VSTStringCompare(unit, VSTSTR("K"), false) == 0) {
    record->destDistance = distance * kDestDistanceFactorK;
  } else if (unit && VSTStringCompare(unit, VSTSTR("M"), false) == 0) {
    record->destDistance = distance * kDestDistanceFactorM;
  } else if (unit && VSTStringCompare(unit, VSTSTR("N"), false) == 0) {
    record->destDistance = distance * kDestDistanceFactorN;
  }

  VSTString satellites = convGetVSTStringRef(gps, ip::kGPSSatellites);
  // The number starts after the five characters of "tilt:", so "tilt:12.5" gives 12.5.
  if (VSTStringBeginsWithCString(satellites, "tilt:", false)) {
    const OwnedString number(
        VSTStringCreateWithSubstring(satellites, 5, VSTStringGetLength(satellites) - 5));
    record->tilt = VSTStringGetDoubleValue(number);
  }

  // Like the fields above, this is written even when result is -1, as long as the GPS block
  // exists.
  record->imageDirection = convGetDouble(gps, ip::kGPSImgDirection) - 360.0;
  return result;
}

void gpsReleaseInfoRecord(GPSInfoRecord* record) {
  if (!record) return;
  VSTStringRelease(&record->city);
  VSTStringRelease(&record->provinceState);
  VSTStringRelease(&record->country);
  VSTStringRelease(&record->caption);
}

VSTString gpsMakeCoordianteString(double value, char hemisphere) {
  double degrees = 0, minutes = 0, tenths = 0;
  // Example: 12.5625 splits into 12 degrees and 33.75 minutes, so 33 minutes; then 0.75 * 600 =
  // 450 tenths, or 45.0 seconds.
  const double minuteFraction = std::modf(std::modf(value, &degrees) * 60.0, &minutes);
  std::modf(minuteFraction * 600.0, &tenths);
  const double seconds = tenths / 10.0;

  // The table's format is used only when it takes the four arguments passed below; otherwise the
  // built-in UTF-16 format replaces it.
  OwnedString format(iuGetIndCMMCFString(1));
  if (!IsCoordinateFormat(format)) {
    format.reset(VSTStringFromUTF16(reinterpret_cast<const UniChar*>(kDefaultCoordinateFormat),
                                    VSTIndex(std::char_traits<char16_t>::length(kDefaultCoordinateFormat))));
  }
  return VSTStringCreateWithFormat(format, static_cast<int>(hemisphere), degrees, minutes, seconds);
}

double radians(double degrees) { return degrees * 3.141592653589793 / 180.0; }
