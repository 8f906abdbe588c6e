// myDebug: the shared modules' debug log "DUD Log.txt" on the user's desktop, assertion entries, and a
// tick counter and number print for quick measurements on standard output.
//
// Every entry opens the log, appends its pieces at the end and closes it again (with a flush), so the
// file is complete after each entry even when the process dies right after. The pieces of an entry
// are written in one append on a descriptor opened for appending (O_APPEND), so entries written at
// the same time by two threads or processes never overwrite each other or tear. A new log is created
// with its five-line header already in it (written beside it and linked in place), so no entry can
// come before the header. The log never reports its own failures: when it cannot be opened the entry
// is dropped. No lock is taken. Entry layouts: docs/debug-log.md.
#pragma once

#include <cstdint>

#include "platform/files/fileManager.h"
#include "support/stringEngine.h"

// Opens (creating with its header when missing) the log; a non-zero reference number, or 0.
FSIORefNum debugOpenLogfile();
// Closes the log and flushes its buffers to disk.
OSStatus debugCloseLogFile(FSIORefNum refNum);

// Date-time prefix, path, TAB, line, TAB, code, line feed.
OSStatus debugAssertFailed(int16_t code, const char* sourcePath, int32_t line);
// Date-time prefix, path, TAB, line as "%li  ", TAB, message, CR.
OSStatus debugProtocoll(const char* message, const char* sourcePath, int32_t line);
OSStatus debugProtocolLongString(const void* bytes, int32_t count, const char* sourcePath,
                                 int32_t line);
OSStatus debugProtocollPString(const uint8_t* pstring, const char* sourcePath, int32_t line);
// Prefix, the text (Mac OS Roman, else UTF-8), CR. Consumes (releases) the handle.
OSStatus debugLogCFString(VSTString text);
// Formatted text (at most 2047 bytes), CR; no prefix.
OSStatus debugFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prefix, label and TAB (when given), number and TAB (when not 0), POSIX path of ref, CR.
OSStatus debugLogFilePath(const FSRef* ref, const char* label, int32_t number);
// A file path entry, then six number entries of the item's catalogue information (or an assertion
// entry with the file system's code when it cannot be read).
OSStatus debugLogFileInformation(const FSRef* ref, const char* label, int32_t number);
// The Pascal string's bytes only.
OSStatus debugAddToLog(const uint8_t* pstring);
OSStatus debugAddLong(int32_t value);          // "%li  "
OSStatus debugAddLongLong(uint64_t value);     // "%llu  "
OSStatus debugAddLongHex(uint32_t value);      // "%lx\n"
OSStatus debugAddUInt16Hex(uint16_t value);    // "%x\n"
OSStatus debugAddUInt16Octal(uint16_t value);  // "%o\n"

// Stores the current tick count (sixtieths of a second since start-up).
void debugCounterStart();
// Prints "Vistrel Time: %li ticks\n" with the ticks since debugCounterStart.
void debugCounterStop();
// Prints "Vistrel: %li\n".
void debugDisplayNumber(int32_t number);

// Assertion entry for the calling source file and line, e.g. DEBUG_ASSERT_FAILED(macerr::paramErr).
#define DEBUG_ASSERT_FAILED(code) debugAssertFailed(int16_t(code), __FILE__, __LINE__)
