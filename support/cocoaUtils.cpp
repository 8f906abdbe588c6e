#include "support/cocoaUtils.h"

#include "support/localizedStrings.h"
#include "support/stringEngine.h"

namespace {

constexpr int16_t kHashTable = 1100;  // texts written "##n"
constexpr int16_t kPlusTable = 1001;  // texts written "+#n"

// Decimal value like intValue: leading white space, optional sign, digits up to the first other
// character; 0 when there are none.
int32_t IntValue(std::u16string_view text) {
  VSTString h =
      VSTStringFromUTF16(reinterpret_cast<const UniChar*>(text.data()), VSTIndex(text.size()));
  const int32_t value = VSTStringGetIntValue(h);
  VSTStringRelease(&h);
  return value;
}

}  // namespace

std::u16string cocoaUtils::translateADialogString(std::u16string_view text) {
  if (text.size() <= 2) return std::u16string(text);
  int16_t table = 0;
  if (text[0] == u'#' && text[1] == u'#') {
    table = kHashTable;
  } else if (text[0] == u'+' && text[1] == u'#') {
    table = kPlusTable;
  } else {
    return std::u16string(text);
  }
  const int32_t value = IntValue(text.substr(2));
  if (value == 0) return std::u16string(text);
  VSTString found = iuGetIndCFString(table, static_cast<int16_t>(value));
  if (!found) return std::u16string(text);
  std::u16string result(found->View());
  VSTStringRelease(&found);
  return result;
}

void cocoaUtils::translateOneView(platform::View* view) {
  using namespace platform;
  if (!view) return;
  bool handled = false;

  // 1. Tool tip (not guarded).
  if (const std::optional<std::u16string>& tip = view->toolTip(); tip) {
    view->setToolTip(translateADialogString(*tip));
  }

  // 2. Pop-up button: its menu's items.
  if (auto* popUp = dynamic_cast<PopUpButton*>(view)) {
    if (Menu* menu = popUp->menu()) {
      const int32_t count = menu->numberOfItems();
      for (int32_t i = 0; i < count; ++i) {
        MenuItem* item = menu->itemAtIndex(i);
        if (!item || item->title().empty()) continue;
        try {
          item->setTitle(translateADialogString(item->title()));
        } catch (const WidgetException&) {
        }
      }
    }
    handled = true;
  }

  // 3. Text field placeholder (whatever the flag says; the flag is not changed).
  if (auto* field = dynamic_cast<TextField*>(view)) {
    try {
      if (const std::optional<std::u16string> placeholder = field->placeholderString()) {
        field->setPlaceholderString(translateADialogString(*placeholder));
      }
    } catch (const WidgetException&) {
    }
  }

  // 4. Box title.
  if (!handled) {
    if (auto* box = dynamic_cast<Box*>(view); box && !box->title().empty()) {
      try {
        box->setTitle(translateADialogString(box->title()));
        handled = true;
      } catch (const WidgetException&) {
      }
    }
  }

  // 5. Button title.
  if (!handled) {
    if (auto* button = dynamic_cast<Button*>(view)) {
      const std::u16string title = button->title();
      if (!title.empty()) {
        try {
          button->setTitle(translateADialogString(title));
          handled = true;
        } catch (const WidgetException&) {
        }
      }
    }
  }

  // 6. Any other control: its string value.
  if (!handled) {
    if (auto* control = dynamic_cast<Control*>(view); control && !control->stringValue().empty()) {
      try {
        control->setStringValue(translateADialogString(control->stringValue()));
        handled = true;
      } catch (const WidgetException&) {
      }
    }
  }

  // 7. Subviews, depth first; the count is read again at each step.
  const std::vector<View*>& subviews = view->subviews();
  for (size_t i = 0; i < subviews.size(); ++i) {
    if (View* child = subviews[i]) translateOneView(child);
  }
}

void cocoaUtils::translateWindow(platform::Window* window) {
  if (window) translateOneView(window->contentView());
}
