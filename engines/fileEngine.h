// fileEngine: the shared modules' status-returning layer over the file system (the File Manager,
// Resource Manager and Alias Manager of platform/files; docs/file-manager.md). Items are reached by
// file-system references (FSRef: one existing item by its path and identity, so later opens, sizes
// and names reach that same item or fail with fnfErr) or by FSSpecs (FSSpec: volume,
// parent directory ID and a name of at most 63 bytes, passed by value).
//
// Results are 16-bit file system status codes widened to 32 bits, passed through unchanged, plus
// the engine's own: -1 (nothing found or a refusal), -50 paramErr (a URL that names no item), -108
// memFullErr (a working buffer cannot be allocated), -109 nilHandleErr (the resource-fork copy
// buffer), -192 resNotFound (a read or write that moved fewer bytes than asked without an error).
// Functions that return a value give 0, false or null on failure. Strings handed out are new
// handles the caller releases. Thread safety: none. Resource-file operations change the process's
// current resource file; run the engine on one thread at a time. The only state is forkName,
// written by feInitialize.
#pragma once

#include <cstdint>

#include "platform/files/fileManager.h"
#include "support/stringEngine.h"

using OSType = uint32_t;  // four characters, big-endian ('TEXT' is 0x54455854)

// The name of the data fork (empty here: the data fork is the file itself); zero until
// feInitialize.
extern HFSUniStr255 forkName;

// Fills forkName and opens the process's own resource file ("TavloUploader.rsrc" of the plug-in's
// bundle com.vistrel.TavloUploader, else of the main bundle), whose 'vers' 1 and 3 new files
// receive. Returns the status of getting the fork name; a missing resource file is not an error
// (new files then get no version resources).
OSStatus feInitialize();
// Opens the resource file at forkPath as the process's own (for a host with its resources
// elsewhere); the Resource Manager's status.
OSStatus feOpenApplicationResources(const char* forkPath);

// ---- Files and forks ----------------------------------------------------------------------------
// A fork is named by the 16-bit reference number of an open fork, which the caller closes
// (FSCloseFork, or CloseResFile for a resource file). Reads and writes bypass the page cache.

// Creates the file and opens one fork read-write. dataFork non-zero: the data fork; an existing
// file gives -48 (dupFNErr), is not opened, and receives version resources unless it has 'vers' 1.
// dataFork 0: the resource fork, opened as the current resource file (also for an existing file)
// and given 'vers' 1 and 2 from the process's 'vers' 1 and 3.
OSStatus feCreateNewFile(FSSpec spec, FSIORefNum* fork, int dataFork, OSType type, OSType creator);
// Gives a file 'vers' 1 and 2 (copies of the process's 'vers' 1 and 3) unless it has 'vers' 1.
void feAddVersRessource(FSSpec spec, OSType type, OSType creator);
// Creates `name` in `parent` with the type and creator in its Finder information and opens its data
// fork read-write; -48 when the name exists. A failed open is logged and returned; the file stays.
OSStatus feCreateAndOpenDataFileUnicode(const FSRef& parent, const HFSUniStr255& name,
                                        FSIORefNum* fork, FSRef* newRef, OSType type,
                                        OSType creator);
// Makes sure a file exists at the POSIX path (an existing one keeps its contents) and opens its
// data fork read-write. -108 when the path buffer cannot be allocated; a missing folder gives the
// file system's status.
OSStatus feCreateAndOpenTextFile(VSTString path, FSIORefNum* fork);
// Opens a fork of an existing file: read-write only when write is exactly 1, the data fork only
// when dataFork is exactly 1. A resource fork is opened as the current resource file: the Resource
// Manager's status, or -1 when it gave reference -1 without one.
OSStatus feOpenExistingFile(FSSpec spec, FSIORefNum* fork, int write, int dataFork);
OSStatus feOpenExistingFileRef(const FSRef& ref, FSIORefNum* fork, int write, int dataFork);

// Makes a reference to the existing item at a POSIX path (a string handle; a relative path is taken
// from the working folder). 0 when made; -108 when the UTF-8 buffer cannot be allocated; otherwise
// the file system's code (-43 for a missing item, -120 when a folder on the way is missing), and
// *ref is then left unusable (cleared).
OSStatus feMakeFSRefFromPath(VSTString path, FSRef* ref);

// Reads count bytes at position into buffer. A read that moved fewer bytes than asked without the
// file system reporting an error gives -192; an error of the file system (eofErr for a read past
// the end, rfNumErr for a reference that is not open) is passed through unchanged.
OSStatus feReadFromFile(FSIORefNum fork, uint64_t position, uint32_t count, void* buffer);
// Writes count bytes from buffer at position (-192 for a short write).
OSStatus feWriteToFile(FSIORefNum fork, uint64_t position, uint32_t count, const void* buffer);
// Writes count bytes from buffer at the end of the fork, as one append (O_APPEND): two writers
// appending to one file never overwrite each other's bytes.
OSStatus feAppendToFile(FSIORefNum fork, uint32_t count, const void* buffer);
// The fork's logical length into *length.
OSStatus feGetEOF(FSIORefNum fork, uint64_t* length);
// Cuts or extends the fork to length bytes.
OSStatus feSetEOF(FSIORefNum fork, uint64_t length);
// Copies length bytes between two open forks in chunks of at most 16 MiB (one buffer); -108 when
// the buffer cannot be allocated; a failure leaves the destination partly written.
OSStatus feCopyFileData(FSIORefNum source, uint64_t sourcePosition, uint64_t length,
                        FSIORefNum destination, uint64_t destinationPosition);
