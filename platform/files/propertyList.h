// Property lists in place of Core Foundation's: a small value model (dictionary, array, string, integer,
// real, boolean, date, data), reading XML or binary property list files and bytes (libplist), and
// writing a dictionary as an XML property list file atomically.
//
// Strings are held as reference-counted UniString objects, so that code above can hand them out as
// string handles without copying (a dictionary getter borrows, a Copy function retains). Dictionary
// keys are UTF-8.
//
// Reading never trusts its input: a file that is not a property list, is larger than
// kMaxPropertyListBytes or nests deeper than kMaxPropertyListDepth is kCorrupt, and nothing of it is
// returned. So is a binary list with a dictionary key holding a NUL byte, with a cycle, or whose
// shared objects would expand to more than 8 nodes per byte of the list (plus 65536): it is refused
// before it is expanded. Writing first serialises, then writes a temporary file in the target's folder, syncs it and
// renames it over the target, so the target is either the old file or the complete new one.
//
// Thread safety: PropertyValue is a plain value (copies share their immutable strings); the file
// operations keep no state and may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/macErrors.h"
#include "platform/system/registry.h"
#include "platform/text/uniString.h"

namespace platform {

class PropertyValue;
using PropertyDictionary = std::map<std::string, PropertyValue, std::less<>>;
using PropertyArray = std::vector<PropertyValue>;

class PropertyValue {
 public:
  enum class Type { kNone, kDictionary, kArray, kString, kInteger, kReal, kBoolean, kDate, kData };

  PropertyValue() = default;  // kNone: no value
  PropertyValue(const PropertyValue& other);
  PropertyValue(PropertyValue&& other) noexcept;
  PropertyValue& operator=(const PropertyValue& other);
  PropertyValue& operator=(PropertyValue&& other) noexcept;
  ~PropertyValue();

  static PropertyValue Dictionary(PropertyDictionary entries = {});
  static PropertyValue Array(PropertyArray items = {});
  // Decodes UTF-8; bytes that are not valid UTF-8 are taken as Mac OS Roman.
  static PropertyValue String(std::string_view utf8);
  static PropertyValue String(std::u16string_view units);
  // Shares `text` (retains it). Null gives an empty string.
  static PropertyValue String(UniString* text);
  static PropertyValue Integer(int64_t value);
  static PropertyValue Real(double value);
  static PropertyValue Boolean(bool value);
  // Seconds since 1 January 2001 00:00:00 UTC (the Core Foundation reference date).
  static PropertyValue Date(double secondsSince2001);
  static PropertyValue Data(std::vector<uint8_t> bytes);

  Type type() const { return type_; }
  bool IsNone() const { return type_ == Type::kNone; }
  bool IsDictionary() const { return type_ == Type::kDictionary; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsString() const { return type_ == Type::kString; }
  // Integers and reals are numbers.
  bool IsNumber() const { return type_ == Type::kInteger || type_ == Type::kReal; }

  // Null when the value is of another type.
  const PropertyDictionary* AsDictionary() const;
  PropertyDictionary* AsDictionary();
  const PropertyArray* AsArray() const;
  PropertyArray* AsArray();
  // The string object, borrowed (valid while this value holds it); null when not a string.
  UniString* AsString() const { return type_ == Type::kString ? string_ : nullptr; }
  // UTF-8 form of a string (unpaired surrogates become U+FFFD); "" when not a string.
  std::string StringUTF8() const;
  // Numbers: an integer as double, a real as is; false (and *value untouched) for other types.
  bool GetDouble(double* value) const;
  // Numbers: a real is truncated toward zero (saturating); false for other types.
  bool GetInteger(int64_t* value) const;
  bool GetBoolean(bool* value) const;
  bool GetDate(double* secondsSince2001) const;
  const std::vector<uint8_t>* AsData() const { return type_ == Type::kData ? &data_ : nullptr; }

  // Dictionary entry by key; null when absent or when this is no dictionary.
  const PropertyValue* Find(std::string_view key) const;
  // Sets a dictionary entry (replacing any); false when this is no dictionary.
  bool Set(std::string key, PropertyValue value);
  // Removes a dictionary entry; false when absent or when this is no dictionary.
  bool Remove(std::string_view key);

  // Deep equality (strings compared code unit by code unit, reals exactly).
  bool operator==(const PropertyValue& other) const;

 private:
  void Reset();
  void CopyFrom(const PropertyValue& other);
  void MoveFrom(PropertyValue&& other) noexcept;

  Type type_ = Type::kNone;
  bool boolean_ = false;
  int64_t integer_ = 0;
  double real_ = 0;        // real or date
  UniString* string_ = nullptr;  // retained
  std::vector<uint8_t> data_;
  PropertyDictionary dictionary_;
  PropertyArray array_;
};

// Result of reading a property list.
enum class PlistStatus {
  kOK,             // read; the out value holds the root
  kMissing,        // no file at the path
  kUnreadable,     // the file exists but cannot be read (permissions, a folder, I/O error)
  kCorrupt,        // not a property list (or too large, or nested too deeply)
  kNotDictionary,  // a valid property list whose root is not a dictionary (dictionary reads only)
};
const char* PlistStatusName(PlistStatus status);

constexpr size_t kMaxPropertyListBytes = 64u << 20;  // larger files are refused as kCorrupt
constexpr int kMaxPropertyListDepth = 512;          // deeper nesting is refused as kCorrupt

// Parses XML or binary property list bytes into *out (kOK or kCorrupt; *out is set to none on failure).
PlistStatus ParsePropertyList(const void* bytes, size_t count, PropertyValue* out);
// Serialises a value as an XML property list (UTF-8). False for a kNone value anywhere in it.
bool MakeXMLPropertyList(const PropertyValue& value, std::string* xml);

// Property list files, swappable for tests.
class PropertyListFiles {
 public:
  virtual ~PropertyListFiles() = default;
  // Reads the file at `path` into *out (any root type). *fileError (optional) receives the file
  // system's code for kMissing and kUnreadable, else 0.
  virtual PlistStatus ReadFile(const std::string& path, PropertyValue* out, OSErr* fileError) = 0;
  // Writes `dictionary` (must be a dictionary: paramErr otherwise) as an XML property list to `path`
  // atomically. The folder must exist. A new file gets `newFileMode`; a replaced file keeps its mode.
  // Returns 0 or the file system's code; on failure the old file (if any) is untouched and no
  // temporary file is left behind.
  virtual OSErr WriteDictionaryFile(const std::string& path, const PropertyValue& dictionary,
                                    mode_t newFileMode) = 0;

  static PropertyListFiles& Default();
};

inline PropertyListFiles& PropertyLists() { return Registry<PropertyListFiles>::Get(); }

// Forwards every call to another implementation; a test double overrides just the calls it needs.
class PropertyListFilesWrapper : public PropertyListFiles {
 public:
  explicit PropertyListFilesWrapper(PropertyListFiles* target) : target_(target) {}
  PlistStatus ReadFile(const std::string& path, PropertyValue* out, OSErr* fileError) override {
    return target_->ReadFile(path, out, fileError);
  }
  OSErr WriteDictionaryFile(const std::string& path, const PropertyValue& dictionary,
                            mode_t newFileMode) override {
    return target_->WriteDictionaryFile(path, dictionary, newFileMode);
  }

 protected:
  PropertyListFiles* target_;
};

// Reads a property list file whose root must be a dictionary (kNotDictionary otherwise; *out is then
// none). Goes through PropertyLists().
PlistStatus ReadDictionaryFile(const std::string& path, PropertyValue* out, OSErr* fileError = nullptr);

}  // namespace platform
