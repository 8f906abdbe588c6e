// cocoaUtils: class methods shared by the maker's modules; no state. This file holds the interface
// translation: interface definitions are laid out with reference texts instead of words, "##n" for
// entry n of string table 1100 and "+#n" for entry n of table 1001 (see localizedStrings.h), and at
// set-up a view tree is walked and every such reference replaced by the text of the user's
// language. Texts without the marker are left as they are.
//
// Threads: interface thread only (it touches widgets).
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/widgets.h"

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
};
