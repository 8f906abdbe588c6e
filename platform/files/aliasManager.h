// The Alias Manager's resolution of alias records ('alis' resources, aliasRecord.h) to the items they
// point at. Thread safety: as the File Manager.
#pragma once

#include "platform/files/fileManager.h"
#include "platform/files/resourceManager.h"

namespace platform {

// Resolves the alias record held in `alias` (not changed, not taken over). Tries, in order, the POSIX
// path of the record, that path below the volume's mount point the record names, and the record's
// volume name, parent directory ID and file name. 0 with *target set; paramErr for a null handle or
// a record that does not parse; fnfErr when no candidate names an existing item. fromFile (a base for
// relative searches) is not used; *wasChanged (may be null) is always false: records are not updated.
OSErr ResolveAlias(const FSSpec* fromFile, Handle alias, FSSpec* target, bool* wasChanged);

}  // namespace platform
