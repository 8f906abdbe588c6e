/*
 * Builds the local service's HTML pages as whole strings: one page per photo, an index of photos,
 * and a not-found page. Every page starts with Head, which escapes the title and adds a shared
 * style sheet, and ends by closing body and html. Links and image sources come from PhotoPagePath
 * and PhotoImagePath, so the index and each photo page use the same URL shapes. Stored texts pass
 * through EscapeMarkup, while numbers are formatted directly.
 */
#include "devservice/webPages.h"

#include <cstdio>

#include "devservice/serviceAnswers.h"

namespace devservice {
namespace {

// The title is escaped here, so callers pass it as raw text.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeMarkup(title) +
         "</title><style>body{font-family:sans-serif;margin:2em}img{max-width:100%}"
         "td{padding:.2em 1em .2em 0;vertical-align:top}</style></head><body>\n";
}

// Uses fixed six decimals, so 52.5 prints as "52.500000"; snprintf cuts any longer output at the
// buffer size.
std::string Coordinate(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

}  // namespace

std::string PhotoPagePath(int64_t id) { return "/photos/" + std::to_string(id); }
std::string PhotoImagePath(int64_t id) { return PhotoPagePath(id) + "/image.jpg"; }

std::string PhotoPage(const PhotoRecord& p) {
  // A photo without a caption is titled by its id, for example "Photo 7". IndexPage repeats the
  // same rule.
  const std::string title = p.caption.empty() ? "Photo " + std::to_string(p.id) : p.caption;
  std::string html = Head(title);
  html += "<p><a href=\"/\">All photos</a></p>\n<h1>" + EscapeMarkup(title) + "</h1>\n";
  // The image path is built only from the numeric id, so it needs no escaping, unlike the alt
  // text.
  html += "<p><img src=\"" + PhotoImagePath(p.id) + "\" alt=\"" + EscapeMarkup(title) + "\"></p>\n";
  html += "<table>\n";
  html += "<tr><td>Description</td><td>" + EscapeMarkup(p.description) + "</td></tr>\n";
  html += "<tr><td>Tags</td><td>" + EscapeMarkup(p.tags) + "</td></tr>\n";
  html += "<tr><td>Position</td><td>" + Coordinate(p.latitude) + ", " + Coordinate(p.longitude) +
          " (object " + Coordinate(p.objectLatitude) + ", " + Coordinate(p.objectLongitude) +
          ")</td></tr>\n";
  html += "<tr><td>Album</td><td>" + EscapeMarkup(p.album) + "</td></tr>\n";
  html += "<tr><td>Account</td><td>" + EscapeMarkup(p.account) + "</td></tr>\n";
  html += "<tr><td>Privacy</td><td>" + std::to_string(p.privacy) + "</td></tr>\n";
  html += "<tr><td>File</td><td>" + EscapeMarkup(p.fileName) + " (" + std::to_string(p.size) +
          " bytes)</td></tr>\n";
  html += "</table>\n</body></html>\n";
  return html;
}

std::string IndexPage(const std::vector<PhotoRecord>& photos) {
  std::string html = Head("Tavlo (local service)");
  html += "<h1>Tavlo (local service)</h1>\n";
  // An empty list still gets an empty ul element after the notice.
  if (photos.empty()) html += "<p>No photos uploaded yet.</p>\n";
  html += "<ul>\n";
  for (const PhotoRecord& p : photos) {
    const std::string title = p.caption.empty() ? "Photo " + std::to_string(p.id) : p.caption;
    // Thumbnails are drawn 160 pixels wide with empty alt text, because the escaped title follows
    // them as the link text.
    html += "<li><a href=\"" + PhotoPagePath(p.id) + "\"><img src=\"" + PhotoImagePath(p.id) +
            "\" width=\"160\" alt=\"\"> " + EscapeMarkup(title) + "</a> (" +
            EscapeMarkup(p.account) + ", " + Coordinate(p.latitude) + ", " +
            Coordinate(p.longitude) + ")</li>\n";
  }
  html += "</ul>\n</body></html>\n";
  return html;
}

std::string NotFoundPage() {
  return Head("Not found") + "<h1>Not found</h1>\n<p><a href=\"/\">All photos</a></p>\n</body></html>\n";
}

}  // namespace devservice
