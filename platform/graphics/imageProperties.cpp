/*
 * Reads an image file's metadata with Exiv2 and turns it into a property dictionary: pixel width
 * and height, a GPS sub-dictionary when any EXIF tag is in the GPSInfo group, and an IPTC
 * sub-dictionary when any IPTC dataset exists. ReadProperties opens and parses the file, then
 * hands each tag to a Put helper, which looks it up, converts it with NumberAt or TextOf and sets
 * the output key only when the conversion succeeds. Exiv2ImageProperties turns every exception
 * into an empty result, and Default hands out one instance for the process.
 */
#include "platform/graphics/imageProperties.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>

// Exiv2 0.27 still hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace platform {
namespace {

namespace ip = imageprop;

// A number from component `i` of a value, when the value is numeric and the component usable.
std::optional<double> NumberAt(const Exiv2::Value& value, long i) {
  // An index outside the value's components yields nothing, so callers can ask for component 0 of
  // an empty value without a check.
  if (i < 0 || i >= value.count()) return std::nullopt;
  switch (value.typeId()) {
    // Rationals are divided out, for example 4610/100 gives 46.1; a zero denominator yields
    // nothing instead of an infinity.
    case Exiv2::unsignedRational: {
      auto* v = dynamic_cast<const Exiv2::URationalValue*>(&value);
      if (!v || static_cast<size_t>(i) >= v->value_.size()) return std::nullopt;
      const Exiv2::URational& r = v->value_[static_cast<size_t>(i)];
      if (r.second == 0) return std::nullopt;
      return static_cast<double>(r.first) / static_cast<double>(r.second);
    }
    case Exiv2::signedRational: {
      auto* v = dynamic_cast<const Exiv2::RationalValue*>(&value);
      if (!v || static_cast<size_t>(i) >= v->value_.size()) return std::nullopt;
      const Exiv2::Rational& r = v->value_[static_cast<size_t>(i)];
      if (r.second == 0) return std::nullopt;
      return static_cast<double>(r.first) / static_cast<double>(r.second);
    }
    // Every integer type goes through toLong, so a short 1 and a long 1 both become 1.0.
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
      return static_cast<double>(value.toLong(i));
    case Exiv2::tiffFloat:
      return static_cast<double>(value.toFloat(i));
    // Doubles are read straight from the stored vector; the cast fails only if the value object is
    // not the expected class.
    case Exiv2::tiffDouble: {
      auto* v = dynamic_cast<const Exiv2::DoubleValue*>(&value);
      if (!v || static_cast<size_t>(i) >= v->value_.size()) return std::nullopt;
      return v->value_[static_cast<size_t>(i)];
    }
    default:
      return std::nullopt;
  }
}

bool IsText(const Exiv2::Value& value) {
  return value.typeId() == Exiv2::asciiString || value.typeId() == Exiv2::string;
}

// The text of a value, up to a terminating NUL.
std::string TextOf(const Exiv2::Value& value) {
  std::string text = value.toString();
  // Text tags often keep their terminating NUL, for example "N\0"; cutting there gives "N".
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The bound keeps the later cast to int64_t exact, since doubles below about 9.007e15 hold every
// integer exactly.
bool IsInteger(double d) { return std::floor(d) == d && std::fabs(d) < 9.0e15; }

// A one-number tag: its first component, or its text when it is stored as text.
void PutNumber(const Exiv2::ExifData& exif, const char* exifKey, const char* key,
               PropertyValue* dict) {
  auto it = exif.findKey(Exiv2::ExifKey(exifKey));
  if (it == exif.end()) return;
  const Exiv2::Value& value = it->value();
  if (IsText(value)) {
    dict->Set(key, PropertyValue::String(TextOf(value)));
  } else if (std::optional<double> d = NumberAt(value, 0)) {
    // Rationals and floats stay reals even when whole, so an altitude stored as 100/1 becomes Real
    // 100.0, while a short 1 becomes Integer 1.
    bool integral = value.typeId() != Exiv2::unsignedRational &&
                    value.typeId() != Exiv2::signedRational && value.typeId() != Exiv2::tiffFloat &&
                    value.typeId() != Exiv2::tiffDouble && IsInteger(*d);
    dict->Set(key, integral ? PropertyValue::Integer(static_cast<int64_t>(*d))
                            : PropertyValue::Real(*d));
  }
}

// Degrees, minutes and seconds (as many as are stored, at most three) summed into degrees.
void PutCoordinate(const Exiv2::ExifData& exif, const char* exifKey, const char* key,
                   PropertyValue* dict) {
  auto it = exif.findKey(Exiv2::ExifKey(exifKey));
  if (it == exif.end()) return;
  const Exiv2::Value& value = it->value();
  if (IsText(value)) {
    dict->Set(key, PropertyValue::String(TextOf(value)));
    return;
  }
  // Worked example: 40/1, 26/1, 4610/100 sum to 40 + 26/60 + 46.1/3600, about 40.446139 degrees.
  const double scale[3] = {1.0, 60.0, 3600.0};
  double degrees = 0;
  // A value with one or two components sums only what is there; a value with none sets nothing.
  long parts = std::min<long>(value.count(), 3);
  if (parts <= 0) return;
  for (long i = 0; i < parts; ++i) {
    std::optional<double> d = NumberAt(value, i);
    // One unusable component drops the whole coordinate rather than leaving a partial sum.
    if (!d) return;
    degrees += *d / scale[i];
  }
  dict->Set(key, PropertyValue::Real(degrees));
}

void PutText(const Exiv2::ExifData& exif, const char* exifKey, const char* key,
             PropertyValue* dict) {
  auto it = exif.findKey(Exiv2::ExifKey(exifKey));
  if (it == exif.end()) return;
  const Exiv2::Value& value = it->value();
  if (IsText(value)) {
    dict->Set(key, PropertyValue::String(TextOf(value)));
  } else if (std::optional<double> d = NumberAt(value, 0)) {
    dict->Set(key, PropertyValue::Real(*d));
  }
}

// IPTC texts are UTF-8 when valid as such, else ISO-8859-1 (what writers use without declaring a
// character set).
PropertyValue IptcString(const std::string& bytes) {
  std::u16string units;
  // When the bytes are not valid UTF-8, each byte becomes the code unit of the same value, which
  // is the ISO-8859-1 mapping; byte 0xE9 becomes U+00E9.
  if (!unicode::DecodeUTF8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &units)) {
    units.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) units[i] = static_cast<unsigned char>(bytes[i]);
  }
  return PropertyValue::String(std::u16string_view(units));
}

