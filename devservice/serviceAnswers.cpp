/*
 * Builds each XML answer by plain string concatenation. Every document starts with the same UTF-8
 * prolog and wraps its content in an rsp element whose status attribute is ok or fail. Numbers are
 * written with std::to_string, and any text taken from a request goes through EscapeMarkup first.
 */
#include "devservice/serviceAnswers.h"

namespace devservice {
namespace {

constexpr std::string_view kProlog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

// Works one character at a time, so `a<b` becomes `a&lt;b`. The reserve only covers text with
// nothing to escape; longer output simply grows the string.
std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string ErrorAnswer(int code, std::string_view message) {
  return std::string(kProlog) + "<rsp status=\"fail\">\n<error code=\"" + std::to_string(code) +
         "\">" + EscapeMarkup(message) + "</error>\n</rsp>\n";
}

std::string PhotoStoredAnswer(int64_t id, std::string_view pageUrl) {
  return std::string(kProlog) + "<rsp status=\"ok\">\n<photo><id>" + std::to_string(id) +
         "</id><url>" + EscapeMarkup(pageUrl) + "</url></photo>\n</rsp>\n";
}

std::string AlbumCreatedAnswer(int64_t id, std::string_view name) {
  return std::string(kProlog) + "<rsp status=\"ok\">\n<album><id>" + std::to_string(id) +
         "</id><title>" + EscapeMarkup(name) + "</title></album>\n</rsp>\n";
}

// albums_count is names.size(), so it always equals the number of album elements that follow. An
// empty vector gives albums_count 0 and an empty albums element.
std::string AlbumListAnswer(const std::vector<std::string>& names) {
  std::string out(kProlog);
  out += "<rsp status=\"ok\">\n<albums_count>" + std::to_string(names.size()) +
         "</albums_count>\n<albums>\n";
  for (const std::string& name : names) out += "<album><name>" + EscapeMarkup(name) + "</name></album>\n";
  out += "</albums>\n</rsp>\n";
  return out;
}

}  // namespace devservice
