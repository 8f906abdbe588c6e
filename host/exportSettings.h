// The settings an export runs with, as the plug-in's panel shows them once the command line's
// choices are applied over the stored ones, and where each came from; the menus' choices may be given
// by their number (size 1600, privacy 500) or by the menu item's own title ("1600 pixels", "Family").
// Used on the interface thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/exportSession.h"

namespace host {

// Where a setting came from.
inline constexpr char kFromFlag[] = "flag";
inline constexpr char kFromStored[] = "stored";
inline constexpr char kFromEnvironment[] = "environment";
inline constexpr char kFromBuild[] = "built in";

struct EffectiveSettings {
  std::string account, accountFrom;
  std::string service, serviceFrom;
  int sizeIndex = -1;
  std::string sizeTitle, sizeFrom;
  int privacyIndex = -1;
  std::string privacyTitle, privacyFrom;
  std::string album, albumFrom;  // album "" for none
  bool rememberPassword = false;
};

// The size and privacy values of the menus' items, in menu order.
const std::vector<std::string>& SizeValues();     // own, 1600, 1200, 800, 640
const std::vector<std::string>& PrivacyValues();  // 0, 500, 800, 1000

// The titles of a pop-up menu's items, in order.
std::vector<std::string> MenuTitles(const platform::PopUpButton* menu);
// The item that `text` names: one of `values`, or (case ignored) one of `titles`; none otherwise.
std::optional<int> MenuChoice(const std::string& text, const std::vector<std::string>& values,
                              const std::vector<std::string>& titles);
// "own, 1600, 1200, 800, 640 or a title of the menu: "Original size", ..." for error messages.
std::string MenuChoices(const std::vector<std::string>& values, const std::vector<std::string>& titles);

// What the panel shows now; the `*From` flags say which settings the command line gave.
EffectiveSettings ReadEffectiveSettings(ExportSession& session, const std::string& serviceFlag,
                                        bool accountFromFlag, bool sizeFromFlag, bool privacyFromFlag,
                                        bool albumFromFlag);

// The run's header: one line per setting with its source.
std::string SettingsHeader(const EffectiveSettings& settings);

}  // namespace host