void PutIptcText(const Exiv2::IptcData& iptc, const char* iptcKey, const char* key,
                 PropertyValue* dict) {
  auto it = iptc.findKey(Exiv2::IptcKey(iptcKey));
  if (it == iptc.end()) return;
  const Exiv2::Value& value = it->value();
  // Only Exiv2's string type counts as IPTC text here; other types go through NumberAt or are left
  // out.
  if (value.typeId() == Exiv2::string) {
    dict->Set(key, IptcString(TextOf(value)));
  } else if (std::optional<double> d = NumberAt(value, 0)) {
    dict->Set(key, PropertyValue::Real(*d));
  }
}

PropertyValue ReadProperties(const std::string& path) {
  Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path));
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
  // A null image means Exiv2 did not recognise the format; throwing lets
  // CopyPropertiesOfFirstImage report failure on the same path as every other error.
  if (!image.get()) throw Exiv2::Error(Exiv2::kerFileContainsUnknownImageType);
  // Pixel sizes and the EXIF and IPTC data are filled in only by readMetadata, so it must run
  // before any of them is read.
  image->readMetadata();

  PropertyValue properties = PropertyValue::Dictionary();
  // A size of 0 means Exiv2 could not tell it, and the key is then left out.
  if (image->pixelWidth() > 0) {
    properties.Set(ip::kPixelWidth, PropertyValue::Integer(image->pixelWidth()));
  }
  if (image->pixelHeight() > 0) {
    properties.Set(ip::kPixelHeight, PropertyValue::Integer(image->pixelHeight()));
  }

  const Exiv2::ExifData& exif = image->exifData();
  bool hasGPS = false;
  // The scan stops at the first GPSInfo tag; the sub-dictionary is created even if none of the
  // tags below is present.
  for (const Exiv2::Exifdatum& datum : exif) {
    if (datum.groupName() == "GPSInfo") {
      hasGPS = true;
      break;
    }
  }
  if (hasGPS) {
    PropertyValue gps = PropertyValue::Dictionary();
    PutCoordinate(exif, "Exif.GPSInfo.GPSLatitude", ip::kGPSLatitude, &gps);
    PutText(exif, "Exif.GPSInfo.GPSLatitudeRef", ip::kGPSLatitudeRef, &gps);
    PutCoordinate(exif, "Exif.GPSInfo.GPSLongitude", ip::kGPSLongitude, &gps);
    PutText(exif, "Exif.GPSInfo.GPSLongitudeRef", ip::kGPSLongitudeRef, &gps);
    PutNumber(exif, "Exif.GPSInfo.GPSAltitude", ip::kGPSAltitude, &gps);
    PutNumber(exif, "Exif.GPSInfo.GPSAltitudeRef", ip::kGPSAltitudeRef, &gps);
    PutNumber(exif, "Exif.GPSInfo.GPSDestDistance", ip::kGPSDestDistance, &gps);
    PutText(exif, "Exif.GPSInfo.GPSDestDistanceRef", ip::kGPSDestDistanceRef, &gps);
    PutText(exif, "Exif.GPSInfo.GPSSatellites", ip::kGPSSatellites, &gps);
    PutNumber(exif, "Exif.GPSInfo.GPSImgDirection", ip::kGPSImgDirection, &gps);
    PutText(exif, "Exif.GPSInfo.GPSImgDirectionRef", ip::kGPSImgDirectionRef, &gps);
    properties.Set(ip::kGPSDictionary, std::move(gps));
  }

  const Exiv2::IptcData& iptc = image->iptcData();
  // Any IPTC dataset creates the dictionary, so it can be empty when none of the four datasets
  // below is present.
  if (!iptc.empty()) {
    PropertyValue dict = PropertyValue::Dictionary();
    PutIptcText(iptc, "Iptc.Application2.City", ip::kIPTCCity, &dict);
    PutIptcText(iptc, "Iptc.Application2.ProvinceState", ip::kIPTCProvinceState, &dict);
    PutIptcText(iptc, "Iptc.Application2.CountryName", ip::kIPTCCountryPrimaryLocationName, &dict);
    PutIptcText(iptc, "Iptc.Application2.Caption", ip::kIPTCCaptionAbstract, &dict);
    properties.Set(ip::kIPTCDictionary, std::move(dict));
  }
  return properties;
}

class Exiv2ImageProperties : public ImageProperties {
 public:
  // Runs once, when Default first constructs its static instance, before any metadata is read
  // through it.
  Exiv2ImageProperties() {
    // Exiv2's XMP parser must be set up once before threads use it; its warnings go nowhere.
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  }

  bool CopyPropertiesOfFirstImage(const std::string& path, PropertyValue* properties) override {
    *properties = PropertyValue();
    if (path.empty()) return false;
    try {
      *properties = ReadProperties(path);
      return true;
    } catch (const std::exception&) {
    } catch (...) {
    }
    *properties = PropertyValue();
    return false;
  }
};

}  // namespace

// A function-local static, so construction happens once, on the first call, even with several
// threads calling.
ImageProperties& ImageProperties::Default() {
  static Exiv2ImageProperties images;
  return images;
}

}  // namespace platform

#pragma GCC diagnostic pop
