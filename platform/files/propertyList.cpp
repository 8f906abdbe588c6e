/*
 * Implements the property list value and its reading and writing. PropertyValue keeps each kind in
 * its own field, chosen by type_, and shares strings through retain and release. Parsing turns
 * bytes into a libplist tree and then, through FromNode, into a PropertyValue. Binary input is
 * first checked by BinaryListIsReasonable and, once parsed, by HasKeyWithNul. Writing runs the
 * other way, through ToNode and then libplist's XML, and PosixPropertyListFiles puts the text in
 * place through a temporary file and a rename. ReadDictionaryFile reaches files through
 * PropertyLists() rather than through a fixed implementation.
 */
#include "platform/files/propertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// ---- PropertyValue -----------------------------------------------------------------------------------

PropertyValue::PropertyValue(const PropertyValue& other) { CopyFrom(other); }

PropertyValue::PropertyValue(PropertyValue&& other) noexcept { MoveFrom(std::move(other)); }

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
  if (this != &other) {
    PropertyValue copy(other);  // copy first: `other` may live inside *this
    Reset();
    // Reset releases this value's string and clears its containers, which would destroy `other` if
    // it were a child, as in v = (*v.AsArray())[0]. The copy already holds everything needed.
    MoveFrom(std::move(copy));
  }
  return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept {
  if (this != &other) {
    PropertyValue taken(std::move(other));  // `other` may live inside *this
    Reset();
    MoveFrom(std::move(taken));
  }
  return *this;
}

PropertyValue::~PropertyValue() { Reset(); }

// Returns to kNone and releases the held string, putting every field back to its default so that a
// later CopyFrom or MoveFrom starts clean.
void PropertyValue::Reset() {
  if (string_) string_->Release();
  string_ = nullptr;
  type_ = Type::kNone;
  boolean_ = false;
  integer_ = 0;
  real_ = 0;
  data_.clear();
  dictionary_.clear();
  array_.clear();
}

// Assumes *this holds nothing, as after construction or Reset. The string object is shared and
// retained once more, and the containers are copied deeply.
void PropertyValue::CopyFrom(const PropertyValue& other) {
  type_ = other.type_;
  boolean_ = other.boolean_;
  integer_ = other.integer_;
  real_ = other.real_;
  string_ = other.string_;
  if (string_) string_->Retain();
  data_ = other.data_;
  dictionary_ = other.dictionary_;
  array_ = other.array_;
}

// Takes the string without a retain and nulls it in `other`, so only one value ever releases it.
// `other` is left as kNone with moved-from containers.
void PropertyValue::MoveFrom(PropertyValue&& other) noexcept {
  type_ = other.type_;
  boolean_ = other.boolean_;
  integer_ = other.integer_;
  real_ = other.real_;
  string_ = other.string_;
  other.string_ = nullptr;
  data_ = std::move(other.data_);
  dictionary_ = std::move(other.dictionary_);
  array_ = std::move(other.array_);
  other.type_ = Type::kNone;
}

PropertyValue PropertyValue::Dictionary(PropertyDictionary entries) {
  PropertyValue v;
  v.type_ = Type::kDictionary;
  v.dictionary_ = std::move(entries);
  return v;
}

PropertyValue PropertyValue::Array(PropertyArray items) {
  PropertyValue v;
  v.type_ = Type::kArray;
  v.array_ = std::move(items);
  return v;
}

PropertyValue PropertyValue::String(std::string_view utf8) {
  std::u16string units;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // On failure, units is cleared so the Mac OS Roman result does not follow whatever the failed
  // decode left there.
  if (!unicode::DecodeUTF8(bytes, utf8.size(), &units)) {
    units.clear();
    unicode::DecodeMacRoman(bytes, utf8.size(), &units);
  }
  return String(std::u16string_view(units));
}

PropertyValue PropertyValue::String(std::u16string_view units) {
  PropertyValue v;
  v.type_ = Type::kString;
  v.string_ = UniString::Create(units, false);
  // A null from Create becomes std::bad_alloc, so every kString value holds a non-null object,
  // which operator== relies on.
  if (!v.string_) throw std::bad_alloc();
  return v;
}

