// Image properties in place of ImageIO (CGImageSourceCopyPropertiesAtIndex): the metadata of an image
// file's first image as a property dictionary, read with Exiv2.
//
// The dictionary holds "PixelWidth" and "PixelHeight" (integers, when known), and, when the image has
// any EXIF GPS tag, a "{GPS}" dictionary, and, when it has any IPTC dataset, an "{IPTC}" dictionary,
// with the keys below. A tag that is absent is absent from its dictionary. Numbers are integers or
// reals (a GPS coordinate is its degrees, minutes and seconds summed into decimal degrees, without a
// sign); texts are strings (UTF-8 when valid, else Mac OS Roman for EXIF and ISO-8859-1 for IPTC). A tag whose stored type does not fit
// (a text where a number belongs, a rational with denominator 0) is presented as what it is, or left
// out when it is neither number nor text.
//
// Every failure of the image library (no file, not an image, an unreadable or damaged file) is caught
// and reported as "no properties". Exiv2's own warnings are silenced for the whole process.
// Thread safety: calls may be made from any thread.
#pragma once

#include <string>

#include "platform/files/propertyList.h"
#include "platform/system/registry.h"

namespace platform {

// Keys, named as ImageIO names them.
namespace imageprop {
inline constexpr char kPixelWidth[] = "PixelWidth";
inline constexpr char kPixelHeight[] = "PixelHeight";

inline constexpr char kGPSDictionary[] = "{GPS}";
inline constexpr char kGPSLatitude[] = "Latitude";            // number, decimal degrees
inline constexpr char kGPSLatitudeRef[] = "LatitudeRef";      // text, "N" or "S"
inline constexpr char kGPSLongitude[] = "Longitude";          // number, decimal degrees
inline constexpr char kGPSLongitudeRef[] = "LongitudeRef";    // text, "E" or "W"
inline constexpr char kGPSAltitude[] = "Altitude";            // number, metres
inline constexpr char kGPSAltitudeRef[] = "AltitudeRef";      // number, 0 above / 1 below sea level
inline constexpr char kGPSDestDistance[] = "DestDistance";    // number
inline constexpr char kGPSDestDistanceRef[] = "DestDistanceRef";  // text, "K", "M" or "N"
inline constexpr char kGPSSatellites[] = "Satellites";        // text
inline constexpr char kGPSImgDirection[] = "ImgDirection";    // number, degrees
inline constexpr char kGPSImgDirectionRef[] = "ImgDirectionRef";  // text, "T" or "M"

inline constexpr char kIPTCDictionary[] = "{IPTC}";
inline constexpr char kIPTCCity[] = "City";
inline constexpr char kIPTCProvinceState[] = "Province/State";
inline constexpr char kIPTCCountryPrimaryLocationName[] = "Country/PrimaryLocationName";
inline constexpr char kIPTCCaptionAbstract[] = "Caption/Abstract";
}  // namespace imageprop

class ImageProperties {
 public:
  virtual ~ImageProperties() = default;
  // The properties of the first image of the file at `path` into *properties (a dictionary). False,
  // and *properties none, when the file cannot be opened as an image.
  virtual bool CopyPropertiesOfFirstImage(const std::string& path, PropertyValue* properties) = 0;

  static ImageProperties& Default();
};

inline ImageProperties& Images() { return Registry<ImageProperties>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class ImagePropertiesWrapper : public ImageProperties {
 public:
  explicit ImagePropertiesWrapper(ImageProperties* target) : target_(target) {}
  bool CopyPropertiesOfFirstImage(const std::string& path, PropertyValue* properties) override {
    return target_->CopyPropertiesOfFirstImage(path, properties);
  }

 protected:
  ImageProperties* target_;
};

}  // namespace platform
