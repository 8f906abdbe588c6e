/*
 * Bytes become UTF-16 text in Decode, chosen by byte-order mark, then Parser walks that text once
 * and adds each finished entry to the caller's table until the end or the first error.
 * ParseStringsFile merges the decoder's and the parser's outcomes into one StringsFileError,
 * turning a code-unit position into line and column with LineAndColumn. ReadStringsFile stats the
 * file, refuses directories and oversized files before reading, and maps every outcome to an
 * OSErr.
 */
#include "platform/text/stringsFile.h"

#include <sys/stat.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// Decoded text and, when decoding stopped early, where (in code units of the text) and why.
struct DecodedText {
  std::u16string text;
  bool complete = true;
  std::string problem;
};

// Byte pairs become code units without checking surrogates; "00 41" big-endian gives u'A'. A
// trailing odd byte is dropped and flagged, keeping the units before it.
void DecodeUTF16(const uint8_t* p, size_t count, bool bigEndian, DecodedText* out) {
  out->text.reserve(count / 2);
  for (size_t i = 0; i + 1 < count; i += 2) {
    out->text.push_back(bigEndian ? char16_t((p[i] << 8) | p[i + 1])
                                  : char16_t(p[i] | (p[i + 1] << 8)));
  }
  if (count % 2 != 0) {
    out->complete = false;
    out->problem = "odd number of bytes in UTF-16 text";
  }
}

void DecodeUTF8Prefix(const uint8_t* p, size_t count, DecodedText* out) {
  out->text.reserve(count);
  // The ICU macros index with int32_t; ParseStringsFile refuses anything over kMaxStringsFileBytes
  // first, so this clamp never applies there.
  if (count > size_t(INT32_MAX)) count = size_t(INT32_MAX);
  const int32_t length = int32_t(count);
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT advances i past the sequence and gives a negative c for ill-formed bytes; decoding
    // stops there and keeps the prefix.
    U8_NEXT(p, i, length, c);
    if (c < 0) {
      out->complete = false;
      out->problem = "invalid UTF-8";
      return;
    }
    if (U_IS_BMP(c)) {
      out->text.push_back(char16_t(c));
    } else {
      out->text.push_back(char16_t(U16_LEAD(c)));
      out->text.push_back(char16_t(U16_TRAIL(c)));
    }
  }
}

// FF FE is little-endian UTF-16, FE FF big-endian, and EF BB BF a UTF-8 mark that is dropped;
// anything else, including empty input, is read as UTF-8.
DecodedText Decode(const uint8_t* p, size_t count) {
  DecodedText out;
  if (count >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    DecodeUTF16(p + 2, count - 2, false, &out);
  } else if (count >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    DecodeUTF16(p + 2, count - 2, true, &out);
  } else if (count >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    DecodeUTF8Prefix(p + 3, count - 3, &out);
  } else {
    DecodeUTF8Prefix(p, count, &out);
  }
  return out;
}

bool IsUnquotedChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'$' || c == u'+' || c == u'-' || c == u'/' || c == u':' || c == u'.';
}

// -1 marks a non-hex character, on which the \U loop stops.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Holds a view into the decoded text, which must outlive it; pos_ only moves forward.
class Parser {
 public:
  Parser(std::u16string_view text, StringsTable* table) : s_(text), table_(table) {}

  // Parses entries until the end of the text or the first error.
  bool Run() {
    for (;;) {
      if (!SkipSpace()) return false;
      if (pos_ >= s_.size()) return true;
      std::u16string key, value;
      if (!ReadString(&key, "a key")) return false;
      if (!SkipSpace()) return false;
      if (pos_ < s_.size() && s_[pos_] == u'=') {
        ++pos_;
        if (!SkipSpace()) return false;
        if (!ReadString(&value, "a value after '='")) return false;
        if (!SkipSpace()) return false;
      } else {
        // A key with no '=' maps to itself: "OK"; stores OK -> OK.
        value = key;
      }
      // The entry is stored only after its ';', so an entry cut short leaves the table as it was.
      if (pos_ >= s_.size() || s_[pos_] != u';') return Fail(pos_, "expected ';' after the entry");
      ++pos_;
      (*table_)[std::move(key)] = std::move(value);
    }
  }

