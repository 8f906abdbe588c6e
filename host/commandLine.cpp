/*
 * Parses the command line of the export tool and runs one of its commands: importing a folder into
 * a photo library, listing the library or recording a photo's position, exporting photos through
 * the export plug-in's session, listing the service's albums, or printing help documents. Every
 * command except the help documents first chooses a library folder, and every command except
 * import opens an existing library, which is then recorded as the current one. An export opens one
 * panel session to work out the settings and filters out photos that cannot be rendered or were
 * already uploaded. It then opens a second session over the remaining photos only, with the
 * workspace and password store swapped for recording wrappers and a tracker watching the requests.
 * Results from the tracker, the session and the wrappers are merged into one report, whose status
 * becomes the exit code.
 */
#include "host/commandLine.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/exitStatus.h"
#include "host/exportReport.h"
#include "host/exportSession.h"
#include "host/exportSettings.h"
#include "host/exportTracker.h"
#include "host/commandLineDocs.h"
#include "host/leftovers.h"
#include "host/libraryImporter.h"
#include "host/libraryLocation.h"
#include "host/picturesFolder.h"
#include "host/selectionCheck.h"
#include "host/uploadRecords.h"
#include "platform/files/userLibrary.h"
#include "platform/net/requestOutcome.h"
#include "platform/security/keychain.h"
#include "platform/system/preferences.h"
#include "platform/ui/workspace.h"
#include "service/tavloApiHost.h"
#include "service/tavloServiceClient.h"

