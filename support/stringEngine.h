// stringEngine: the plain-function layer over reference-counted Unicode strings that every module uses
// to pass text around.
//
// Conventions relied on by every caller:
// - A VSTString is a pointer-sized handle; null is the one empty/invalid value. A valid string of
//   length 0 is a different thing.
// - Functions with Create, Copy, From or Make in their names (and VSTStringGetCopy) return a new handle
//   with one reference owned by the caller, who gives it up with VSTStringRelease(&h), which also stores
//   null into h. Functions that only read a handle never take or drop a reference.
// - Lengths, indices and ranges count UTF-16 code units.
// - Compare and search are non-literal (canonically equivalent sequences are equal); caseSensitive ==
//   false folds case as well.
// - The inspected string (first argument) may be null everywhere except VSTStringCreateWithSubstring and
//   is then answered as an empty string; VSTStringCompare orders null first.
// - UTF-8 at the edges; Mac OS Roman for C strings, Pascal strings and as the fallback for bytes that
//   are not valid UTF-8.
// Thread safety: no state of its own; a mutable string must not be appended to while another thread
// reads it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/macErrors.h"
#include "platform/text/uniString.h"

using VSTString = platform::UniString*;
using VSTIndex = long;       // lengths, indices, byte counts (signed, -1 for "not found")
using UniChar = uint16_t;    // one UTF-16 code unit

// ---- Core operations -------------------------------------------------------------------------------

// Empty mutable string without a capacity limit.
VSTString VSTStringCreateMutable();
// Drops the reference held in *h (if any) and stores null there. Always returns 0.
OSStatus VSTStringRelease(VSTString* h);
// Appends `append` (must be valid) to the mutable string in *h. Nothing when *h is null.
void VSTStringAppendVSTString(VSTString* h, VSTString append);
// Printf-style formatting with "%@" for string handles; no locale ("." as decimal point).
// "%s" takes a NUL-terminated Mac OS Roman C string. Null format gives null.
// Positional conversions ("%2$@", "%1$*3$d", as translated formats need) are read when every
// conversion of the format is numbered (1 to 64, none left out, one type per number); a format
// that mixes numbered and unnumbered ones gives null. Widths and precisions, from digits or "*"
// arguments, are clamped to 4096. Null, never an exception, when memory runs out.
VSTString VSTStringCreateWithFormat(VSTString format, ...);
VSTString VSTStringCreateWithFormatV(VSTString format, va_list args);
// Decodes UTF-8; bytes that are not valid UTF-8 are decoded as Mac OS Roman instead.
VSTString VSTStringFromUTF8(const void* bytes, VSTIndex count);
// Decodes UTF-8 strictly: null when the bytes are not valid UTF-8 (no Mac OS Roman fallback) or memory
// runs out. Empty input gives a valid empty string. For text whose encoding is promised (service
// answers, database columns, definition files), where a guess would hide a fault.
VSTString VSTStringFromUTF8Strict(std::string_view utf8);
// Number of UTF-16 code units; 0 for null.
VSTIndex VSTStringGetLength(VSTString h);
// Code unit at index (must be below the length); 0 for null or an index out of range.
UniChar VSTStringGetUniChar(VSTString h, VSTIndex index);
// Decimal scan: leading white space, optional sign, digits up to the first other character; 0 when
// there are none. Runs beyond the 32-bit range clamp to INT32_MIN / INT32_MAX.
int32_t VSTStringGetIntValue(VSTString h);
// New string of the code units in [start, start + length). Null when h is null or the range does not
// lie inside the string (also written to the debug log as an assertion).
VSTString VSTStringCreateWithSubstring(VSTString h, VSTIndex start, VSTIndex length);
// -1, 0 or 1; both null 0, only a null -1, only b null 1.
int VSTStringCompare(VSTString a, VSTString b, bool caseSensitive);
// Index (from the beginning of h) of the first occurrence of `find` at or after `start`; -1 when either
// handle is null, `find` is empty, `start` is outside h, or nothing is found.
VSTIndex VSTStringPosition(VSTString h, VSTString find, VSTIndex start, bool caseSensitive);
// True when h begins with prefix. Null h or empty prefix: false.
bool VSTStringBeginsWith(VSTString h, VSTString prefix, bool caseSensitive);
// As VSTStringBeginsWith with a NUL-terminated Mac OS Roman prefix.
bool VSTStringBeginsWithCString(VSTString h, const char* prefix, bool caseSensitive);
// Bytes of the UTF-8 form, up to the first U+0000 (no terminator). 0 for null, empty, or a string that
// cannot be converted (unpaired surrogates).
VSTIndex VSTStringGetUTF8Size(VSTString h);
// Sets *count to 0, then copies the UTF-8 form (as counted by VSTStringGetUTF8Size, no terminator) to
// dest and sets *count. dest must hold VSTStringGetUTF8Size(h) bytes.
void VSTStringCopyToUTF8(VSTString h, void* dest, VSTIndex* count);

// ---- Other core operations -------------------------------------------------------------------------

