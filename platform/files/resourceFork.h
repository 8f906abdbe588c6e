// The classic resource-fork format (Inside Macintosh: More Macintosh Toolbox, "Resource Manager"): a
// 16-byte header (data offset, map offset, data length, map length; big-endian), the resource data
// (each item a 4-byte length then its bytes), and the resource map (a copy of the header, reserved
// fields, file attributes, offsets of the type list and the name list, the type list with a count
// minus one per type, the reference lists, and the names as length-prefixed Mac OS Roman bytes).
//
// Parsing distrusts its input: every offset and count is checked against the end of the bytes and of
// its section with 64-bit arithmetic; a malformed fork is mapReadErr, never a read out of bounds.
// Thread safety: no state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/macErrors.h"

namespace platform {

constexpr OSErr kMapReadErr = -199;    // mapReadErr: the resource map is damaged
constexpr OSErr kAddResFailed = -194;  // addResFailed: the resources do not fit the fork format

// Limits of the format: resource data offsets are 24-bit, map offsets 16-bit, names one length byte.
constexpr uint64_t kResourceDataOffsetLimit = uint64_t(1) << 24;
constexpr size_t kResourceNameMax = 255;

struct ResourceItem {
  uint32_t type = 0;         // four characters, big-endian ('vers' is 0x76657273)
  int16_t id = 0;
  std::string name;          // Mac OS Roman bytes, at most 255; "" for no name
  uint8_t attributes = 0;
  std::vector<uint8_t> data;
};

struct ResourceForkContents {
  uint16_t fileAttributes = 0;
  std::vector<ResourceItem> items;  // in map order: by type, then by reference list order
};

// Parses a resource fork. 0 on success (an empty fork of 0 bytes is a fork without resources);
// kMapReadErr when the bytes are not a well-formed resource fork: a section, list, name or data item
// outside its bounds, a type listed twice, or reference lists or data items that overlap (more
// references or data than their sections can hold), so that the result never outgrows the input.
// *out is emptied on failure.
OSErr ParseResourceFork(const uint8_t* bytes, size_t size, ResourceForkContents* out);

// The bytes of a resource fork holding the items, with the standard 256-byte header block; items
// of one type are grouped under the type's first appearance, keeping their order. kAddResFailed
// (and *out empty) when the items exceed the format: a name over 255 bytes, a data item starting
// at or beyond 16 MiB into the data, or a map beyond its 16-bit offsets.
OSErr SerializeResourceFork(const ResourceForkContents& contents, std::vector<uint8_t>* out);

// The same, returning the bytes; an empty vector when the items exceed the format (an empty vector
// is also a valid fork without resources, so callers that may hit the limits use the form above).
std::vector<uint8_t> SerializeResourceFork(const ResourceForkContents& contents);

}  // namespace platform
