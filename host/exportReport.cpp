/*
 * Derives everything the user sees from a RunReport: per-status counts, the exit status, a text
 * listing, a JSON document and a command that retries the photos not uploaded. Counting scans the
 * photo list on each call, and ReportJSON calls ExitStatusOf and ResumeCommand so the JSON carries
 * the same verdicts as the other outputs. Size and privacy are kept as indexes into SizeValues()
 * and PrivacyValues() and are written out only when in range.
 */
#include "host/exportReport.h"

#include <nlohmann/json.hpp>

#include "host/exitStatus.h"

namespace host {
namespace {

// The status strings of the JSON output; "" only for a value outside the enum.
const char* StatusName(PhotoStatus status) {
  switch (status) {
    case PhotoStatus::kUploaded: return "uploaded";
    case PhotoStatus::kAlreadyUploaded: return "already uploaded";
    case PhotoStatus::kNotUploaded: return "not uploaded";
    case PhotoStatus::kLeftOut: return "left out";
    case PhotoStatus::kWouldUpload: return "would upload";
  }
  return "";
}

}  // namespace

int RunReport::Count(PhotoStatus status) const {
  int n = 0;
  for (const PhotoReport& p : photos) n += p.status == status ? 1 : 0;
  return n;
}

// A cancel wins over a dry run, and a dry run is always 0. Otherwise left-out and not-uploaded
// photos count against success. Example: 5 photos, 2 uploaded, 1 already, 2 left out give 3 done
// of 5 and, with uploads, status 3; with none uploaded it would be 1. No photos at all give 0.
int ExitStatusOf(const RunReport& r) {
  if (r.cancelled) return kExitCancelled;
  if (r.dryRun) return kExitAllUploaded;
  const int done = r.Count(PhotoStatus::kUploaded) + r.Count(PhotoStatus::kAlreadyUploaded);
  if (done == int(r.photos.size())) return kExitAllUploaded;
  return r.Count(PhotoStatus::kUploaded) > 0 ? kExitSomeUploaded : kExitFailure;
}

std::string ReportText(const RunReport& r) {
  std::string out;
  for (const PhotoReport& p : r.photos) {
    out += "  " + std::to_string(p.key) + "  " + (p.title.empty() ? "(untitled)" : p.title) + ": ";
    switch (p.status) {
      case PhotoStatus::kUploaded: out += "uploaded  " + p.address; break;
      case PhotoStatus::kAlreadyUploaded: out += "already uploaded  " + p.address; break;
      case PhotoStatus::kNotUploaded: out += "not uploaded: " + p.reason; break;
      case PhotoStatus::kLeftOut: out += "left out: " + p.reason; break;
      case PhotoStatus::kWouldUpload: out += "would upload " + p.dryRun; break;
    }
    if (!p.note.empty()) out += "  (" + p.note + ")";
    if (p.noPosition && p.status != PhotoStatus::kWouldUpload) out += "  (no position)";
    out += "\n";
  }
  if (!r.albumFailure.empty())
    out += "Album \"" + r.settings.album + "\": " + r.albumFailure + "\n";
  for (const std::string& url : r.finalPages) out += "Final page: " + url + "\n";
  if (r.dryRun) {
    out += "Dry run: " + std::to_string(r.Count(PhotoStatus::kWouldUpload)) +
           " photo(s) would be uploaded; nothing was sent.\n";
  } else {
    // Photos uploaded before are not counted as work: 4 photos with 1 already uploaded and 2 sent
    // print "2 of 3"; an empty run prints "0 of 0".
    const int toUpload = int(r.photos.size()) - r.Count(PhotoStatus::kAlreadyUploaded);
    if (toUpload > 0 || r.photos.empty())
      out += std::to_string(r.Count(PhotoStatus::kUploaded)) + " of " + std::to_string(toUpload) +
             " photo(s) uploaded.\n";
  }
  if (const int already = r.Count(PhotoStatus::kAlreadyUploaded); already > 0) {
    // When every photo was uploaded before, the line says so instead of calling them left out.
    out += (already == int(r.photos.size()) ? "Nothing to upload: all " : "Left out ") +
           std::to_string(already) + " photo(s) already uploaded to " + r.settings.service + " as " +
           r.settings.account + " (--force uploads them again).\n";
  }
  if (const int leftOut = r.Count(PhotoStatus::kLeftOut); leftOut > 0)
    out += "Left out " + std::to_string(leftOut) + " photo(s) whose files are missing, empty or not images.\n";
  if (!r.stoppedFor.empty())
    out += "Stopped: the first three photos failed for the same reason (" + r.stoppedFor + ").\n";
  if (r.cancelled) out += "Cancelled.\n";
  return out;
}

std::string ReportJSON(const RunReport& r) {
  using nlohmann::json;
  // Each setting records its value and where it came from; size keeps the SizeValues() entry as
  // is, privacy becomes a number through std::stoi, and an out-of-range index or an empty album
  // becomes null.
  json settings = {
      {"account", {{"value", r.settings.account}, {"from", r.settings.accountFrom}}},
      {"service", {{"value", r.settings.service}, {"from", r.settings.serviceFrom}}},
      {"size", {{"value", r.settings.sizeIndex >= 0 && size_t(r.settings.sizeIndex) < SizeValues().size()
                              ? json(SizeValues()[size_t(r.settings.sizeIndex)])
                              : json(nullptr)},
                {"title", r.settings.sizeTitle}, {"from", r.settings.sizeFrom}}},
      {"privacy", {{"value", r.settings.privacyIndex >= 0 &&
                                     size_t(r.settings.privacyIndex) < PrivacyValues().size()
                                 ? json(std::stoi(PrivacyValues()[size_t(r.settings.privacyIndex)]))
                                 : json(nullptr)},
                   {"title", r.settings.privacyTitle}, {"from", r.settings.privacyFrom}}},
      {"album", {{"value", r.settings.album.empty() ? json(nullptr) : json(r.settings.album)},
                 {"from", r.settings.albumFrom}}},
  };
  json photos = json::array();
  for (const PhotoReport& p : r.photos) {
    json entry = {{"id", p.key}, {"title", p.title}, {"status", StatusName(p.status)}};
    if (!p.address.empty()) entry["address"] = p.address;
    if (!p.reason.empty()) entry["reason"] = p.reason;
    if (!p.note.empty()) entry["note"] = p.note;
    if (!p.dryRun.empty()) entry["wouldSend"] = p.dryRun;
    // position is written for every photo, unlike the fields above, which appear only when
    // non-empty.
    entry["position"] = !p.noPosition;
    photos.push_back(std::move(entry));
  }
  json doc = {{"library", r.library},
              {"settings", std::move(settings)},
              {"photos", std::move(photos)},
              {"uploaded", r.Count(PhotoStatus::kUploaded)},
              {"alreadyUploaded", r.Count(PhotoStatus::kAlreadyUploaded)},
              {"notUploaded", r.Count(PhotoStatus::kNotUploaded)},
              {"leftOut", r.Count(PhotoStatus::kLeftOut)},
              {"dryRun", r.dryRun},
              {"cancelled", r.cancelled},
              {"exitStatus", ExitStatusOf(r)}};
  if (!r.albumFailure.empty()) doc["albumFailure"] = r.albumFailure;
  if (!r.stoppedFor.empty()) doc["stoppedFor"] = r.stoppedFor;
  if (!r.finalPages.empty()) doc["finalPages"] = r.finalPages;
  if (std::string resume = ResumeCommand(r); !resume.empty()) doc["resume"] = resume;
  // Two-space indent; invalid UTF-8 in titles or messages is replaced rather than making dump
  // throw.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Words made only of letters, digits and - _ . / : , @ stay bare; anything else, the empty word
// included, is single-quoted with each ' written as '\''. Example: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == ',' || c == '@');
  if (plain) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ResumeCommand(const RunReport& r) {
  if (r.dryRun) return {};
  std::string ids;
  // Only photos not uploaded are retried, left-out ones are not; the keys are comma-joined like
  // "12,40" and passed unquoted.
  for (const PhotoReport& p : r.photos)
    if (p.status == PhotoStatus::kNotUploaded) ids += (ids.empty() ? "" : ",") + std::to_string(p.key);
  if (ids.empty()) return {};
  const EffectiveSettings& s = r.settings;
  std::string command = "tavlo-export --library " + ShellQuoted(r.library) + " --service " +
                        ShellQuoted(s.service) + " export --ids " + ids;
  if (!s.account.empty()) command += " --account " + ShellQuoted(s.account);
  if (s.sizeIndex >= 0 && size_t(s.sizeIndex) < SizeValues().size())
    command += " --size " + SizeValues()[size_t(s.sizeIndex)];
  if (s.privacyIndex >= 0 && size_t(s.privacyIndex) < PrivacyValues().size())
    command += " --privacy " + PrivacyValues()[size_t(s.privacyIndex)];
  // An empty album is passed on as --no-album rather than left out of the command.
  command += s.album.empty() ? std::string(" --no-album") : " --into-album " + ShellQuoted(s.album);
  if (r.force) command += " --force";
  return command;
}

}  // namespace host
