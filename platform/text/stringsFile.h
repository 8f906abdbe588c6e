// Strings files: the "Localizable.strings" tables of a bundle, in the standard strings-file syntax.
//
//   /* comment */  // comment to the end of the line
//   "key" = "value";
//   "key";                      (the value is the key itself)
//   unquoted_key = unquoted.value;   (letters, digits and _ $ + - / : .)
//
// Quoted strings may span lines and use the escapes \" \' \\ \/ \a \b \f \n \r \t \v, \U or \u with
// up to four hex digits (a UTF-16 code unit) and \ with one to three octal digits (a code point
// below 256). A later entry with the same key replaces an earlier one.
// Encodings: UTF-16 with a byte-order mark (either byte order), UTF-8 with or without its mark.
//
// Parsing never trusts its input: it works against the end of the text, and on the first error it
// stops, keeps every entry completed before it and reports the line and column (1-based, in
// characters) and what was wrong. Invalid UTF-8 is an error at the first bad byte.
// Thread safety: no state; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/system/macErrors.h"

namespace platform {

using StringsTable = std::unordered_map<std::u16string, std::u16string>;

struct StringsFileError {
  size_t line = 0;      // 1-based; 0 when there was no error
  size_t column = 0;    // 1-based, in UTF-16 code units of the line
  std::string message;  // what was wrong, in English
  // "line L, column C: message"
  std::string Describe() const;
};

constexpr size_t kMaxStringsFileBytes = 16u << 20;  // larger files are refused

// Parses the bytes into *table (entries are added to what it holds). True when the whole text was
// read without error; otherwise *error (optional) tells where and why, and *table keeps the entries
// before it.
bool ParseStringsFile(const void* bytes, size_t count, StringsTable* table,
                      StringsFileError* error);

// Reads and parses the file. Returns 0, fnfErr when it is missing, another file-system code when it
// cannot be read, or paramErr for a syntax or encoding error (entries before it are kept in *table
// and *error says where).
OSErr ReadStringsFile(const std::string& path, StringsTable* table, StringsFileError* error);

}  // namespace platform
