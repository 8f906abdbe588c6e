// "file://" URLs of local items (in place of CFURL's file URLs): the path percent-escaped, every
// byte but unreserved characters and '/' written as %XX; a host is empty or "localhost". Thread
// safety: no state; any thread.
#pragma once

#include <string>

#include "platform/files/fileManager.h"

namespace platform {

// The POSIX path of a file URL; false for another scheme, a remote host, a bad escape, an escaped
// NUL or a path that is not absolute.
bool FileURLToPath(const std::string& url, std::string* path);
// The file URL of an absolute path.
std::string PathToFileURL(const std::string& path);
// The path percent-escaped as in a file URL (every byte but unreserved characters and '/' as %XX),
// the form the freedesktop.org trash records paths in.
std::string PercentEscapePath(const std::string& path);
// The reference of the existing item a file URL names (CFURLGetFSRef); false when there is none.
bool CFURLGetFSRef(const std::string& url, FSRef* ref);

}  // namespace platform