PropertyValue PropertyValue::String(UniString* text) {
  if (!text) return String(std::u16string_view());
  PropertyValue v;
  v.type_ = Type::kString;
  text->Retain();
  v.string_ = text;
  return v;
}

PropertyValue PropertyValue::Integer(int64_t value) {
  PropertyValue v;
  v.type_ = Type::kInteger;
  v.integer_ = value;
  return v;
}

PropertyValue PropertyValue::Real(double value) {
  PropertyValue v;
  v.type_ = Type::kReal;
  v.real_ = value;
  return v;
}

PropertyValue PropertyValue::Boolean(bool value) {
  PropertyValue v;
  v.type_ = Type::kBoolean;
  v.boolean_ = value;
  return v;
}

PropertyValue PropertyValue::Date(double secondsSince2001) {
  PropertyValue v;
  v.type_ = Type::kDate;
  v.real_ = secondsSince2001;
  return v;
}

PropertyValue PropertyValue::Data(std::vector<uint8_t> bytes) {
  PropertyValue v;
  v.type_ = Type::kData;
  v.data_ = std::move(bytes);
  return v;
}

const PropertyDictionary* PropertyValue::AsDictionary() const {
  return type_ == Type::kDictionary ? &dictionary_ : nullptr;
}
PropertyDictionary* PropertyValue::AsDictionary() {
  return type_ == Type::kDictionary ? &dictionary_ : nullptr;
}
const PropertyArray* PropertyValue::AsArray() const {
  return type_ == Type::kArray ? &array_ : nullptr;
}
PropertyArray* PropertyValue::AsArray() { return type_ == Type::kArray ? &array_ : nullptr; }

