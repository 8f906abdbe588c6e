// cocoaUtils: class methods shared by the maker's modules; no state. This file holds the interface
// translation: interface definitions are laid out with reference texts instead of words, "##n" for
// entry n of string table 1100 and "+#n" for entry n of table 1001 (see localizedStrings.h), and at
// set-up a view tree is walked and every such reference replaced by the text of the user's
// language. Texts without the marker are left as they are.
//
// Threads: interface thread only (it touches widgets).
//
// The conversions and process functions (cocoaUtilsConversions.cpp) keep no state. The toolkit's
// image and the graphics library's image are both platform::RasterImage; images are returned as new
// objects owned by the caller, null meaning none. Zip archives are written by the copy tool
// (platform/files/copyTool.h) with the arguments "-ck", source, target: a folder's contents are
// archived without the folder itself (as `ditto -ck` without --keepParent does; pass the parent to
// keep the name). The image conversions may run on any thread here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/fileManager.h"
#include "platform/graphics/rasterImage.h"
#include "platform/ui/widgets.h"
#include "support/stringEngine.h"

class cocoaUtils {
 public:
  cocoaUtils() = delete;

  // The looked-up text when `text` is a reference ("##" or "+#", then a decimal number that is not
  // 0, read like intValue: leading blanks, sign, digits up to the first other character); otherwise
  // the text itself.
  static std::u16string translateADialogString(std::u16string_view text);
  // Translates the view and, depth first, every view below it: tool tips of any view; the items of
  // a pop-up button's menu; the placeholder of a text field; else the title of a box or button,
  // else the string value of any other control. Each setter (and the whole placeholder step) is
  // guarded: a platform::WidgetException raised inside is ignored and the walk goes on; any other
  // exception passes to the caller. The tool tip step is not guarded. Null does nothing.
  static void translateOneView(platform::View* view);
  // Translates the window's content view.
  static void translateWindow(platform::Window* window);

  // A new canvas of the source's width and height with the source drawn into it at (0, 0, width,
  // height). A RasterImageError while the canvas is made or drawn is caught: the result is then the
  // canvas as far as it was drawn (null when the canvas could not be made). Null for null.
  static std::unique_ptr<platform::RasterImage> convertCGImageRefToNSImage(
      const platform::RasterImage* image);
  // The image decoded again from its TIFF representation (image 0). Null for null, or when the TIFF
  // cannot be made or decoded.
  static std::unique_ptr<platform::RasterImage> cuConvertNSImageToCGImageRef(
      const platform::RasterImage* image);
  // The reference's current POSIX path (UTF-8); none when the reference does not lead to its item or
  // the path needs more than 2047 bytes (the 2048-byte buffer holds a terminator as well).
  static std::optional<std::string> cuGetPathFromFSRef(const FSRef& ref);
  // Archives sourcePath into the zip file targetPath with the copy tool and returns its exit status
  // (0 success; the non-zero statuses are listed in copyTool.h). When deleteOriginal is set and the
  // status is 0 the source (file or folder, links not followed) is removed; whether that removal
  // succeeds does not change the result. On any other status the source is left as it was.
  static int32_t compressToZIPFile(const std::string& sourcePath, const std::string& targetPath,
                                   bool deleteOriginal);
  // No world map on this system: always null.
  static std::unique_ptr<platform::RasterImage> earthMapImage(double latitude, double longitude);
};

// Status of cuCreateAndOpenTextFile when the empty file cannot be created.
constexpr OSErr kCuCreateFileFailed = -68;

// Creates an empty file at the POSIX path (an existing file is emptied), makes a reference to it and
// opens its data fork read-write through the file engine (feOpenExistingFileRef), storing the fork in
// *fork, which the caller closes. kCuCreateFileFailed when the file cannot be created or emptied;
// otherwise the status of the reference or of the open.
OSErr cuCreateAndOpenTextFile(VSTString path, FSIORefNum* fork);

// There is no toolkit to load and no autorelease pool here: cocoaUtilsLaunch returns null and
// cocoaUtilsQuit does nothing. Both may be called any number of times.
void* cocoaUtilsLaunch();
void cocoaUtilsQuit();
