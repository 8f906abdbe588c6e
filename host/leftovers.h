// leftovers: removes what a killed earlier run of ours left behind, when the host starts: the
// temporary files of atomic property list writes (".<name>.XXXXXX" beside the file, as
// platform/files/propertyList.h writes them), partial renders at the export's temporary path
// ("TavloUploaderTemp<n>.jpg"), empty private render folders ("TavloUploader.XXXXXX"), and the
// render-ahead folders of processes that are gone ("TavloRenderAhead-<pid>.XXXXXX" with their
// "render-<n>.jpg" files; host/renderAhead).
// Only what matches those patterns exactly, belongs to this user, is a regular file (an empty folder
// for the last kind) and was last changed before `before` is removed: never anyone else's, never one
// a running program may still be writing.
// Thread safety: no state; call once at start-up.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace host {

// Removes the leftovers beside each of `propertyListFiles` and in each of `renderFolders`; returns
// how many it removed.
int RemoveLeftovers(const std::vector<std::string>& propertyListFiles,
                    const std::vector<std::string>& renderFolders, std::time_t before);

// The same for the host's own files: its preference files and /tmp (and $XDG_RUNTIME_DIR), for
// leftovers older than a minute before now.
int RemoveOwnLeftovers();

}  // namespace host