std::string PropertyValue::StringUTF8() const {
  if (type_ != Type::kString || !string_) return std::string();
  std::string out;
  if (unicode::EncodeUTF8(string_->View(), &out)) return out;
  // Unpaired surrogates: replace them one by one.
  std::u16string fixed(string_->View());
  for (size_t i = 0; i < fixed.size(); ++i) {
    char16_t c = fixed[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    // A high surrogate followed by a low one is a valid pair, and both are kept by stepping past
    // the low one. Any other surrogate becomes U+FFFD. For example, D83D DE00 stays as it is,
    // while A D800 B becomes A FFFD B.
    if (high && i + 1 < fixed.size() && fixed[i + 1] >= 0xDC00 && fixed[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      fixed[i] = 0xFFFD;
    }
  }
  out.clear();
  unicode::EncodeUTF8(fixed, &out);
  return out;
}

bool PropertyValue::GetDouble(double* value) const {
  if (type_ == Type::kInteger) {
    *value = static_cast<double>(integer_);
  } else if (type_ == Type::kReal) {
    *value = real_;
  } else {
    return false;
  }
  return true;
}

bool PropertyValue::GetInteger(int64_t* value) const {
  if (type_ == Type::kInteger) {
    *value = integer_;
  } else if (type_ == Type::kReal) {
    // 9223372036854775807.0 rounds to 2^63 as a double, so >= catches every real too large for
    // int64. Examples: 1e19 gives the maximum, -2.7 gives -2 and NaN gives 0.
    if (std::isnan(real_)) {
      *value = 0;
    } else if (real_ >= 9223372036854775807.0) {
      *value = std::numeric_limits<int64_t>::max();
    } else if (real_ <= -9223372036854775808.0) {
      *value = std::numeric_limits<int64_t>::min();
    } else {
      *value = static_cast<int64_t>(real_);
    }
  } else {
    return false;
  }
  return true;
}

bool PropertyValue::GetBoolean(bool* value) const {
  if (type_ != Type::kBoolean) return false;
  *value = boolean_;
  return true;
}

bool PropertyValue::GetDate(double* secondsSince2001) const {
  if (type_ != Type::kDate) return false;
  *secondsSince2001 = real_;
  return true;
}

const PropertyValue* PropertyValue::Find(std::string_view key) const {
  if (type_ != Type::kDictionary) return nullptr;
  // The std::less<> comparator lets a string_view be looked up without building a std::string.
  auto it = dictionary_.find(key);
  return it == dictionary_.end() ? nullptr : &it->second;
}

bool PropertyValue::Set(std::string key, PropertyValue value) {
  if (type_ != Type::kDictionary) return false;
  dictionary_.insert_or_assign(std::move(key), std::move(value));
  return true;
}

bool PropertyValue::Remove(std::string_view key) {
  if (type_ != Type::kDictionary) return false;
  auto it = dictionary_.find(key);
  if (it == dictionary_.end()) return false;
  dictionary_.erase(it);
  return true;
}

bool PropertyValue::operator==(const PropertyValue& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::kNone: return true;
    case Type::kDictionary: return dictionary_ == other.dictionary_;
    case Type::kArray: return array_ == other.array_;
    // string_ is never null for kString, since every String factory ensures it.
    case Type::kString: return string_->View() == other.string_->View();
    case Type::kInteger: return integer_ == other.integer_;
    // Reals and dates share real_. Comparing exactly means a NaN never equals itself.
    case Type::kReal:
    case Type::kDate: return real_ == other.real_;
    case Type::kBoolean: return boolean_ == other.boolean_;
    case Type::kData: return data_ == other.data_;
  }
  return false;
}

// Text for logs; any value outside the enumerators gives "?".
const char* PlistStatusName(PlistStatus status) {
  switch (status) {
    case PlistStatus::kOK: return "ok";
    case PlistStatus::kMissing: return "missing";
    case PlistStatus::kUnreadable: return "unreadable";
    case PlistStatus::kCorrupt: return "not a property list";
    case PlistStatus::kNotDictionary: return "not a dictionary";
  }
  return "?";
}

// ---- Conversion to and from libplist nodes -----------------------------------------------------------

namespace {

// Lets unique_ptr free a libplist node together with everything it owns.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

// Converts one libplist node into *out. depth counts the containers above the node. A node past
// kMaxPropertyListDepth, an unknown node type or a failed child fails the whole conversion, and
// *out is then left unassigned by this call.
bool FromNode(plist_t node, int depth, PropertyValue* out) {
  if (!node || depth > kMaxPropertyListDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      *out = PropertyValue::Boolean(b != 0);
      return true;
    }
    case PLIST_UINT:
    // UIDs are kept as plain integers.
    case PLIST_UID: {
      uint64_t u = 0;
      if (plist_get_node_type(node) == PLIST_UINT) {
        plist_get_uint_val(node, &u);
      } else {
        plist_get_uid_val(node, &u);
      }
      // libplist keeps integers as 64 bits without a sign; property lists store signed values.
      *out = PropertyValue::Integer(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      *out = PropertyValue::Real(d);
      return true;
    }
    case PLIST_STRING:
    // Keys and strings both become string values. The text is decoded from pointer and length, and
    // a null pointer gives an empty string.
    case PLIST_KEY: {
      uint64_t length = 0;
      const char* p = plist_get_string_ptr(node, &length);
      *out = PropertyValue::String(p ? std::string_view(p, length) : std::string_view());
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      *out = PropertyValue::Date(static_cast<double>(sec) + usec / 1e6);
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      std::vector<uint8_t> bytes;
      // Empty data or a null pointer gives an empty vector.
      if (p && length) bytes.assign(p, p + length);
      *out = PropertyValue::Data(std::move(bytes));
      return true;
    }
    case PLIST_ARRAY: {
      PropertyArray items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        PropertyValue item;
        // Each child is one level deeper, and any failed child fails the array.
        if (!FromNode(plist_array_get_item(node, i), depth + 1, &item)) return false;
        items.push_back(std::move(item));
      }
      *out = PropertyValue::Array(std::move(items));
      return true;
    }
    case PLIST_DICT: {
      PropertyDictionary entries;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      if (!iter) return false;
      bool ok = true;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The iterator marks the end by giving a null value. The key it hands back is owned here
        // and is freed on every path.
        plist_dict_next_item(node, iter, &key, &value);
        if (!value) {
          free(key);
          break;
        }
        PropertyValue converted;
        ok = key && FromNode(value, depth + 1, &converted);
        // A key that appears twice in the tree keeps its last value.
        if (ok) entries.insert_or_assign(std::string(key), std::move(converted));
        free(key);
        if (!ok) break;
      }
      free(iter);
      if (!ok) return false;
      *out = PropertyValue::Dictionary(std::move(entries));
      return true;
    }
    default:
      return false;
  }
}