// Copies the whole resource fork of source into a new resource fork of destination (with the
// source's type and creator); -48 when the destination already has a resource fork; -109 when the
// buffer cannot be allocated.
OSStatus feCopyRessourceFile(FSSpec source, FSSpec destination);

// ---- References, FSSpecs and paths
// ---------------------------------------------------------

// The existing item `name` in `parent`.
OSStatus feMakeFSRefFromParent(const FSRef& parent, VSTString name, FSRef* out);
// The folder with that directory ID on that volume.
OSStatus feMakeFSRefFromNodeID(int16_t volume, uint32_t dirID, FSRef* out);
// The item a "file://" URL (percent-escaped; host empty or "localhost") names; -50 when there is
// none.
OSStatus feGetFSRefFromCFURL(VSTString url, FSRef* out);
// FSMakeFSSpec: name is a Pascal string (length byte and up to 255 bytes; more than 63 is
// bdNamErr).
OSStatus feMakeFSSpec(int16_t volume, uint32_t dirID, const uint8_t* name, FSSpec* out);
// Fills the FSSpec directly (the 64 name bytes as they are), asking nothing.
void feMakeFastFSSpec(int16_t volume, uint32_t dirID, const uint8_t name[64], FSSpec* out);
OSStatus feMakeFSSpecFromFSRef(const FSRef& ref, FSSpec* out);
// The item's parent folder (an empty reference for a volume's root folder).
OSStatus feGetParentRef(const FSRef& ref, FSRef* parent);
// The named item's ID; on failure 2 (the root's) and the status.
OSStatus feGetDirID(FSSpec spec, uint32_t* dirID);
OSStatus feGetVolRefAndDirIDFromPath(const char* path, int16_t* volume, uint32_t* nodeID);
// The item's volume; 0 on failure.
int16_t feGetVolumeRefFromFSRef(const FSRef& ref);
VSTString feGetItemNameFromRef(const FSRef& ref);
// The item's path: style 0 POSIX, 1 HFS ("Volume:folder:file"; ':' in names becomes '/').
VSTString feGetPathFromFSRef(const FSRef& ref, int pathStyle);
// HFS path of a folder given by volume and directory ID.
VSTString feGetPathCFString(int16_t volume, uint32_t dirID);
// Selector 13: the user's desktop folder (created when missing); any other: null.
VSTString feGetPathOfSpecialFolder(int32_t selector);
// Makes the name safe for file systems in place: -1 for an empty name, else 0.
OSStatus feCheckFileNameRef(HFSUniStr255* name);
// "base n" + extension for the first n in 1..100 not in parent (the one for 100 when all exist).
VSTString feGetUniqueFileName(const FSRef& parent, VSTString base, VSTString extension);

// ---- Item information
// ----------------------------------------------------------------------------

bool feItemExists(const FSRef& parent, VSTString name);
bool feIsFolder(const FSRef& ref);
uint64_t feGetFileDataSize(const FSRef& ref);
// Low 32 bits of the content modification date in seconds since 1 January 1904 UTC; 0 on failure.
uint32_t feGetFileModificationDate(const FSRef& ref);
OSStatus feGetFileTypeAndCreator(const FSRef& ref, OSType* type, OSType* creator);
bool feHasCustomIcon(const FSRef& ref);
// flag 1 sets kIsInvisible, any other value clears it.
OSStatus feMakeFileInvisible(FSSpec spec, int flag);
// Replaces an alias file's FSSpec by its target's; false when it is no alias or unresolved.
bool feResolveAlias(FSSpec* spec);
// The mounted volumes on the same physical disk as this one (itself included); 1 when its disk
// cannot be told.
int32_t feNumberOfVolumesOnDisk(int16_t volume);

// ---- Changing items
// ------------------------------------------------------------------------------

OSStatus feCreateFolder(const FSRef& parent, VSTString name, FSRef* out);
// newName: length byte and up to 255 bytes.
OSStatus feRenameFile(FSSpec spec, const uint8_t* newName);
OSStatus feRenameFolder(FSSpec spec, const uint8_t* newName);
OSStatus feDeleteFileAtPath(const char* path);
// Moves the file into its volume's trash, deleting it when the trash cannot be found or the move
// fails. A name already in the trash is no failure: the file is kept there under a free name.
OSStatus feDeleteFile(FSSpec spec);
// Moves the item into the trash; a missing trash is returned (nothing deleted); a failed move
// deletes.
OSStatus feMoveFileToTrash(const FSRef& ref);
// As feMoveFileToTrash, but a missing trash also leads to deletion (of an empty folder).
OSStatus feMoveFolderToTrash(const FSRef& ref);
