/*
 * Imports a folder tree of JPEG files into a photo library. ImportFolder lists the JPEGs
 * recursively in sorted order and reads each one's size, title, caption, keywords and GPS position
 * with Exiv2 through ReadPhotoMetadata. It skips files whose checksum the library already holds,
 * copies the rest under Originals/ at their relative path, records each photo and puts it into an
 * album named after its relative folder. Every problem is collected in the ImportResult and the
 * import goes on with the next file.
 */
#include "host/libraryImporter.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "host/uploadRecords.h"
#include "platform/text/uniString.h"

namespace fs = std::filesystem;

namespace host {
namespace {

// UTF-8 as it stands; IPTC texts written in Latin-1 are converted.
std::string TextFromBytes(const std::string& bytes) {
  // Bytes that decode as UTF-8 are returned unchanged; otherwise each byte is taken as a Latin-1
  // code point, so 0xE9 becomes 0xC3 0xA9.
  std::u16string units;
  if (platform::unicode::DecodeUTF8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &units))
    return bytes;
  std::string utf8;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      utf8.push_back(char(c));
    } else {
      utf8.push_back(char(0xC0 | (c >> 6)));
      utf8.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

// An XMP language alternative is printed as 'lang="x-default" text'.
std::string XmpText(const Exiv2::Xmpdatum& datum) {
  // Text without the "lang=" prefix is kept whole, a prefixed one loses everything up to its first
  // space ('lang="x-default" Sunset' gives "Sunset"), and a prefixed one with no space becomes
  // empty.
  std::string text = datum.toString();
  if (text.rfind("lang=", 0) == 0) {
    size_t space = text.find(' ');
    text = space == std::string::npos ? std::string() : text.substr(space + 1);
  }
  return text;
}

// Degrees, minutes and seconds are three rationals summed: 52/1, 30/1, 36/1 give 52 + 0.5 + 0.01 =
// 52.51. Fewer than three parts or a zero denominator give no value, and a reference starting with
// `negative`, in either case, flips the sign.
std::optional<double> GpsCoordinate(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                                    char negative) {
  auto value = exif.findKey(Exiv2::ExifKey(key));
  if (value == exif.end() || value->count() < 3) return std::nullopt;
  double parts[3];
  for (long i = 0; i < 3; ++i) {
    Exiv2::Rational r = value->toRational(i);
    if (r.second == 0) return std::nullopt;
    parts[i] = double(r.first) / double(r.second);
  }
  double degrees = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
  auto ref = exif.findKey(Exiv2::ExifKey(refKey));
  if (ref != exif.end() && !ref->toString().empty() && std::toupper(ref->toString()[0]) == negative)
    degrees = -degrees;
  return degrees;
}

// Only the extension decides, in any case: "IMG.JPG" and "a.jpeg" count, "a.jpe" does not.
bool IsJpeg(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg";
}

// The relative path with every component that is not valid UTF-8 read as Latin-1 (as IPTC texts
// are), so that each name under Originals/ is valid UTF-8: the plug-in gets paths as text and must
// be able to give them back unchanged.
fs::path UTF8RelativePath(const fs::path& relative) {
  fs::path out;
  // Each component is converted on its own, so valid UTF-8 components stay byte for byte while a
  // Latin-1 neighbour is rewritten.
  for (const fs::path& part : relative) out /= TextFromBytes(part.string());
  return out;
}

// A path below Originals/ that is not taken yet: name.jpg, name-2.jpg, ...
fs::path FreeDestination(const fs::path& wanted) {
  std::error_code ec;
  // When Originals/a/b.jpg is taken, b-2.jpg, b-3.jpg and so on are tried in the same folder; the
  // loop ends only when a free name is found.
  if (!fs::exists(wanted, ec)) return wanted;
  for (int n = 2;; ++n) {
    fs::path candidate = wanted.parent_path() /
                         (wanted.stem().string() + "-" + std::to_string(n) + wanted.extension().string());
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

}  // namespace

bool ReadPhotoMetadata(const std::string& path, PhotoMetadata* metadata, std::string* error) {
  *metadata = PhotoMetadata();
  try {
    // Exiv2 errors, including a file that cannot be opened, land in the catch and become the error
    // text.
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    metadata->width = image->pixelWidth();
    metadata->height = image->pixelHeight();
    const Exiv2::XmpData& xmp = image->xmpData();
    const Exiv2::IptcData& iptc = image->iptcData();
    const Exiv2::ExifData& exif = image->exifData();

    auto xmpTitle = xmp.findKey(Exiv2::XmpKey("Xmp.dc.title"));
    auto iptcTitle = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.ObjectName"));
    // XMP wins over IPTC for title, caption and keywords; IPTC text goes through TextFromBytes
    // because it may be Latin-1.
    if (xmpTitle != xmp.end()) metadata->title = XmpText(*xmpTitle);
    else if (iptcTitle != iptc.end()) metadata->title = TextFromBytes(iptcTitle->toString());

    auto xmpCaption = xmp.findKey(Exiv2::XmpKey("Xmp.dc.description"));
    auto iptcCaption = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
    if (xmpCaption != xmp.end()) metadata->caption = XmpText(*xmpCaption);
    else if (iptcCaption != iptc.end()) metadata->caption = TextFromBytes(iptcCaption->toString());

    auto subject = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject"));
    if (subject != xmp.end()) {
      // XMP keywords are taken as they stand, without the Latin-1 conversion.
      for (long i = 0; i < subject->count(); ++i) metadata->keywords.push_back(subject->toString(i));
    } else {
      // IPTC keywords are a repeated dataset, so every matching entry is collected in file order.
      for (const Exiv2::Iptcdatum& datum : iptc)
        if (datum.key() == "Iptc.Application2.Keywords")
          metadata->keywords.push_back(TextFromBytes(datum.toString()));
    }
    metadata->latitude = GpsCoordinate(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S');
    metadata->longitude = GpsCoordinate(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W');
    // A position is kept only as a pair; a lone latitude or longitude is dropped.
    if (!metadata->latitude || !metadata->longitude) metadata->latitude = metadata->longitude = std::nullopt;
    // The size test comes last: a file whose metadata read fine still fails with no positive size,
    // and ImportFolder then skips it.
    if (metadata->width <= 0 || metadata->height <= 0) {
      *error = "not a readable image";
      return false;
    }
    return true;
  } catch (const Exiv2::AnyError& e) {
    *error = e.what();
    return false;
  }
}

ImportResult ImportFolder(PhotoLibrary& library, const std::string& folder,
                          const std::function<void(const std::string&)>& progress) {
  ImportResult result;
  std::error_code ec;
  // Absolute and normalized so lexically_relative below yields paths such as "trip/day1/a.jpg".
  const fs::path root = fs::absolute(folder, ec).lexically_normal();
  std::vector<fs::path> files;
  // An error while walking ends the listing early; the files found so far are still imported and
  // the error is reported once as skipped.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && IsJpeg(it->path())) files.push_back(it->path());
  }
  if (ec) result.skipped.push_back(root.string() + ": " + ec.message());
  // Sorting fixes the import order, and with it which copy gets a -2 suffix and the order albums
  // are created in.
  std::sort(files.begin(), files.end());

  std::map<std::string, int64_t> albums;
  // Checksums of the library's photos and of those imported in this run; a file whose checksum
  // comes back empty is never taken for a duplicate.
  std::set<std::string> contents = LibraryFileChecksums(library);
  const fs::path originals = fs::path(library.folder()) / "Originals";
  for (const fs::path& file : files) {
    if (progress) progress(file.string());
    PhotoMetadata metadata;
    std::string error;
    if (!ReadPhotoMetadata(file.string(), &metadata, &error)) {
      result.skipped.push_back(file.string() + ": " + error);
      continue;
    }
    const std::string content = FileChecksum(file.string());
    if (!content.empty() && contents.count(content)) {
      result.duplicates.push_back(file.string() + ": the library holds the same photo already");
      continue;
    }
    const fs::path relative = UTF8RelativePath(file.lexically_relative(root));
    const fs::path dest = FreeDestination(originals / relative);
    // Its error is tested in the next condition, so a folder that cannot be made skips the file.
    fs::create_directories(dest.parent_path(), ec);
    // Copy under a temporary name and rename, so a crash never leaves half a photo in the library.
    const fs::path partial = dest.string() + ".partial";
    // The comma expression performs the rename and then tests its error, so a failed rename also
    // counts as failure and the partial file is removed.
    if (ec || !fs::copy_file(file, partial, fs::copy_options::overwrite_existing, ec) ||
        (fs::rename(partial, dest, ec), ec)) {
      result.skipped.push_back(file.string() + ": cannot copy into the library: " + ec.message());
      fs::remove(partial, ec);
      continue;
    }
    NewPhoto photo;
    photo.file = dest.string();
    photo.title = metadata.title;
    photo.comment = metadata.caption;
    photo.keywords = metadata.keywords;
    photo.width = metadata.width;
    photo.height = metadata.height;
    photo.latitude = metadata.latitude;
    photo.longitude = metadata.longitude;
    // AddPhoto gives 0 on failure; the copied file is then removed so Originals/ holds no photo
    // without a record.
    const int64_t key = library.AddPhoto(photo, &error);
    if (key == 0) {
      result.skipped.push_back(file.string() + ": " + error);
      fs::remove(dest, ec);
      continue;
    }
    ++result.imported;
    // Adding the checksum now catches a second copy of the same photo later in this same folder
    // tree.
    if (!content.empty()) contents.insert(content);
    // The album is the photo's relative folder, "trip/day1" for trip/day1/a.jpg, taken before any
    // -2 suffix; a photo at the root joins no album.
    const std::string albumName = relative.parent_path().string();
    if (albumName.empty()) continue;
    auto found = albums.find(albumName);
    if (found == albums.end()) {
      int64_t albumKey = library.AddAlbum(albumName, &error);
      // A failed album is not remembered, so the next photo of that folder tries to create it
      // again.
      if (albumKey == 0) {
        result.skipped.push_back(albumName + ": " + error);
        continue;
      }
      found = albums.emplace(albumName, albumKey).first;
      ++result.albums;
    }
    // A failed album membership is reported, but the photo stays imported and counted.
    if (!library.AddPhotoToAlbum(found->second, key, &error))
      result.skipped.push_back(file.string() + ": " + error);
  }
  return result;
}

}  // namespace host