VSTString VSTStringGetEmpty();            // the null handle
bool VSTStringIsValid(VSTString h);       // h is not null
void VSTStringInvalidate(VSTString* h);   // stores null into *h without releasing
// New mutable copy; null for null.
VSTString VSTStringGetCopy(VSTString h);
// New string from `count` Mac OS Roman bytes.
VSTString VSTStringFromCString(const char* bytes, VSTIndex count);
// New string from a length-prefixed Mac OS Roman string (length byte, then up to 255 bytes).
VSTString VSTStringFromPString(const uint8_t* pstring);
// New string from `count` UTF-16 code units.
VSTString VSTStringFromUTF16(const UniChar* units, VSTIndex count);
// Writes h as a Pascal string in Mac OS Roman into a 256-byte buffer. On failure (not representable,
// longer than 255 bytes) the length byte is 0 and false is returned. Null h: length 0, true.
bool VSTStringCopyToPString(VSTString h, uint8_t buffer[256]);
// strlen; 0 for null.
VSTIndex VSTStringGetCLength(const char* cstring);
// Appends a NUL-terminated Mac OS Roman string to the mutable string in *h; nothing when *h is null.
void VSTStringAppendCString(VSTString* h, const char* cstring);
// Decimal value ("." as decimal point); 0 for null or empty.
double VSTStringGetDoubleValue(VSTString h);
bool VSTStringContains(VSTString h, VSTString find, bool caseSensitive);
bool VSTStringEndsWith(VSTString h, VSTString suffix, bool caseSensitive);
bool VSTStringEndsWithCString(VSTString h, const char* suffix, bool caseSensitive);
// VSTStringCompare of h and the Mac OS Roman C string is 0.
bool VSTStringEqualsCString(VSTString h, const char* cstring, bool caseSensitive);
// Number of code units equal to c; 0 for null.
VSTIndex VSTStringCountCharAppearances(VSTString h, UniChar c);
// Bytes of the Mac OS Roman form, else of the UTF-8 form; 0 for null or empty.
VSTIndex VSTStringGetMacRomanSize(VSTString h);
// Copies what VSTStringGetMacRomanSize counts (Mac OS Roman, else UTF-8; no terminator).
void VSTStringCopyToMacRoman(VSTString h, void* dest, VSTIndex* count);

// The bytes VSTStringCopyToUTF8 copies, as a std::string (ends before a U+0000; empty for null, empty
// or unconvertible strings).
std::string VSTStringCopyUTF8String(VSTString h);
// The whole UTF-8 form into *out, a U+0000 included as a NUL byte (for addresses, paths and scripts,
// where a text cut at its first NUL would name something else). False, and *out empty, when h has no
// UTF-8 form (unpaired surrogates); a null or empty h gives true and "".
bool VSTStringCopyWholeUTF8(VSTString h, std::string* out);

// ---- Constants ---------------------------------------------------------------------------------------

// A string that lives for the whole process; Retain/Release on it do nothing. Used by VSTSTR.
VSTString VSTStringMakeConstant(const char16_t* units, size_t count);
// VSTSTR("text"): a constant handle for a string literal, made once per call site.
#define VSTSTR(literal)                                                                       \
  ([]() -> VSTString {                                                                        \
    static VSTString constant_ = VSTStringMakeConstant(u"" literal, sizeof(u"" literal) / 2 - 1); \
    return constant_;                                                                          \
  }())

// ---- URL escaping and simple XML extraction ----
// Query-value escaping and a plain-text tag extractor for the photo service's small XML answers.
// Every result is a new string owned by the caller (VSTStringRelease); null means no result. Inputs are
// never released. Tag searches are case-sensitive and non-literal, like VSTStringPosition.

#include <vector>

// Leaves A-Z, a-z, 0-9 and - _ . ! ~ * ' ( ) unchanged and writes every other character as the
// percent-escapes of its UTF-8 bytes with upper-case hex digits ("a b&c" -> "a%20b%26c"). An empty
// string gives an empty string; null, or a string with an unpaired surrogate, gives null.
VSTString VSTStringConvertToURL(VSTString h);
// Replaces every "%" and two hex digits by that byte and reads the bytes as UTF-8; "+" stays "+".
// Null for null, for a "%" not followed by two hex digits, and when the bytes are not UTF-8.
VSTString VSTStringConvertFromURL(VSTString h);
// Text between the first "<tagName>" and the first "</tagName>" at or after it (tags match text in
// another canonical form too; the content begins after the text that matched): not trimmed, entities
// and CDATA left as they are; "<tagName id=...>" and "<tagName/>" do not count as opening tags, and
// nested elements of the same name end at the first closing tag. Null when text or tagName is null,
// when there is no opening tag, or when no closing tag follows it.
VSTString VSTStringSimpleXMLParserFindData(VSTString text, VSTString tagName);
// As VSTStringSimpleXMLParserFindData for the n-th opening tag (1-based), counted over the whole text
// in document order at any depth, each search starting right after the previous opening tag. Null for
// n < 1 and when there are fewer than n opening tags.
VSTString VSTStringSimpleXMLParserFindNthData(VSTString text, VSTString tagName, VSTIndex n);
// Appends to *out, in order, what VSTStringSimpleXMLParserFindNthData gives for n = 1, 2, ... maxCount,
// stopping at the first null. One pass over the text, so a long
// list costs time in proportion to its size. Returns the number of strings appended; the caller owns
// them (release each with VSTStringRelease). Nothing is appended for null text or tag or maxCount < 1.
VSTIndex VSTStringSimpleXMLParserCopyAllData(VSTString text, VSTString tagName, VSTIndex maxCount,
                                             std::vector<VSTString>* out);

// ---- Display strings and file names ----
#include "support/stringEngineFormat.h"
