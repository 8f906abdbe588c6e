/*
 * Translates between the panel's menus and command-line text, and reports the settings the panel
 * ends up showing. SizeValues and PrivacyValues give each menu item's value by index. MenuChoice
 * maps text to an index through those values or the titles that MenuTitles reads, and MenuChoices
 * spells out the accepted words for error messages. ReadEffectiveSettings reads the session's
 * controls after the choices are applied, and SettingsHeader formats the result.
 */
#include "host/exportSettings.h"

#include <cstdlib>

#include "platform/text/uniString.h"
#include "service/tavloApiHost.h"

namespace host {
namespace {

std::string UTF8(const std::u16string& text) {
  std::string out;
  platform::unicode::EncodeUTF8(text, &out);
  return out;
}

// Lowercases ASCII only: bytes outside A–Z, including UTF-8 sequences, pass through unchanged, so
// non-ASCII titles match only with identical case.
std::string Folded(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

const std::vector<std::string>& SizeValues() {
  // The order must match the panel's size menu, since MenuChoice returns positions in this list as
  // menu indices.
  static const std::vector<std::string> values = {"own", "1600", "1200", "800", "640"};
  return values;
}

const std::vector<std::string>& PrivacyValues() {
  static const std::vector<std::string> values = {"0", "500", "800", "1000"};
  return values;
}

std::vector<std::string> MenuTitles(const platform::PopUpButton* menu) {
  std::vector<std::string> titles;
  if (!menu || !menu->menu()) return titles;
  for (int32_t i = 0; i < menu->menu()->numberOfItems(); ++i)
    titles.push_back(UTF8(menu->menu()->itemAtIndex(i)->title()));
  return titles;
}

std::optional<int> MenuChoice(const std::string& text, const std::vector<std::string>& values,
                              const std::vector<std::string>& titles) {
  // Exact, case-sensitive values are tried before titles, so "800" picks the value even if some
  // title also folds to "800".
  for (size_t i = 0; i < values.size(); ++i)
    if (text == values[i]) return int(i);
  // Titles beyond the number of values are ignored, and empty titles never match. For example,
  // "1600 PIXELS" against the title "1600 pixels" at index 1 gives 1.
  for (size_t i = 0; i < titles.size() && i < values.size(); ++i)
    if (!titles[i].empty() && Folded(text) == Folded(titles[i])) return int(i);
  return std::nullopt;
}

std::string MenuChoices(const std::vector<std::string>& values, const std::vector<std::string>& titles) {
  std::string out;
  // The first item is bare, the last follows " or " and the others follow ", ":
  // {"0","500","800","1000"} gives "0, 500, 800 or 1000".
  for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + values[i];
  if (!titles.empty()) {
    out += ", or a title of the menu:";
    for (size_t i = 0; i < titles.size(); ++i) out += (i == 0 ? " \"" : ", \"") + titles[i] + "\"";
  }
  return out;
}

EffectiveSettings ReadEffectiveSettings(ExportSession& session, const std::string& serviceFlag,
                                        bool accountFromFlag, bool sizeFromFlag, bool privacyFromFlag,
                                        bool albumFromFlag) {
  EffectiveSettings s;
  s.account = session.AccountShown();
  s.accountFrom = accountFromFlag ? kFromFlag : kFromStored;
  s.service = TavloApiHost();
  const char* environment = getenv("TAVLO_API_HOST");
  // The source is a non-empty flag, else a non-empty environment variable, else the build; the
  // value itself comes from TavloApiHost in every case.
  s.serviceFrom = !serviceFlag.empty() ? kFromFlag : environment && *environment ? kFromEnvironment : kFromBuild;
  if (platform::PopUpButton* size = session.SizeMenu()) {
    // A missing menu leaves the index at -1 and the title empty, which the header prints as
    // "(none)".
    s.sizeIndex = size->indexOfSelectedItem();
    s.sizeTitle = UTF8(size->title());
  }
  s.sizeFrom = sizeFromFlag ? kFromFlag : kFromStored;
  if (platform::PopUpButton* privacy = session.PrivacyMenu()) {
    s.privacyIndex = privacy->indexOfSelectedItem();
    s.privacyTitle = UTF8(privacy->title());
  }
  s.privacyFrom = privacyFromFlag ? kFromFlag : kFromStored;
  const platform::Button* createAlbum = session.CreateAlbumCheckbox();
  const platform::TextField* albumName = session.AlbumNameField();
  const bool intoAlbum = createAlbum && createAlbum->state() == platform::Button::kOnState;
  // The album stays "" (no album) unless the checkbox is on and the name field exists; an on
  // checkbox with an empty name also gives "".
  if (intoAlbum && albumName) s.album = UTF8(albumName->stringValue());
  s.albumFrom = albumFromFlag ? kFromFlag : "default";
  const platform::Button* keychain = session.KeychainCheckbox();
  s.rememberPassword = keychain && keychain->state() == platform::Button::kOnState;
  return s;
}

std::string SettingsHeader(const EffectiveSettings& s) {
  auto line = [](const char* name, const std::string& value, const std::string& from) {
    // line("size:    ", "800", "flag") gives "  size:    800  (flag)" and a newline.
    // rememberPassword and the indices are not printed.
    return std::string("  ") + name + value + "  (" + from + ")\n";
  };
  std::string out;
  out += line("account: ", s.account.empty() ? "(none)" : s.account, s.accountFrom);
  out += line("service: ", s.service, s.serviceFrom);
  out += line("size:    ", s.sizeTitle.empty() ? "(none)" : s.sizeTitle, s.sizeFrom);
  out += line("privacy: ", s.privacyTitle.empty() ? "(none)" : s.privacyTitle, s.privacyFrom);
  out += line("album:   ", s.album.empty() ? "no album" : "\"" + s.album + "\"", s.albumFrom);
  return out;
}

}  // namespace host
