// stringEngine, display strings and file names: counts, byte sizes, dates and durations, four-character
// codes and unique identifiers; extension handling; byte-wise character replacement; writing a string to
// a text file; a string from an item of a FlexDynArray; numbered strings of the application's table.
// Included by stringEngine.h.
//
// Every function returns a new string owned by the caller (VSTStringRelease), or null, and keeps no
// state. Inputs are never released.
//
// The user's locale (ICU data) comes from the environment with the usual POSIX precedence: LC_ALL, then
// LC_NUMERIC (numbers) or LC_TIME (dates), then LANG; empty variables count as unset; encodings and
// modifiers are dropped ("de_DE.UTF-8@euro" is de_DE); "C" and "POSIX" are ICU's en_US_POSIX; nothing
// set is en_US_POSIX as well. The time zone is the Olson name in TZ (a leading ':' ignored) when ICU
// knows it, else the system's zone (/etc/localtime). Both are read again on every call.
// Thread safety: no shared state; every call may be made from any thread.
#pragma once

#include <cstdint>

struct FlexDynArray;  // engines/memoryEngine2.h

// Plain decimal digits of the value.
VSTString VSTMakeNumberString(uint64_t value);
// Decimal with the grouping separators of the user's locale (1,234,567 in en_US, 1.234.567 in de_DE).
// Null only when no number formatter can be made for the locale.
VSTString VSTMakeNumberStringWithSeparators(int64_t value);
// Appends the plain decimal digits to the mutable string in *h; nothing when h or *h is null.
void VSTStringAppendNumber(VSTString* h, uint64_t value);
// At least two digits: 7 gives "07", 10 gives "10".
VSTString VSTStringMakePaddedNumberString(uint32_t value);
// Short size with a power-of-two unit letter, divisions truncated, strict comparisons: 1 to 1023 bytes
// "1 K", up to 1 MiB "<KiB> K", up to 1 GiB "<MiB> M", up to 1 TiB "<GiB> G", above "<TiB> T".
VSTString makeSmallSizeString(uint64_t byteCount);
// A date given as seconds since 1904-01-01 00:00:00 UTC (the classic Mac OS clock) in the user's
// locale and time zone. Long form: the locale's medium date style, with its short time style when
// withTime is set. Otherwise the pattern "d MMMM" (day without leading zero, full month name; no year,
// no time; withTime is then ignored). Null when no formatter can be made.
VSTString VSTStringMakeDateTimeString(uint32_t seconds1904, bool withTime, bool longForm);
// "m:ss" up to and including 3600 seconds (one hour is "60:00"), "h:mm:ss" above.
VSTString VSTStringMakeDurationString(uint32_t seconds);
// The four characters of a four-character code, most significant byte first ('TEXT' gives "TEXT"),
// each byte read as Mac OS Roman.
VSTString VSTStringMakeOSTypeString(uint32_t code);
// A new random (version 4) UUID from the kernel's random source, as 36 characters: 8-4-4-4-12
// upper-case hexadecimal digits. Null when no random bytes can be had.
VSTString VSTGetUUIDString();
// The characters after the last full stop (a full stop at index 0 does not count). Null for null, for
// a string of length 0 or 1, and when there is no such full stop; "name." gives an empty string.
VSTString VSTStringGetExtension(VSTString h);
// The characters before the last full stop (same rule). Without one, or for a string of at most one
// character, a mutable copy of the whole string. Null for null.
VSTString VSTStringStripExtension(VSTString h);
// The string's UTF-8 bytes with every byte equal to `find` replaced by the low byte of `replacement`,
// read back as UTF-8 (or Mac OS Roman when the result is no longer UTF-8). Only ASCII characters
// (below 0x80) can be found; any other `find` matches nothing. Null for a null or empty string, or one
// that cannot be converted to UTF-8.
VSTString VSTStringReplaceCharacter(VSTString h, UniChar find, UniChar replacement);
// Format code of VSTStringWriteToFile that writes the string's UTF-8 bytes.
constexpr int16_t kVSTTextFormatUTF8 = 12;
// Creates the text file at the POSIX path when it is missing and opens it through the file engine
// (feCreateAndOpenTextFile; its failure status is returned). With kVSTTextFormatUTF8 the file then
// holds exactly the string's UTF-8 bytes (up to a U+0000; written from offset 0, and a longer old
// file is cut to them); with any other code the file is left as it was. The file is closed. Returns
// the status of the write or the cut (0 when nothing had to be written).
OSStatus VSTStringWriteToFile(VSTString text, VSTString path, int16_t format);
// The data of the item (id, type) of the array as text: Mac OS Roman; or, when utf8 is set, UTF-8 (a
// leading byte-order mark dropped), falling back to Mac OS Roman for bytes that are not UTF-8. Null
// when the array has no such item (or it is corrupt), or array is null.
VSTString VSTStringFromFlexDynArray(const FlexDynArray* array, uint32_t id, uint32_t type, bool utf8);
// The localised text of key "STR#<table>:<index>" in the "Localizable" table of the main bundle (the
// running application's, which for a loaded plug-in is the host's), the key itself when there is no
// entry. Null when the key cannot be made (an assertion -37 in the debug log).
VSTString VSTStringGetFromTable(int32_t table, int32_t index);