  size_t errorPos() const { return errorPos_; }
  bool hitEnd() const { return hitEnd_; }
  const std::string& errorMessage() const { return message_; }

 private:
  // `atEnd`: the error is that the text ended (an unclosed string or comment, a missing part).
  bool Fail(size_t at, std::string message, bool atEnd = false) {
    // hitEnd is also set when the position is at or past the end, which ParseStringsFile uses to
    // blame truncated decoding instead.
    errorPos_ = at;
    hitEnd_ = atEnd || at >= s_.size();
    message_ = std::move(message);
    return false;
  }

  // Skips blanks, line ends and comments; fails on a comment that never ends.
  bool SkipSpace() {
    while (pos_ < s_.size()) {
      const char16_t c = s_[pos_];
      // U+FEFF is skipped too, so a second byte-order mark inside the text is tolerated.
      if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v' ||
          c == u'\uFEFF' || c == u'\u2028' || c == u'\u2029' || c == u'\u00A0') {
        ++pos_;
      } else if (c == u'/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == u'*') {
        const size_t end = s_.find(u"*/", pos_ + 2);
        if (end == std::u16string_view::npos)
          return Fail(pos_, "comment without an end ('*/')", true);
        pos_ = end + 2;
      } else if (c == u'/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == u'/') {
        while (pos_ < s_.size() && s_[pos_] != u'\n' && s_[pos_] != u'\r') ++pos_;
      } else {
        return true;
      }
    }
    return true;
  }

  bool ReadString(std::u16string* out, const char* what) {
    if (pos_ >= s_.size()) return Fail(pos_, std::string("expected ") + what + ", found the end");
    if (s_[pos_] == u'"') return ReadQuoted(out);
    const size_t start = pos_;
    while (pos_ < s_.size() && IsUnquotedChar(s_[pos_])) ++pos_;
    // A character outside the unquoted set where a string must start, such as ';' right after '=',
    // fails here.
    if (pos_ == start) return Fail(pos_, std::string("expected ") + what);
    out->assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool ReadQuoted(std::u16string* out) {
    // The opening quote is kept so that an unclosed string is reported where it began.
    const size_t open = pos_++;
    while (pos_ < s_.size()) {
      const char16_t c = s_[pos_++];
      if (c == u'"') return true;
      if (c != u'\\') {
        out->push_back(c);
        continue;
      }
      // A backslash as the last character falls through to the unclosed-string failure.
      if (pos_ >= s_.size()) break;
      const size_t escape = pos_ - 1;
      const char16_t e = s_[pos_++];
      switch (e) {
        case u'a':
          out->push_back(u'\a');
          break;
        case u'b':
          out->push_back(u'\b');
          break;
        case u'f':
          out->push_back(u'\f');
          break;
        case u'n':
          out->push_back(u'\n');
          break;
        case u'r':
          out->push_back(u'\r');
          break;
        case u't':
          out->push_back(u'\t');
          break;
        case u'v':
          out->push_back(u'\v');
          break;
        case u'U':
        case u'u': {
          unsigned value = 0;
          int digits = 0;
          while (digits < 4 && pos_ < s_.size() && HexValue(s_[pos_]) >= 0) {
            value = value * 16 + unsigned(HexValue(s_[pos_++]));
            ++digits;
          }
          if (digits == 0) return Fail(escape, "\\U without hexadecimal digits");
          out->push_back(char16_t(value));
          break;
        }
        default:
          if (e >= u'0' && e <= u'7') {
            unsigned value = unsigned(e - u'0');
            // One to three digits: "\101" gives 'A', while "\400" is 256 and fails.
            for (int digits = 1;
                 digits < 3 && pos_ < s_.size() && s_[pos_] >= u'0' && s_[pos_] <= u'7'; ++digits) {
              value = value * 8 + unsigned(s_[pos_++] - u'0');
            }
            if (value > 0xFF) return Fail(escape, "octal escape above \\377");
            out->push_back(char16_t(value));
          } else {
            out->push_back(e);  // \" \' \\ \/ and any other character stand for themselves
          }
      }
    }
    return Fail(open, "string without a closing quote", true);
  }

  std::u16string_view s_;
  StringsTable* table_;
  size_t pos_ = 0;
  size_t errorPos_ = 0;
  bool hitEnd_ = false;
  std::string message_;
};