// Builds a libplist node for the value. It returns null for kNone, for depth beyond the limit or
// for an out-of-range date, and that null travels up so the whole tree is dropped.
PlistNode ToNode(const PropertyValue& value, int depth) {
  if (depth > kMaxPropertyListDepth) return nullptr;
  switch (value.type()) {
    case PropertyValue::Type::kNone:
      return nullptr;
    case PropertyValue::Type::kDictionary: {
      PlistNode dict(plist_new_dict());
      for (const auto& [key, item] : *value.AsDictionary()) {
        PlistNode child = ToNode(item, depth + 1);
        if (!child) return nullptr;
        // release hands the child to the dictionary node. If a later item fails, the PlistNode
        // frees the dictionary together with the children already added.
        plist_dict_set_item(dict.get(), key.c_str(), child.release());
      }
      return dict;
    }
    case PropertyValue::Type::kArray: {
      PlistNode array(plist_new_array());
      for (const PropertyValue& item : *value.AsArray()) {
        PlistNode child = ToNode(item, depth + 1);
        if (!child) return nullptr;
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case PropertyValue::Type::kString:
      // The string goes to libplist in its UTF-8 form, with unpaired surrogates already replaced
      // by StringUTF8.
      return PlistNode(plist_new_string(value.StringUTF8().c_str()));
    case PropertyValue::Type::kInteger: {
      int64_t i = 0;
      value.GetInteger(&i);
      return PlistNode(plist_new_uint(static_cast<uint64_t>(i)));
    }
    case PropertyValue::Type::kReal: {
      double d = 0;
      value.GetDouble(&d);
      return PlistNode(plist_new_real(d));
    }
    case PropertyValue::Type::kBoolean: {
      bool b = false;
      value.GetBoolean(&b);
      return PlistNode(plist_new_bool(b ? 1 : 0));
    }
    case PropertyValue::Type::kDate: {
      double t = 0;
      value.GetDate(&t);
      // libplist keeps dates as 32-bit seconds: refuse what it cannot hold rather than clamp it.
      double whole = std::floor(t);
      if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return nullptr;
      auto sec = static_cast<int32_t>(whole);
      // Examples: -0.5 gives sec -1 and usec 500000. 5.9999999 rounds to usec 1000000, which the
      // carry below turns into sec 6 and usec 0.
      auto usec = static_cast<int32_t>(std::lround((t - whole) * 1e6));
      if (usec >= 1000000) {
        if (sec == std::numeric_limits<int32_t>::max()) return nullptr;
        ++sec;
        usec -= 1000000;
      }
      return PlistNode(plist_new_date(sec, usec));
    }
    case PropertyValue::Type::kData: {
      const std::vector<uint8_t>& bytes = *value.AsData();
      return PlistNode(
          plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  }
  return nullptr;
}

// Binary lists may refer to one object from many places, and libplist builds a separate copy of the
// object for each reference, checking each level against every level above it: a few hundred bytes
// of doubly referenced arrays would take it minutes and gigabytes. So before libplist reads a
// binary list, its object graph is walked here (without recursion) and the list is refused when its
// tables cannot be walked, it has a cycle, it nests deeper than libplist's result may, or its copies
// would come to more nodes than a list of its size without sharing could have, with room to spare.
bool BinaryListIsReasonable(const uint8_t* bytes, size_t count) {
  // An 8-byte header comes before the objects and a 32-byte trailer at the end, as in the binary
  // property list format.
  constexpr size_t kHeader = 8, kTrailer = 32;
  if (count < kHeader + kTrailer) return false;
  auto bigEndian = [](const uint8_t* p, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
  };
  const uint8_t* trailer = bytes + count - kTrailer;
  // In the trailer, bytes 6 and 7 give the widths of offsets and references. Three 8-byte
  // big-endian numbers follow: the object count, the top object and the offset table's start.
  const size_t offsetSize = trailer[6], refSize = trailer[7];
  const uint64_t objects = bigEndian(trailer + 8, 8);
  const uint64_t top = bigEndian(trailer + 16, 8);
  const uint64_t table = bigEndian(trailer + 24, 8);
  const uint64_t end = count - kTrailer;  // objects and offset table lie in [kHeader, end)
  // Both widths must be 1 to 8 and the top object must exist. The offset table must lie inside
  // [kHeader, end) with room for one offset per object. Dividing rather than multiplying keeps the
  // check free of overflow.
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objects == 0 ||
      top >= objects || table < kHeader || table >= end || (end - table) / offsetSize < objects)
    return false;

  // The references of object i: where they start and how many; false for a bad object.
  auto references = [&](uint64_t i, uint64_t* at, uint64_t* n) {
    const uint64_t offset = bigEndian(bytes + table + i * offsetSize, offsetSize);
    // Each object must start after the header and before the offset table.
    if (offset < kHeader || offset >= table) return false;
    const uint8_t marker = bytes[offset];
    const unsigned type = marker >> 4;
    *n = 0;
    *at = offset + 1;
    // Marker types 0xA, 0xC and 0xD are the containers that hold references; every other object
    // counts as a leaf.
    if (type != 0xA && type != 0xC && type != 0xD) return true;  // not a container
    uint64_t size = marker & 0x0F;
    // A size nibble of 0x0F means the count follows as an integer object with marker 0x1n and 2^n
    // bytes, with n at most 3. For example, 0x11 gives a 2-byte count.
    if (size == 0x0F) {
      if (*at >= table || (bytes[*at] & 0xF0) != 0x10 || (bytes[*at] & 0x0F) > 3) return false;
      const size_t width = size_t(1) << (bytes[*at] & 0x0F);
      if (table - *at - 1 < width) return false;
      size = bigEndian(bytes + *at + 1, width);
      *at += 1 + width;
    }
    if (type == 0xD) {
      if (size > UINT64_MAX / 2) return false;
      size *= 2;  // keys, then values
    }
    // The references must fit before the offset table. For example, with refSize 2 and 10 bytes
    // left, at most 5 fit.
    if ((table - *at) / refSize < size) return false;
    *n = size;
    return true;
  };

  // Depth-first over the graph: for each object, the number of nodes its copy makes (0 while the
  // object is on the path, which a reference back to it would make a cycle).
  const uint64_t maxNodes = 8 * uint64_t(count) + 65536;
  // Per object: UINT64_MAX when not seen yet, 0 while on the path, otherwise its finished node
  // count of at least 1.
  std::vector<uint64_t> nodes(objects, UINT64_MAX);  // UINT64_MAX: not seen yet
  struct Frame {
    // object is the index, at and n locate its references, next is the next reference to follow,
    // and sum is the count of nodes so far, starting at 1 for the object itself.
    uint64_t object, at, n, next, sum;
  };
  std::vector<Frame> path;
  auto enter = [&](uint64_t i) {
    Frame f{i, 0, 0, 0, 1};
    if (!references(i, &f.at, &f.n)) return false;
    nodes[i] = 0;
    path.push_back(f);
    // Containers nested as deep as libplist's result may be (see FromNode), and no deeper.
    return path.size() <= size_t(kMaxPropertyListDepth) + 2;
  };
  if (!enter(top)) return false;
  while (!path.empty()) {
    Frame& f = path.back();
    // All references have been followed, so the object's total is stored for later references and
    // added to its parent.
    if (f.next == f.n) {
      nodes[f.object] = f.sum;
      const uint64_t done = f.sum;
      path.pop_back();
      if (!path.empty()) {
        path.back().sum += done;
        if (path.back().sum > maxNodes) return false;
      }
      continue;
    }
    const uint64_t child = bigEndian(bytes + f.at + f.next * refSize, refSize);
    ++f.next;
    if (child >= objects || nodes[child] == 0) return false;  // no such object, or a cycle
    // A finished object is not walked again, but its count is added once per reference, so sharing
    // is measured by copies. For example, 30 nested arrays each naming the next twice count over
    // 2^30 nodes and are refused, though each is visited only once.
    if (nodes[child] != UINT64_MAX) {
      f.sum += nodes[child];
      // For a 1000-byte list the limit is 8 * 1000 + 65536 = 73536 nodes.
      if (f.sum > maxNodes) return false;
    } else if (!enter(child)) {
      return false;
    }
  }
  return true;
}

// Whether a dictionary key of the tree holds a NUL byte, which only a binary list can carry: libplist
// stops the process (a failed assertion) when asked for such a key. The tree's XML form shows it as
// a NUL inside a <key> element; text there has its '<' escaped, so every '<' opens or closes a tag.
bool HasKeyWithNul(plist_t root) {
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &text, &length);
  // A tree that cannot be rendered as XML counts as having such a key, so the list is refused.
  if (!text) return true;
  const std::string_view xml(text, length);
  bool inKey = false;
  bool found = false;
  for (size_t i = 0; i < xml.size() && !found; ++i) {
    // inKey is worked out again at every '<', so it is true only from an opening <key> tag up to
    // the next tag.
    if (xml[i] == '<') inKey = xml.compare(i, 5, "<key>") == 0;
    found = inKey && xml[i] == '\0';
  }
  plist_to_xml_free(text);
  return found;
}

}  // namespace

PlistStatus ParsePropertyList(const void* bytes, size_t count, PropertyValue* out) {
  *out = PropertyValue();
  // The size limit also keeps the uint32_t casts below lossless.
  if (!bytes || count == 0 || count > kMaxPropertyListBytes) return PlistStatus::kCorrupt;
  const bool binary = plist_is_binary(static_cast<const char*>(bytes), static_cast<uint32_t>(count));
  // Binary input is checked before libplist expands it; XML input goes straight to the parser.
  if (binary && !BinaryListIsReasonable(static_cast<const uint8_t*>(bytes), count))
    return PlistStatus::kCorrupt;
  plist_t raw = nullptr;
  plist_from_memory(static_cast<const char*>(bytes), static_cast<uint32_t>(count), &raw);
  PlistNode root(raw);
  if (!root) return PlistStatus::kCorrupt;
  // The NUL-key check needs the parsed tree, so it runs after parsing but before FromNode asks for
  // any key.
  if (binary && HasKeyWithNul(root.get())) return PlistStatus::kCorrupt;
  PropertyValue value;
  if (!FromNode(root.get(), 0, &value)) return PlistStatus::kCorrupt;
  *out = std::move(value);
  return PlistStatus::kOK;
}

// *xml changes only on success.
bool MakeXMLPropertyList(const PropertyValue& value, std::string* xml) {
  PlistNode root = ToNode(value, 0);
  if (!root) return false;
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &text, &length);
  if (!text) return false;
  xml->assign(text, length);
  plist_to_xml_free(text);
  return true;
}

