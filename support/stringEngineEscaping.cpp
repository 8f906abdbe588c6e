// URL escaping and simple XML extraction of the string engine (declared at the end of stringEngine.h).
//
// The tag searches give exactly what VSTStringPosition (case-sensitive, non-literal) gives, but search
// a growing window of the text instead of the whole rest of it, so that walking many elements of one
// long answer stays linear in its size.

#include <algorithm>
#include <string>
#include <utility>

#include "support/stringEngine.h"

namespace {

using platform::UniString;
namespace uni = platform::unicode;

VSTString MakeString(std::u16string&& units) { return UniString::Create(std::move(units), false); }

// RFC 2396 unreserved characters: the only ones a query value keeps as they are.
bool IsUnreserved(uint8_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Finds a pattern in a text as VSTStringPosition(text, pattern, start, true) does.
//
// The non-literal search compares the canonically decomposed text, cut into chunks at normalization
// boundaries. Searching only [start, end) gives the same first match as searching [start, size) when
// `end` is such a boundary and the match found lies at least `maxSpan_` code units before `end`: any
// earlier match would be at most that long and so would lie inside the window as well. Each search
// therefore costs time in proportion to the distance to its match, not to the rest of the text.
class PatternFinder {
 public:
  PatternFinder(std::u16string_view text, std::u16string_view pattern)
      // A decomposed character never takes fewer than half the code units of the original.
      : text_(text), pattern_(pattern), maxSpan_(2 * uni::DecomposedLength(pattern) + 2) {}

  // The first match at or after start (position -1 when there is none), with the extent of the
  // text it covers.
  uni::Match Find(size_t start) const {
    if (pattern_.empty() || start >= text_.size()) return {};
    size_t window = std::max<size_t>(256, 4 * maxSpan_);
    for (;;) {
      const size_t end = NextBoundary(start + std::min(window, text_.size() - start));
      const uni::Match found =
          uni::FindNonliteralMatch(text_.substr(start, end - start), pattern_, true);
      if (end == text_.size()) return Offset(found, start);
      if (found.position >= 0 && start + size_t(found.position) + maxSpan_ <= end)
        return Offset(found, start);
      window *= 2;  // ends once the window reaches the end of the text
    }
  }

 private:
  static uni::Match Offset(uni::Match found, size_t start) {
    if (found.position >= 0) found.position += int64_t(start);
    return found;
  }

  // First index at or after i where a new chunk of the decomposed text begins (or the text's end).
  size_t NextBoundary(size_t i) const {
    while (i < text_.size() && !uni::CharacterStartsAt(text_, i)) ++i;
    return i;
  }

  std::u16string_view text_;
  std::u16string_view pattern_;
  size_t maxSpan_;
};

// Opening and closing tag patterns, "<name>" and "</name>".
struct TagPatterns {
  explicit TagPatterns(std::u16string_view name) {
    open.reserve(name.size() + 2);
    open.append(u"<").append(name).append(u">");
    close.reserve(name.size() + 3);
    close.append(u"</").append(name).append(u">");
  }
  std::u16string open;
  std::u16string close;
};

// Walks the opening tags of one name through a text in document order, and finds for each the
// closing tag that ends its content. A tag matches text written in another canonical form, so the
// content begins right after the text that matched the opening tag, not after the pattern's length.
// The closing search remembers its last answer: the first closing tag at or after a position is also
// the first one at or after any later position up to it, and when there is none after a position
// there is none after any later one.
class ElementWalker {
 public:
  ElementWalker(std::u16string_view text, const TagPatterns& tags)
      : text_(text), opens_(text, tags.open), closes_(text, tags.close) {}

  // Advances to the next opening tag; false when there is none.
  bool NextOpening() {
    const size_t from = openAt_ < 0 ? 0 : size_t(openAt_) + openLength_;
    const uni::Match open = opens_.Find(from);
    openAt_ = open.position;
    openLength_ = open.length;
    return openAt_ >= 0;
  }

  // Content of the element at the current opening tag; null when no closing tag follows.
  VSTString CopyContent() {
    const size_t openAt = size_t(openAt_);
    if (closeFrom_ < 0 || size_t(closeFrom_) > openAt || (closeAt_ >= 0 && size_t(closeAt_) < openAt)) {
      closeFrom_ = int64_t(openAt);
      closeAt_ = closes_.Find(openAt).position;
    }
    if (closeAt_ < 0) return nullptr;
    const size_t begin = openAt + openLength_;
    const size_t end = size_t(closeAt_);
    if (begin > end || end > text_.size()) return nullptr;
    return UniString::Create(text_.substr(begin, end - begin), false);
  }

 private:
  std::u16string_view text_;
  PatternFinder opens_;
  PatternFinder closes_;
  int64_t openAt_ = -1;
  size_t openLength_ = 0;  // code units of the text that matched the opening tag
  int64_t closeFrom_ = -1;  // position the remembered closing search started from
  int64_t closeAt_ = -1;    // its answer
};

}  // namespace

VSTString VSTStringConvertToURL(VSTString h) {
  if (!h) return nullptr;
  std::string utf8;
  if (!uni::EncodeUTF8(h->View(), &utf8)) return nullptr;
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(utf8.size() * 3);
  for (char byte : utf8) {
    const uint8_t c = uint8_t(byte);
    if (IsUnreserved(c)) {
      out.push_back(char16_t(c));
    } else {
      out.push_back(u'%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return MakeString(std::move(out));
}

VSTString VSTStringConvertFromURL(VSTString h) {
  if (!h) return nullptr;
  std::string utf8;
  if (!uni::EncodeUTF8(h->View(), &utf8)) return nullptr;
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes.push_back(utf8[i]);
      continue;
    }
    const int high = i + 1 < utf8.size() ? HexValue(char16_t(uint8_t(utf8[i + 1]))) : -1;
    const int low = i + 2 < utf8.size() ? HexValue(char16_t(uint8_t(utf8[i + 2]))) : -1;
    if (high < 0 || low < 0) return nullptr;
    bytes.push_back(char(high * 16 + low));
    i += 2;
  }
  std::u16string units;
  if (!uni::DecodeUTF8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &units))
    return nullptr;
  return MakeString(std::move(units));
}

VSTString VSTStringSimpleXMLParserFindData(VSTString text, VSTString tagName) {
  return VSTStringSimpleXMLParserFindNthData(text, tagName, 1);
}

VSTString VSTStringSimpleXMLParserFindNthData(VSTString text, VSTString tagName, VSTIndex n) {
  if (!text || !tagName || n < 1) return nullptr;
  const TagPatterns tags(tagName->View());
  ElementWalker walker(text->View(), tags);
  for (VSTIndex i = 0; i < n; ++i)
    if (!walker.NextOpening()) return nullptr;
  return walker.CopyContent();
}

VSTIndex VSTStringSimpleXMLParserCopyAllData(VSTString text, VSTString tagName, VSTIndex maxCount,
                                             std::vector<VSTString>* out) {
  if (!text || !tagName || !out || maxCount < 1) return 0;
  const TagPatterns tags(tagName->View());
  ElementWalker walker(text->View(), tags);
  VSTIndex added = 0;
  while (added < maxCount && walker.NextOpening()) {
    VSTString content = walker.CopyContent();
    if (!content) break;
    out->push_back(content);
    ++added;
  }
  return added;
}