namespace host {
namespace {

constexpr char kHostIdentifier[] = "com.apple.iPhoto";  // names the host's (and plug-in's) preferences

// Set by the signal handler and polled by the export's cancel callback; atomic because it is
// written from a signal context.
std::atomic<bool> gCancel{false};

// Installed only while the export runs; switching both signals back to their default action leaves
// the run one chance to stop between photos.
void OnInterrupt(int) {
  gCancel.store(true);
  signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
  signal(SIGTERM, SIG_DFL);
}

// Library folder used when neither --library nor a recorded current library gives one.
std::string DefaultLibraryFolder() { return PicturesFolder() + "/Tavlo Library"; }

// The library of --library, else the one recorded as current, else the default folder.
std::string ChooseLibraryFolder(const std::string& option) {
  if (!option.empty()) return option;
  std::string current = CurrentLibraryFolder();
  return current.empty() ? DefaultLibraryFolder() : current;
}

// With create true a missing library is built; with create false a failure also prints the import
// command that builds one. A library that opens but cannot be recorded as current is still
// returned, with a warning only.
std::unique_ptr<PhotoLibrary> OpenLibrary(const std::string& folder, bool create) {
  std::string error;
  auto library = PhotoLibrary::Open(folder, create, &error);
  if (!library) {
    std::cerr << "tavlo-export: " << error << "\n";
    if (!create) std::cerr << "  (build one with: tavlo-export --library DIR library import FOLDER)\n";
    return nullptr;
  }
  if (!RecordCurrentLibrary(library->folder(), &error))
    std::cerr << "tavlo-export: warning: " << error << "\n";
  return library;
}

// Formats a pair with six decimals, for example 48.1, 11.5 becomes "48.100000, 11.500000"; a
// missing latitude or longitude gives "none".
std::string Position(std::optional<double> lat, std::optional<double> lon) {
  if (!lat || !lon) return "none";
  char text[64];
  snprintf(text, sizeof text, "%.6f, %.6f", *lat, *lon);
  return text;
}

// A photo's position as the export will find it: from its file, else from the library.
std::string PositionOf(const LibraryPhoto& photo) {
  // The file's metadata wins only when it reads and has a latitude; otherwise the library's own
  // position is used, which `library locate` sets without touching the file.
  PhotoMetadata metadata;
  std::string error;
  if (ReadPhotoMetadata(photo.sourcePath, &metadata, &error) && metadata.latitude)
    return Position(metadata.latitude, metadata.longitude) + " (file)";
  if (photo.latitude) return Position(photo.latitude, photo.longitude) + " (library)";
  return "none";
}

// The prefix includes the trailing slash, so for folder "/L" the path "/L/a/b.jpg" becomes
// "a/b.jpg" while "/Lx/b.jpg" is returned unchanged.
std::string Relative(const PhotoLibrary& library, const std::string& path) {
  const std::string prefix = library.folder() + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// Comment lines as the host keeps them: parts separated by carriage returns.
std::vector<std::string> CommentLines(const std::string& comment) {
  // Carriage returns and newlines both split, and empty parts are dropped: "a\r\rb\n" gives ["a",
  // "b"], and an empty comment gives no lines.
  std::vector<std::string> lines;
  std::string line;
  for (char c : comment) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Writes the whole library as one JSON document with a photos array and an albums array; the
// position object also says whether it came from the file or from the library.
int ListLibraryJSON(PhotoLibrary& library) {
  nlohmann::json photos = nlohmann::json::array(), albums = nlohmann::json::array();
  for (const LibraryPhoto& p : library.Photos()) {
    nlohmann::json entry = {{"id", p.key},           {"title", p.title},     {"comment", p.comment},
                            {"keywords", p.keywords}, {"file", p.imagePath}, {"width", p.width},
                            {"height", p.height}};
    PhotoMetadata metadata;
    std::string error;
    // A position from the file needs only a latitude to be used, while the library's position
    // needs both coordinates, else the entry's position is null.
    if (ReadPhotoMetadata(p.sourcePath, &metadata, &error) && metadata.latitude)
      entry["position"] = {{"latitude", *metadata.latitude}, {"longitude", *metadata.longitude}, {"from", "file"}};
    else if (p.latitude && p.longitude)
      entry["position"] = {{"latitude", *p.latitude}, {"longitude", *p.longitude}, {"from", "library"}};
    else
      entry["position"] = nullptr;
    photos.push_back(std::move(entry));
  }
  for (const LibraryAlbum& a : library.Albums())
    albums.push_back({{"id", a.key}, {"name", a.name}, {"photos", a.photoKeys}});
  nlohmann::json doc = {{"library", library.folder()}, {"photos", std::move(photos)}, {"albums", std::move(albums)}};
  // The replace error handler turns invalid UTF-8 in titles or comments into replacement
  // characters instead of making dump throw.
  std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}

// Plain-text listing: one block per photo with its path relative to the library folder, then one
// line per album with its photo keys.
int ListLibrary(PhotoLibrary& library) {
  auto photos = library.Photos();
  auto albums = library.Albums();
  std::cout << "Library " << library.folder() << ": " << photos.size() << " photo(s), " << albums.size()
            << " album(s)\n";
  for (const LibraryPhoto& p : photos) {
    std::cout << "  " << p.key << "  " << (p.title.empty() ? "(untitled)" : p.title) << "\n"
              << "      file: " << Relative(library, p.imagePath) << "  " << p.width << "x" << p.height
              << "\n      position: " << PositionOf(p) << "\n";
    if (!p.keywords.empty()) {
      std::cout << "      keywords:";
      for (const std::string& k : p.keywords) std::cout << " [" << k << "]";
      std::cout << "\n";
    }
    // The first comment line carries the label and the rest are indented to line up under it.
    auto lines = CommentLines(p.comment);
    for (size_t i = 0; i < lines.size(); ++i)
      std::cout << (i == 0 ? "      comment: " : "               ") << lines[i] << "\n";
  }
  for (const LibraryAlbum& a : albums) {
    std::cout << "  album \"" << a.name << "\":";
    for (int64_t k : a.photoKeys) std::cout << " " << k;
    std::cout << "\n";
  }
  return 0;
}

// With --password-stdin exactly one line is read and a trailing carriage return is stripped, so
// input written with CRLF endings works. Without it, a non-terminal stdin yields an empty password
// without reading anything.
std::string ReadPassword(const std::string& account, bool fromStdin) {
  std::string password;
  if (fromStdin) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
  }
  if (!isatty(STDIN_FILENO)) return password;
  std::cerr << "Password for " << account << ": " << std::flush;
  termios old{};
  // Echo is turned off only when the terminal settings could be read, and only then restored
  // afterwards, so a failed tcgetattr still reads the password, just with echo on.
  bool restore = tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::getline(std::cin, password);
  if (restore) tcsetattr(STDIN_FILENO, TCSANOW, &old);
  // The newline typed by the user was not echoed, so one is printed to move past the prompt.
  std::cerr << "\n";
  return password;
}

// One line per photo while a run works: a bar on a terminal, else a line per message (for logs).
void ShowProgress(const RunProgress& p, int total, const std::string& title) {
  // Progress with an empty message prints nothing, so only updates that carry text reach the
  // terminal or the log.
  std::string message;
  platform::unicode::EncodeUTF8(p.message, &message);
  if (message.empty()) return;
  if (isatty(STDERR_FILENO)) {
    const int width = 24;
    // The bar is 24 cells wide; for example item 5 of 10 gives 12 '#' followed by 12 spaces. A
    // total of zero draws an empty bar rather than dividing by zero.
    int done = total > 0 ? int((p.currentItem * width) / uint32_t(total)) : 0;
    std::cerr << "\r[" << std::string(size_t(done), '#') << std::string(size_t(width - done), ' ') << "] "
              << message << "   " << std::flush;
  } else if (message.rfind("Upload Image ", 0) == 0) {
    std::cerr << message << ": " << (title.empty() ? "(untitled)" : title) << "\n";
  } else {
    std::cerr << message << "\n";
  }
}

// Records the final page the plug-in opens, then opens it unless told not to.
class FinalPage : public platform::WorkspaceWrapper {
 public:
  // Wraps the default workspace; `target_` is that wrapped workspace and receives the call only
  // when opening is wanted.
  explicit FinalPage(bool open) : WorkspaceWrapper(&platform::Workspace::Default()), open_(open) {}
  bool openURL(const std::string& url) override {
    urls.push_back(url);
    // Every URL is recorded for the report; when not opening, true is returned as if it had
    // opened.
    return open_ ? target_->openURL(url) : true;
  }
  std::vector<std::string> urls;

 private:
  bool open_;
};

// Option values shared by the export and albums commands; empty strings and false mean the option
// was not given, so the stored setting stays.
struct ExportOptions {
  bool all = false;
  std::string album;
  std::vector<int64_t> ids;
  std::string account;
  bool passwordStdin = false;
  // Unset when neither --remember nor --no-remember was given, which keeps the stored choice.
  std::optional<bool> remember;
  std::string size;
  std::string privacy;
  std::string intoAlbum;
  bool noAlbum = false;
  bool noOpen = false;
  bool force = false;
  bool dryRun = false;
  bool json = false;
  bool quiet = false;
  double timeout = 0;
  std::string service;  // --service, for the header's "where from"
};

// Records the statuses of password stores during the run, to tell the user when --remember could
// store nothing.
class StoreWatch : public platform::KeychainWrapper {
 public:
  // Wraps the process's password stores and forwards each call to them.
  StoreWatch() : KeychainWrapper(&platform::Keychains()) {}
  OSStatus addGenericPassword(std::string_view service, std::string_view account,
                              std::string_view password) override {
    OSStatus status = target_->addGenericPassword(service, account, password);
    // A duplicate-item status is not recorded, so lastAdd keeps the status of the last other add,
    // or stays unset.
    if (status != macerr::errSecDuplicateItem) lastAdd = status;
    return status;
  }
  std::optional<OSStatus> lastAdd;
};

// The panel's choices from the options (unset ones keep what the stored settings gave); the size and
// privacy menus are read from `session`'s panel for their titles. Reads a password when the panel
// shows none and `askPassword`. False (with a message) on bad options.
bool MakeChoices(ExportSession& session, const ExportOptions& o, bool askPassword, PanelChoices* choices) {
  // Only options that were given overwrite `choices`; remember is copied as is because it is
  // already optional.
  if (!o.account.empty()) choices->account = o.account;
  choices->rememberInKeychain = o.remember;
  if (!o.size.empty()) {
    // The value is matched against the size values and the titles of the session's size menu; no
    // match fails with the list of accepted values.
    choices->sizeIndex = MenuChoice(o.size, SizeValues(), MenuTitles(session.SizeMenu()));
    if (!choices->sizeIndex) {
      std::cerr << "tavlo-export: --size must be " << MenuChoices(SizeValues(), MenuTitles(session.SizeMenu()))
                << "\n";
      return false;
    }
  }
  if (!o.privacy.empty()) {
    choices->privacyIndex = MenuChoice(o.privacy, PrivacyValues(), MenuTitles(session.PrivacyMenu()));
    if (!choices->privacyIndex) {
      std::cerr << "tavlo-export: --privacy must be "
                << MenuChoices(PrivacyValues(), MenuTitles(session.PrivacyMenu()))
                << "\n";
      return false;
    }
  }
  if (!o.intoAlbum.empty()) {
    // Naming an album also switches album upload on; --no-album then switches it off, and the
    // parser keeps both options from being given together.
    choices->albumName = o.intoAlbum;
    choices->uploadIntoAlbum = true;
  }
  if (o.noAlbum) choices->uploadIntoAlbum = false;
  // Dry runs pass askPassword false, so they never prompt.
  if (!askPassword) return true;
  const bool accountChanged = !o.account.empty() && o.account != session.AccountShown();
  // A password is asked when it comes from stdin, when a different account than the shown one is
  // named, or when the panel shows none. Off a terminal and without --password-stdin, a changed
  // account gets an empty password so the shown one is not sent for the other account.
  if (o.passwordStdin || accountChanged || !session.PasswordShown()) {
    const std::string account = o.account.empty() ? session.AccountShown() : o.account;
    if (o.passwordStdin || isatty(STDIN_FILENO)) choices->password = ReadPassword(account, o.passwordStdin);
    else if (accountChanged) choices->password = "";
  }
  return true;
}

// Opens the plug-in's panel for the session; a failure is printed and reported as false.
bool OpenSession(ExportSession& session) {
  std::string error;
  if (session.OpenPanel(&error)) return true;
  std::cerr << "tavlo-export: " << error << "\n";
  return false;
}

// The photo keys the options select; nullopt (with a message) when they name photos or albums the
// library does not have.
std::optional<std::vector<int64_t>> Selection(PhotoLibrary& library, const ExportOptions& o) {
  // --ids wins over --album, and with neither every library photo is selected; each id must exist
  // in the library.
  std::vector<int64_t> selection;
  if (!o.ids.empty()) {
    for (int64_t id : o.ids) {
      if (!library.Photo(id)) {
        std::cerr << "tavlo-export: there is no photo " << id << " in the library (see: tavlo-export library list)\n";
        return std::nullopt;
      }
      selection.push_back(id);
    }
  } else if (!o.album.empty()) {
    // Every album with the given name is visited, so with duplicate names the last one's photos
    // are used; a named album without photos is reported like a missing one.
    for (const LibraryAlbum& a : library.Albums())
      if (a.name == o.album) selection = a.photoKeys;
    if (selection.empty()) {
      std::cerr << "tavlo-export: no album \"" << o.album << "\" with photos in the library\n";
      return std::nullopt;
    }
  } else {
    for (const LibraryPhoto& p : library.Photos()) selection.push_back(p.key);
  }
  return selection;
}

// Size of a photo of width x height after the size limit (fit within limit x limit, never enlarged).
std::string SizeAfterLimit(int width, int height, int sizeIndex) {
  // Index 0 and any index outside 1..4 mean no limit. For example 4000x3000 at index 1 (1600)
  // becomes round(4000*1600/4000) x round(3000*1600/4000) = 1600x1200, while 800x600 at index 1 is
  // kept as it is.
  static const int limits[] = {0, 1600, 1200, 800, 640};
  const int limit = sizeIndex > 0 && sizeIndex < 5 ? limits[sizeIndex] : 0;
  const int longest = std::max(width, height);
  if (limit > 0 && longest > limit) {
    // Both sides are scaled by the same factor and never drop below 1 pixel, so a 5000x2 photo at
    // 640 gives 640x1.
    width = std::max(1, int(std::lround(double(width) * limit / longest)));
    height = std::max(1, int(std::lround(double(height) * limit / longest)));
  }
  return std::to_string(width) + "x" + std::to_string(height);
}

// One line for a dry-run photo: title, size after the limit with the size menu's title, position,
// album and privacy title.
std::string DryRunText(const LibraryPhoto& photo, const EffectiveSettings& s) {
  std::string text = "\"" + photo.title + "\", " + SizeAfterLimit(photo.width, photo.height, s.sizeIndex) +
                     " (" + s.sizeTitle + "), position " + PositionOf(photo) + ", ";
  text += s.album.empty() ? "no album" : "album \"" + s.album + "\"";
  return text + ", privacy " + s.privacyTitle;
}

bool NoPosition(const LibraryPhoto& photo) {
  const std::string position = PositionOf(photo);
  // Prints with six decimals, so a position whose latitude prints as 0.000000, such as "0.000000,
  // 12.500000 (file)", is also treated as having no position.
  return position == "none" || position.rfind("0.000000,", 0) == 0;
}

int RunExport(PhotoLibrary& library, const ExportOptions& o) {
  // A positive --timeout is used for both timeout values passed to TavloSetDefaultTimeouts.
  if (o.timeout > 0) TavloSetDefaultTimeouts({o.timeout, o.timeout});
  auto chosen = Selection(library, o);
  if (!chosen) return kExitUsage;
  if (chosen->empty()) {
    std::cerr << "tavlo-export: the library has no photos to export\n";
    return kExitFailure;
  }

  // The settings: the panel over every selected photo, the options applied.
  PanelChoices choices;
  // The report is filled in stages: the settings here, each chosen photo's entry during filtering,
  // and the upload results after the run.
  RunReport report;
  report.library = library.folder();
  report.dryRun = o.dryRun;
  report.force = o.force;
  {
    // This session covers every chosen photo and lives only for this block, so its panel is closed
    // before the run's session opens over the filtered photos.
    ExportSession settingsSession(library, *chosen);
    if (!OpenSession(settingsSession)) return kExitFailure;
    if (!MakeChoices(settingsSession, o, !o.dryRun, &choices)) return kExitUsage;
    settingsSession.ApplyChoices(choices);
    // The flags tell the settings which values came from the command line rather than from what
    // was stored.
    report.settings = ReadEffectiveSettings(settingsSession, o.service, !o.account.empty(), !o.size.empty(),
                                            !o.privacy.empty(), !o.intoAlbum.empty() || o.noAlbum);
  }
  if (!o.json) {
    std::cout << (o.dryRun ? "Dry run of an export of " : "Export of ") << chosen->size()
              << " photo(s) from " << library.folder() << ":\n"
              << SettingsHeader(report.settings);
  }

  // Photos whose files can't be rendered, and photos already uploaded, are left out before the run.
  std::string error;
  // Without the upload records nothing is skipped as already uploaded and nothing is recorded
  // after the run; the export still proceeds.
  auto records = UploadRecords::Open(library.databasePath(), &error);
  if (!records) std::cerr << "tavlo-export: warning: " << error << " (already uploaded photos are not recognised)\n";
  std::vector<int64_t> selection;
  std::map<int64_t, std::string> checksums;
  std::map<int64_t, size_t> reportIndex;
  // Each chosen photo gets exactly one report entry, and reportIndex maps its key to that entry so
  // later steps, which work by position in `selection`, can find it.
  for (int64_t key : *chosen) {
    auto photo = library.Photo(key);
    PhotoReport entry;
    entry.key = key;
    entry.title = photo ? photo->title : "";
    entry.noPosition = photo && NoPosition(*photo);
    const std::string problem = photo ? ImageFileProblem(photo->imagePath) : "it is not in the library";
    if (!problem.empty()) {
      entry.status = PhotoStatus::kLeftOut;
      entry.reason = problem;
      std::cerr << "tavlo-export: left out photo " << key << " (" << (entry.title.empty() ? "untitled" : entry.title)
                << "): " << problem << "\n";
    } else {
      // The checksum is kept so the uploaded hook can store it with the record of a successful
      // upload.
      checksums[key] = FileChecksum(photo->imagePath);
      std::optional<UploadRecord> before;
      if (records && !o.force)
        before = records->Latest(key, report.settings.service, report.settings.account);
      // A photo is skipped only when a record for the same service and account exists and the
      // file's checksum is non-empty and equal to the recorded one; --force skips the lookup
      // entirely.
      if (before && !checksums[key].empty() && before->fileChecksum == checksums[key]) {
        entry.status = PhotoStatus::kAlreadyUploaded;
        entry.address = before->address;
      } else if (o.dryRun) {
        entry.status = PhotoStatus::kWouldUpload;
        entry.dryRun = DryRunText(*photo, report.settings);
      } else {
        selection.push_back(key);
      }
    }
    // Entries are stored in chosen order, which is the order the report prints them.
    reportIndex[key] = report.photos.size();
    report.photos.push_back(std::move(entry));
  }
  // Prints the report as JSON or text, adds a command for exporting the rest when the report
  // yields one, and maps the report to the exit status.
  auto finish = [&]() {
    if (o.json) {
      std::cout << ReportJSON(report);
    } else {
      std::cout << ReportText(report);
      if (std::string resume = ResumeCommand(report); !resume.empty())
        std::cout << "To export the rest: " << resume << "\n";
    }
    return ExitStatusOf(report);
  };
  // A dry run, or a selection emptied by filtering, ends here without opening the export session
  // or asking the service anything.
  if (o.dryRun || selection.empty()) return finish();

  std::map<int64_t, std::string> commentsBefore;
  // Comments before the run are kept to find out afterwards whether the photo's web address was
  // written into its comment.
  for (int64_t key : selection) commentsBefore[key] = library.Photo(key)->comment;

  // Both overrides are scoped to this function, so the plug-in sees the recording workspace and
  // password store only during this export.
  FinalPage finalPage(!o.noOpen);
  platform::ScopedOverride<platform::Workspace> useFinalPage(&finalPage);
  StoreWatch storeWatch;
  platform::ScopedOverride<platform::Keychain> useStoreWatch(&storeWatch);
  // Opened over the filtered selection, so plug-in item indexes are positions in `selection`, not
  // in the chosen list.
  ExportSession session(library, selection);
  if (!OpenSession(session)) return kExitFailure;
  session.ApplyChoices(choices);
  // False is reported to the user as a missing account name or password.
  if (!session.PressExport()) {
    std::cerr << "tavlo-export: an account name and a password are needed (--account NAME, and the "
                 "password on the terminal or with --password-stdin)\n";
    return kExitFailure;
  }
  // Warns only when remembering was asked for, or stored as the setting when no option was given,
  // and the last non-duplicate add returned a non-zero status.
  if (o.remember.value_or(report.settings.rememberPassword) && storeWatch.lastAdd && *storeWatch.lastAdd != 0)
    std::cerr << "tavlo-export: the password could not be remembered: "
              << (*storeWatch.lastAdd == macerr::errSecNotAvailable
                      ? "there is no keyring (Secret Service) and no file store"
                      : "the password store answered error " + std::to_string(*storeWatch.lastAdd))
              << ". To keep it in a file, set TAVLO_PASSWORD_STORE=file:$HOME/.config/tavlo/passwords.plist\n";

  ExportPluginProtocol& controller = session.plugin();
  ExportTracker::Hooks hooks;
  // The plug-in's progress is read under its own lock, since the run updates it while the tracker
  // asks.
  hooks.currentItem = [&controller] {
    controller.lockProgress();
    const int32_t item = int32_t(controller.progress()->currentItem);
    controller.unlockProgress();
    return item;
  };
  hooks.stopRun = [&controller] { controller.cancelExport(); };
  const std::string service = report.settings.service, account = report.settings.account;
  // Indexes outside `selection` are ignored; each successful upload is recorded with the photo
  // key, service, account, address, current time and the checksum taken before the run.
  hooks.uploaded = [&](int32_t index, const std::string& address) {
    if (!records || index < 0 || size_t(index) >= selection.size()) return;
    const int64_t key = selection[size_t(index)];
    std::string recordError;
    if (!records->Add({key, service, account, address, int64_t(time(nullptr)), checksums[key]}, &recordError))
      std::cerr << "tavlo-export: warning: " << recordError << "\n";
  };
  // A line per photo when it has ended, for logs (a terminal shows the progress bar instead).
  if (!o.quiet && !isatty(STDERR_FILENO)) {
    // Converts the 0-based index into a 1-based counter, for example index 0 of 3 photos prints
    // "[1/3]".
    hooks.photoEnded = [&](int32_t index, bool uploaded, const std::string& reason) {
      const size_t i = size_t(index);
      const std::string title =
          i < selection.size() ? report.photos[reportIndex[selection[i]]].title : std::string();
      std::cerr << ("[" + std::to_string(index + 1) + "/" + std::to_string(selection.size()) + "] " +
                    (title.empty() ? "(untitled)" : title) + ": " +
                    (uploaded ? std::string("uploaded") : "not uploaded: " + reason) + "\n");
    };
  }
  // The tracker observes every request made while `observe` is in scope, which covers the whole
  // run and the result collection below.
  ExportTracker tracker(hooks);
  platform::ScopedRequestObserver observe(&tracker);

  // The handlers are set just before the run and reset to their defaults right after, so Ctrl-C at
  // any other time ends the program at once.
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
  bool toldCancel = false;
  session.RunExport(
      [&](const RunProgress& p) {
        if (!o.quiet) {
          const size_t item = p.currentItem;
          // The progress item is a position in `selection`; positions past its end show no title.
          const std::string title =
              item < selection.size() ? report.photos[reportIndex[selection[item]]].title : std::string();
          ShowProgress(p, int(selection.size()), title);
        }
      },
      [&] {
        // The cancel notice is printed once even though this callback is polled repeatedly.
        if (gCancel.load() && !toldCancel) {
          toldCancel = true;
          std::cerr << "\ncancelling after the current photo (Ctrl-C again to stop at once)\n";
        }
        return gCancel.load();
      });
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  // Ends the progress bar's line, which was drawn with carriage returns and no newline.
  if (!o.quiet && isatty(STDERR_FILENO)) std::cerr << "\n";

  report.cancelled = gCancel.load();
  report.stoppedFor = tracker.stoppedFor();
  report.albumFailure = tracker.albumFailure();
  report.finalPages = finalPage.urls;
  const auto results = tracker.photos();
  const auto renderFailures = session.manager().renderFailures();
  // Each exported photo's entry is updated from the tracker's result at its position in
  // `selection`; entries for left-out or already uploaded photos are not touched.
  for (size_t i = 0; i < selection.size(); ++i) {
    const int64_t key = selection[i];
    PhotoReport& entry = report.photos[reportIndex[key]];
    auto result = results.find(int32_t(i));
    if (result != results.end() && result->second.uploaded) {
      entry.status = PhotoStatus::kUploaded;
      entry.address = result->second.address;
      if (!report.albumFailure.empty()) entry.note = "without the album";
      auto photo = library.Photo(key);
      // An unchanged comment after a successful upload means the address was not written into it,
      // which is added as a note.
      if (photo && photo->comment == commentsBefore[key])
        entry.note += std::string(entry.note.empty() ? "" : "; ") + "its address could not be written into its comment";
      continue;
    }
    entry.status = PhotoStatus::kNotUploaded;
    // Render failures are strings starting "photo KEY: "; the trailing colon keeps photo 4 from
    // matching a failure of photo 42.
    const std::string renderPrefix = "photo " + std::to_string(key) + ": ";
    for (const std::string& failure : renderFailures)
      if (failure.rfind(renderPrefix, 0) == 0) entry.reason = "it could not be rendered: " + failure.substr(renderPrefix.size());
    // A render failure is the most specific reason; otherwise the tracker's reason, then
    // cancellation, a stopped run, another photo's render failure, and finally an unread rendered
    // file are tried in that order.
    if (!entry.reason.empty()) continue;
    if (result != results.end()) entry.reason = result->second.reason;
    else if (report.cancelled) entry.reason = "the run was cancelled before its turn";
    else if (!report.stoppedFor.empty()) entry.reason = "the run was stopped before its turn";
    else if (!renderFailures.empty()) entry.reason = "the run ended at the photo that could not be rendered";
    else entry.reason = "it was not sent (its rendered file could not be read back)";
  }
  // Prefixed only after the loop, so the notes above test the bare failure text.
  if (!report.albumFailure.empty()) report.albumFailure = "uploaded without the album: " + report.albumFailure;
  const int status = finish();
  // Printed after the report; a cancelled run is left out because the report already says so.
  if (report.Count(PhotoStatus::kUploaded) == 0 && !report.cancelled)
    std::cerr << "tavlo-export: nothing could be uploaded to " << report.settings.service << "\n";
  return status;
}

// Opens a session with no photos only to drive the plug-in's album chooser, always asking for a
// password when none is shown.
int ShowAlbums(PhotoLibrary& library, const ExportOptions& o) {
  if (o.timeout > 0) TavloSetDefaultTimeouts({o.timeout, o.timeout});
  ExportSession session(library, {});
  if (!OpenSession(session)) return kExitFailure;
  PanelChoices choices;
  if (!MakeChoices(session, o, true, &choices)) return kExitUsage;
  session.ApplyChoices(choices);
  if (session.AccountShown().empty() || !session.PasswordShown()) {
    std::cerr << "tavlo-export: an account name and a password are needed to list the albums\n";
    return kExitFailure;
  }
  // A tracker without hooks, observing only while the album menu loads, collects the service's
  // album list or its failure.
  ExportTracker tracker({});
  std::vector<std::string> menu;
  {
    platform::ScopedRequestObserver observe(&tracker);
    menu = session.LoadAlbumMenu();
  }
  // When the plug-in never asked for the album list that is itself treated as a failure.
  const std::string failure = tracker.albumListRequested() ? tracker.albumListFailure()
                                                            : std::string("the album list was not asked for");
  if (o.json) {
    nlohmann::json doc = {{"account", session.AccountShown()}, {"service", TavloApiHost()}};
    // On failure serviceAlbums is null and serviceError holds the reason; library album names are
    // listed either way.
    doc["serviceAlbums"] = failure.empty() ? nlohmann::json(tracker.serviceAlbums()) : nlohmann::json(nullptr);
    if (!failure.empty()) doc["serviceError"] = failure;
    nlohmann::json libraryAlbums = nlohmann::json::array();
    for (const LibraryAlbum& a : library.Albums()) libraryAlbums.push_back(a.name);
    doc["libraryAlbums"] = std::move(libraryAlbums);
    std::cout << doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    for (const std::string& line : menu) std::cout << line << "\n";
    // An empty service list is explained only when the list did load.
    if (failure.empty() && tracker.serviceAlbums().empty())
      std::cout << "(the account " << session.AccountShown() << " has no albums on the service)\n";
  }
  if (!failure.empty()) {
    std::cerr << "tavlo-export: the service's album list could not be loaded: " << failure << "\n";
    return kExitFailure;
  }
  // The same code as a fully successful export, which the help text gives as 0 for a command that
  // succeeded.
  return kExitAllUploaded;
}

}  // namespace

int RunTavloExport(int argc, char** argv) {
  // Set before anything else, so every preference and password lookup of the run uses this
  // identifier.
  platform::SetApplicationIdentifier(kHostIdentifier);
  RemoveOwnLeftovers();  // what a run killed earlier left behind
  CLI::App app{
      "tavlo-export: the photo library host of the Tavlo Uploader plug-in.\n"
      "Builds a photo library from a folder of photos and exports photos to the Tavlo photo\n"
      "service through the plug-in: each photo is uploaded with its title, comment, keywords and\n"
      "position, and its web address is written back into its comment.",
      "tavlo-export"};
  // Exactly one top-level command must be given; `library` likewise requires exactly one of its
  // own sub-commands.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tavlo-export ") + TAVLO_VERSION);
  app.footer(
      "\nExamples:\n"
      "  tavlo-export --library ~/Pictures/Lib library import ~/Photos/Trip\n"
      "  tavlo-export library list\n"
      "  tavlo-export --service 127.0.0.1:8080 export --account demo --remember --size 1600 \\\n"
      "      --privacy \"Friends and family\" --into-album \"Trip 2026\"\n"
      "  tavlo-export --service 127.0.0.1:8080 albums\n"
      "Run `tavlo-export COMMAND --help` for a command's options. The password is asked on the\n"
      "terminal, read with --password-stdin, or taken from the keyring when remembered\n"
      "(TAVLO_PASSWORD_STORE=file:PATH keeps it in a 0600 file instead). TAVLO_API_HOST sets the\n"
      "service for every run. Photos uploaded before (same service, account and file) are left out\n"
      "unless --force is given.\n"
      "Exit status: 0 every selected photo is uploaded (or the command succeeded), 1 nothing was\n"
      "uploaded or the command failed, 2 bad command line, 3 some photos were uploaded but not all,\n"
      "130 cancelled.");
  std::string libraryOption;
  ExportOptions o;
  app.add_option("--library", libraryOption,
                 "Photo library folder (default: the library used last, else the Tavlo Library in "
                 "your Pictures folder)");
  app.add_option("--service", o.service, "Photo service API host for this run (host or host:port)");

  CLI::App* libraryCmd = app.add_subcommand("library", "Build or show the photo library");
  libraryCmd->require_subcommand(1);
  std::string importFolder;
  CLI::App* importCmd = libraryCmd->add_subcommand(
      "import", "Import every JPEG below FOLDER (titles, captions, keywords from IPTC/XMP; GPS; one "
                "album per sub-folder); files already in the library are left out");
  importCmd->add_option("FOLDER", importFolder, "Folder of photos")->required()->check(CLI::ExistingDirectory);
  CLI::App* listCmd = libraryCmd->add_subcommand("list", "Show the photos and albums of the library");
  int64_t locateId = 0;
  double locateLat = 0, locateLon = 0;
  CLI::App* locateCmd = libraryCmd->add_subcommand(
      "locate", "Record a position for a photo in the library only (its file is not changed)");
  locateCmd->add_option("PHOTO", locateId, "Photo id (see library list)")->required();
  locateCmd->add_option("LATITUDE", locateLat, "Degrees, south negative")->required()->check(CLI::Range(-90.0, 90.0));
  locateCmd->add_option("LONGITUDE", locateLon, "Degrees, west negative")->required()->check(CLI::Range(-180.0, 180.0));

  CLI::App* exportCmd = app.add_subcommand(
      "export", "Export photos to the service (all photos unless --album or --ids is given)");
  auto* allOpt = exportCmd->add_flag("--all", o.all, "Export every photo of the library (default)");
  auto* albumOpt = exportCmd->add_option("--album", o.album, "Export the photos of this library album");
  auto* idsOpt = exportCmd->add_option("--ids", o.ids, "Export these photo ids")->delimiter(',');
  // --all, --album and --ids exclude one another, matching Selection, which picks ids, then an
  // album, then everything.
  allOpt->excludes(albumOpt)->excludes(idsOpt);
  albumOpt->excludes(idsOpt);
  CLI::App* albumsCmd = app.add_subcommand(
      "albums", "Run the plug-in's album chooser and print its menu (service and library albums)");
  // Both commands write into the same ExportOptions, so the account and password handling in
  // MakeChoices serves both.
  for (CLI::App* cmd : {exportCmd, albumsCmd}) {
    cmd->add_option("--account", o.account, "Tavlo account name (default: the one stored last)");
    cmd->add_flag("--password-stdin", o.passwordStdin,
                  "Read the password from standard input (else it is asked on the terminal, or the "
                  "stored one is used)");
    cmd->add_flag("--remember,!--no-remember", o.remember,
                  "Store account and password (keyring, or the file of TAVLO_PASSWORD_STORE=file:PATH)");
    cmd->add_option("--timeout", o.timeout, "Seconds without progress before a request is given up "
                                            "(default: 60, uploads 250)")
        ->check(CLI::PositiveNumber);
  }
  exportCmd->add_option("--size", o.size,
                        "Size limit: own, 1600, 1200, 800 or 640, or the size menu's item title "
                        "(default: as stored)");
  exportCmd->add_option("--privacy", o.privacy,
                        "Privacy level: 0, 500, 800 or 1000, or the privacy menu's item title "
                        "(default: as stored)");
  auto* intoOpt = exportCmd->add_option("--into-album", o.intoAlbum,
                                        "Upload into this service album (created first)");
  auto* noAlbumOpt = exportCmd->add_flag("--no-album", o.noAlbum, "Upload without an album");
  intoOpt->excludes(noAlbumOpt);
  exportCmd->add_flag("--no-open", o.noOpen, "Print the final web page instead of opening it");
  exportCmd->add_flag("--force", o.force, "Upload photos again that were uploaded before");
  exportCmd->add_flag("--dry-run", o.dryRun, "Show what would be sent for each photo; send nothing");
  exportCmd->add_flag("-q,--quiet", o.quiet, "No progress lines");
  bool listJson = false;
  exportCmd->add_flag("--json", o.json, "Print the report as JSON");
  albumsCmd->add_flag("--json", o.json, "Print the albums as JSON");
  listCmd->add_flag("--json", listJson, "Print the library as JSON");
  std::string docsFormat;
  CLI::App* docsCmd = app.add_subcommand("generate-docs", "Print a shell completion script or the man page");
  docsCmd->group("");  // not shown in the help: the build uses it
  docsCmd->add_option("FORMAT", docsFormat, "bash, zsh or man")->required()->check(CLI::IsMember({"bash", "zsh", "man"}));
  // Global options are also accepted after the command.
  for (CLI::App* cmd : {libraryCmd, importCmd, listCmd, locateCmd, exportCmd, albumsCmd}) cmd->fallthrough();

  // With no arguments at all the help is printed and the usage status returned, instead of the
  // parser's missing-command error.
  if (argc <= 1) {
    std::cout << app.help();
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version also arrive as parse errors but with exit code 0; other errors get the
    // parser's message and then a suggestion when SuggestOption finds one.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    app.exit(e);
    if (std::string hint = SuggestOption(app, argc, argv); !hint.empty()) std::cerr << hint << "\n";
    return kExitUsage;
  }
  if (docsCmd->parsed()) {
    std::cout << (docsFormat == "man" ? ManPage(app, TAVLO_VERSION) : CompletionScript(app, docsFormat));
    return kExitAllUploaded;
  }
  // Overwrites TAVLO_API_HOST for this process, the variable the help footer names as the service
  // setting for every run.
  if (!o.service.empty()) setenv("TAVLO_API_HOST", o.service.c_str(), 1);
  const std::string folder = ChooseLibraryFolder(libraryOption);

  // Import is the only command that creates the library; the others need an existing one.
  if (importCmd->parsed()) {
    auto library = OpenLibrary(folder, true);
    if (!library) return kExitFailure;
    ImportResult result = ImportFolder(*library, importFolder, [](const std::string& path) {
      // The escape sequence clears the rest of the terminal line, so a shorter path does not leave
      // the tail of a longer one.
      if (isatty(STDERR_FILENO)) std::cerr << "\rimporting " << path << "\x1b[K" << std::flush;
    });
    if (isatty(STDERR_FILENO)) std::cerr << "\r\x1b[K";
    for (const std::string& s : result.duplicates) std::cerr << "skipped (duplicate) " << s << "\n";
    for (const std::string& s : result.skipped) std::cerr << "skipped (unreadable) " << s << "\n";
    std::cout << "Imported " << result.imported << " photo(s) into " << library->folder() << " ("
              << result.albums << " new album(s)); skipped " << result.duplicates.size()
              << " duplicate(s) and " << result.skipped.size() << " unreadable file(s).\n";
    // Success when something was imported or no file was unreadable; for example 0 imported with 3
    // duplicates and no unreadable files still succeeds.
    return result.imported > 0 || result.skipped.empty() ? kExitAllUploaded : kExitFailure;
  }
  auto library = OpenLibrary(folder, false);
  if (!library) return kExitFailure;
  if (listCmd->parsed()) return listJson ? ListLibraryJSON(*library) : ListLibrary(*library);
  if (locateCmd->parsed()) {
    std::string error;
    // Changes only the library's record; PositionOf still prefers a position read from the file.
    if (!library->SetPosition(locateId, locateLat, locateLon, &error)) {
      std::cerr << "tavlo-export: " << error << "\n";
      return kExitFailure;
    }
    std::cout << "Photo " << locateId << " is at " << Position(locateLat, locateLon) << " in the library.\n";
    return kExitAllUploaded;
  }
  if (exportCmd->parsed()) return RunExport(*library, o);
  if (albumsCmd->parsed()) return ShowAlbums(*library, o);
  // Reached only when no handled command was parsed.
  return kExitUsage;
}

}  // namespace host