// ---- Files -------------------------------------------------------------------------------------------

namespace {

class FileDescriptor {
 public:
  // Owns a descriptor, which may be negative after a failed open; the destructor closes only a
  // valid one.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result (errno is set on failure).
  bool Close() {
    // fd_ is cleared before closing, so the destructor never closes the number a second time, even
    // if close fails.
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes all n bytes, retrying partial writes and EINTR. A write of 0 bytes is reported as ENOSPC
// so that callers always have an errno.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Examples: "a" gives ".", "/a" gives "/", and "/x/y" gives "/x".
std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class PosixPropertyListFiles : public PropertyListFiles {
 public:
  PlistStatus ReadFile(const std::string& path, PropertyValue* out, OSErr* fileError) override {
    *out = PropertyValue();
    if (fileError) *fileError = macerr::noErr;
    // Sets the file error only for statuses that carry one. kCorrupt returns without calling it,
    // which leaves noErr.
    auto fail = [&](PlistStatus status, int err) {
      if (fileError) *fileError = OSErrFromErrno(err);
      return status;
    };
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      int err = errno;
      // ENOTDIR means a path component is not a folder, so the file counts as missing too.
      return fail(err == ENOENT || err == ENOTDIR ? PlistStatus::kMissing : PlistStatus::kUnreadable,
                  err);
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return fail(PlistStatus::kUnreadable, errno);
    if (S_ISDIR(st.st_mode)) return fail(PlistStatus::kUnreadable, EISDIR);
    // A file that is too large is kCorrupt and, like a parse failure, leaves fileError at noErr.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxPropertyListBytes) {
      return PlistStatus::kCorrupt;
    }
    // Read until the end, however the size changes meanwhile, but never beyond the limit.
    std::string bytes;
    // One byte more than the reported size means an unchanged file is read in full and then meets
    // a read of 0. For example, a 100-byte file gets a 101-byte buffer, one read of 100, then 0.
    // If the file grew, the buffer doubles up to kMaxPropertyListBytes + 1, and filling that is
    // kCorrupt.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
      if (have == bytes.size()) {
        if (bytes.size() > kMaxPropertyListBytes) return PlistStatus::kCorrupt;
        bytes.resize(std::min(bytes.size() * 2, kMaxPropertyListBytes + 1));
      }
      ssize_t r = read(fd.get(), bytes.data() + have, bytes.size() - have);
      if (r < 0) {
        if (errno == EINTR) continue;
        return fail(PlistStatus::kUnreadable, errno);
      }
      if (r == 0) break;
      have += static_cast<size_t>(r);
    }
    // Only the bytes actually read are parsed.
    return ParsePropertyList(bytes.data(), have, out);
  }