// Line and column (1-based) of a position in the text; "\r\n", "\r" and "\n" each end a line.
void LineAndColumn(std::u16string_view text, size_t pos, size_t* line, size_t* column) {
  size_t l = 1, lineStart = 0;
  for (size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 >= text.size() || text[i + 1] != u'\n'))) {
      ++l;
      lineStart = i + 1;
    }
  }
  *line = l;
  *column = pos - lineStart + 1;
}

}  // namespace

std::string StringsFileError::Describe() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

bool ParseStringsFile(const void* bytes, size_t count, StringsTable* table,
                      StringsFileError* error) {
  // The local stands in when no error is wanted, so later code writes without checks.
  StringsFileError local;
  StringsFileError* err = error ? error : &local;
  *err = StringsFileError();
  if (count > kMaxStringsFileBytes) {
    err->line = 1;
    err->column = 1;
    err->message = "file larger than " + std::to_string(kMaxStringsFileBytes) + " bytes";
    return false;
  }
  // Null bytes are treated as empty text: nothing is added and the result is true.
  const DecodedText decoded = Decode(static_cast<const uint8_t*>(bytes), bytes ? count : 0);
  Parser parser(decoded.text, table);
  const bool parsed = parser.Run();
  // A parser failure at the end of incomplete text is left to the decoding report below. Example:
  // invalid UTF-8 inside a quoted value makes the parser report an unclosed string, but "invalid
  // UTF-8" is reported instead.
  if (!parsed && (decoded.complete || !parser.hitEnd())) {
    LineAndColumn(decoded.text, parser.errorPos(), &err->line, &err->column);
    err->message = parser.errorMessage();
    return false;
  }
  if (!decoded.complete) {
    // The text was cut at bad bytes: every entry before them is kept, and an entry that the cut
    // left unfinished is reported as the bad bytes, which are the real cause.
    LineAndColumn(decoded.text, decoded.text.size(), &err->line, &err->column);
    err->message = decoded.problem;
    return false;
  }
  return true;
}

OSErr ReadStringsFile(const std::string& path, StringsTable* table, StringsFileError* error) {
  struct stat st {};
  // stat failures keep their errno, mapped by OSErrFromErrno.
  if (stat(path.c_str(), &st) != 0) return OSErrFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return macerr::notAFileErr;
  // Checked before reading so oversized files are never loaded; a file grown after stat is still
  // caught by ParseStringsFile's own limit.
  if (st.st_size < 0 || uint64_t(st.st_size) > kMaxStringsFileBytes) {
    if (error) {
      *error = StringsFileError();
      error->line = 1;
      error->column = 1;
      error->message = "file larger than " + std::to_string(kMaxStringsFileBytes) + " bytes";
    }
    return macerr::paramErr;
  }
  std::ifstream in(path, std::ios::binary);
  // errno may be 0 after a failed open, so EIO is used then.
  if (!in) return OSErrFromErrno(errno ? errno : EIO);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() separates a read failure from the normal end of the stream.
  if (in.bad()) return macerr::ioErr;
  // Every parse failure, oversize included, becomes paramErr, while *table keeps the entries read
  // before it.
  return ParseStringsFile(bytes.data(), bytes.size(), table, error) ? macerr::noErr
                                                                    : macerr::paramErr;
}

}  // namespace platform
