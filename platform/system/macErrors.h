// Status codes of the Mac OS services the plug-in was written against, kept with their numeric values,
// and the one place where POSIX errno values are mapped onto them.
#pragma once

#include <cstdint>

using OSErr = int16_t;     // 16-bit status of the file system and the shared modules
using OSStatus = int32_t;  // 32-bit status of the newer services

namespace macerr {
constexpr OSErr noErr = 0;           // success
constexpr OSErr dirFulErr = -33;     // directory full
constexpr OSErr dskFulErr = -34;     // disk full
constexpr OSErr nsvErr = -35;        // no such volume
constexpr OSErr ioErr = -36;         // I/O error
constexpr OSErr bdNamErr = -37;      // bad file name
constexpr OSErr fnOpnErr = -38;      // file not open
constexpr OSErr eofErr = -39;        // end of file
constexpr OSErr posErr = -40;        // position before start of file
constexpr OSErr tmfoErr = -42;       // too many files open
constexpr OSErr fnfErr = -43;        // file not found
constexpr OSErr wPrErr = -44;        // volume write-protected
constexpr OSErr fLckdErr = -45;      // file locked
constexpr OSErr fBsyErr = -47;       // file busy
constexpr OSErr dupFNErr = -48;      // file already exists
constexpr OSErr opWrErr = -49;       // file already open for writing
constexpr OSErr paramErr = -50;      // bad parameter
constexpr OSErr rfNumErr = -51;      // bad fork reference number
constexpr OSErr resNotFound = -192;  // resource not found; the file engine's short read or write
constexpr OSErr permErr = -54;       // permission denied
constexpr OSErr wrPermErr = -61;     // write permission denied
constexpr OSErr memFullErr = -108;   // out of memory
constexpr OSErr nilHandleErr = -109; // null handle
constexpr OSErr dirNFErr = -120;     // directory not found
constexpr OSErr errFSNotAFolder = -1407;  // a path component is not a folder
constexpr OSErr afpAccessDenied = -5000;  // access denied
constexpr OSErr notAFileErr = -1302;      // item is a folder, not a file

// Scripts and Apple events
constexpr OSErr procNotFound = -600;          // the application a script names is not running
constexpr OSErr errAEEventNotHandled = -1708; // the application does not understand the request
constexpr OSErr errAENoSuchObject = -1728;    // the object a script names does not exist
constexpr OSErr errOSASyntaxError = -2740;    // the script text does not compile

// Keychain Services (32-bit statuses)
constexpr OSStatus errSecNotAvailable = -25291;          // no keychain (secret store) is available
constexpr OSStatus errSecDuplicateItem = -25299;         // an item with that service and account exists
constexpr OSStatus errSecItemNotFound = -25300;          // no item with that service and account
constexpr OSStatus errSecDecode = -26275;                // the store's data cannot be decoded
}  // namespace macerr

namespace platform {
// Maps a POSIX errno value onto the file system's status code (ioErr for anything unlisted).
OSErr OSErrFromErrno(int err);
}  // namespace platform