  OSErr WriteDictionaryFile(const std::string& path, const PropertyValue& dictionary,
                            mode_t newFileMode) override {
    if (!dictionary.IsDictionary() || path.empty()) return macerr::paramErr;
    std::string xml;
    if (!MakeXMLPropertyList(dictionary, &xml)) return macerr::paramErr;

    mode_t mode = newFileMode & 07777;
    struct stat existing {};
    // stat follows symbolic links, so a link's target supplies the mode, and a folder at the path
    // is refused.
    if (stat(path.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) return macerr::notAFileErr;
      mode = existing.st_mode & 07777;
    }

    const std::string folder = ParentFolder(path);
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary name sits in the same folder, so the rename stays within one file system. For
    // example, "prefs.plist" gives "./.prefs.plist.XXXXXX".
    std::string temp = folder + "/." + base + ".XXXXXX";
    FileDescriptor fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return OSErrFromErrno(errno);

    int err = 0;
    // mkostemp creates the file with mode 0600, so fchmod sets the kept or requested mode. fsync
    // puts the contents on disk before the rename can expose them. The errno of the first failing
    // call is kept.
    if (!WriteAll(fd.get(), xml.data(), xml.size()) || fchmod(fd.get(), mode) != 0 ||
        fsync(fd.get()) != 0) {
      err = errno;
    }
    // close can report a write error, so its result counts unless an earlier error is already
    // kept.
    if (!fd.Close() && err == 0) err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
      // On any failure the temporary file is removed and the target is left untouched.
      unlink(temp.c_str());
      return OSErrFromErrno(err);
    }
    // Make the rename itself durable; a folder that cannot be synced is no reason to fail.
    int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      fsync(dirFd);
      close(dirFd);
    }
    return macerr::noErr;
  }
};

}  // namespace

PropertyListFiles& PropertyListFiles::Default() {
  // A function-local static, built once on the first call; C++ makes that first construction
  // thread-safe.
  static PosixPropertyListFiles files;
  return files;
}

PlistStatus ReadDictionaryFile(const std::string& path, PropertyValue* out, OSErr* fileError) {
  // Goes through the registry, so a substituted PropertyListFiles is the one used.
  PlistStatus status = PropertyLists().ReadFile(path, out, fileError);
  if (status == PlistStatus::kOK && !out->IsDictionary()) {
    *out = PropertyValue();
    return PlistStatus::kNotDictionary;
  }
  return status;
}

}  // namespace platform
