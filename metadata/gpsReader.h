// gpsReader: the geographic position and a few descriptive texts that a photo file carries in its
// embedded metadata (the EXIF GPS block and the IPTC block, read through platform/graphics/imageProperties.h),
// value getters for property dictionaries, a coordinate text formatter and a degrees-to-radians
// conversion.
//
// Threads: no state; each call works only on its own record.
#pragma once

#include <cstdint>

#include "platform/files/fileManager.h"
#include "platform/files/propertyList.h"
#include "support/stringEngine.h"

// One file's position and texts. The caller zeroes it (`GPSInfoRecord r{};`) before each read; the
// reader writes the four strings without releasing what they held, so a record is released with
// gpsReleaseInfoRecord before it is filled again. The strings are owned by the record.
struct GPSInfoRecord {
  double latitude = 0;        // decimal degrees as stored, no sign applied
  double longitude = 0;       // decimal degrees as stored, no sign applied
  char latitudeRef = 0;       // 'N' or 'S' (first character of the reference); 0 when absent
  char longitudeRef = 0;      // 'E' or 'W'; 0 when absent
  double altitude = 0;        // as stored; the sea level reference is not applied
  double destDistance = 0;    // destination distance scaled by its unit; 0 for an unknown unit
  double imageDirection = 0;  // direction minus 360.0 (-360.0 when the GPS block has none)
  double tilt = 0;            // from a "tilt:<number>" satellites text; else 0
  VSTString city = nullptr;           // IPTC city
  VSTString provinceState = nullptr;  // IPTC province or state
  VSTString country = nullptr;        // IPTC country (primary location name)
  VSTString caption = nullptr;        // IPTC caption (abstract)
};

// Factors applied to the destination distance by its unit letter (compared ignoring case).
inline constexpr double kDestDistanceFactorK = 1000.0;       // kilometres: metres
inline constexpr double kDestDistanceFactorM = 621.3711922;  // "M"
inline constexpr double kDestDistanceFactorN = 5399.568;     // "N"

// Makes a file reference from the POSIX path and reads that file. Returns the file engine's status
// when the reference cannot be made (-43 for a missing file, -108 out of memory), else as
// gpsGetCoordinatesFromFile.
OSStatus gpsGetCoordinatesFromFilePath(VSTString path, GPSInfoRecord* record);
// Fills the record as far as the file's metadata goes. 0 when a position was found; -1 when the file
// has no readable image properties, no GPS block, or a latitude or longitude of exactly 0.0 or none.
// The IPTC strings are filled whenever the file has them, also when the result is -1.
OSStatus gpsGetCoordinatesFromFile(const FSRef* ref, GPSInfoRecord* record);
// Releases the four strings (when present) and sets them to null; the numbers stay as they are.
void gpsReleaseInfoRecord(GPSInfoRecord* record);

// A coordinate as text (new string owned by the caller): degrees, whole minutes and seconds cut (not
// rounded) to tenths, with the hemisphere letter, in the format of string 1 of the main application's
// table (arguments: the letter as a character code, then degrees, minutes and seconds as doubles). A
// format that does not take exactly such arguments (including the bare key "1" of a missing entry) is
// replaced by kDefaultCoordinateFormat.
VSTString gpsMakeCoordianteString(double value, char hemisphere);
inline constexpr char16_t kDefaultCoordinateFormat[] = u"%c %.0f\u00B0 %.0f' %.1f\"";

// Degrees to radians: degrees * 3.141592653589793 / 180.
double radians(double degrees);

// Dictionary getters: the dictionary may be null or a value of another type; the key is UTF-8.
// A number as a double; 0.0 when absent or not a number.
double convGetDouble(const platform::PropertyValue* dict, const char* key);
// A number read as a signed 32-bit integer (reals truncated, out of range clamped); 0 when absent or
// not a number.
int32_t convGetUInt32(const platform::PropertyValue* dict, const char* key);
// A string, borrowed from the dictionary (valid while the dictionary holds it); null when absent or
// not a string.
VSTString convGetVSTStringRef(const platform::PropertyValue* dict, const char* key);
