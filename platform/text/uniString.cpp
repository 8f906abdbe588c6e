/*
 * Implements the reference-counted UTF-16 string object and the ICU-based Unicode helpers the
 * header declares. Non-literal comparison, search and affix tests first try a plain ASCII path.
 * Search also tries a literal path when both texts are already composed. Otherwise both sides go
 * through Transform, which decomposes (and case-folds) the haystack chunk by chunk so that a hit
 * in the transformed text maps back to whole characters of the original. The NFD and NFC
 * normalizers, the precomputed Latin table and the Mac OS Roman tables are each built lazily,
 * once, in function-local statics that all calls share.
 */
#include "platform/text/uniString.h"

#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/unorm.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// Copies the view into an owned string; a std::bad_alloc from that copy becomes nullptr, so the
// noexcept promise holds.
UniString* UniString::Create(std::u16string_view units, bool isMutable) noexcept {
  try {
    return Create(std::u16string(units), isMutable);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

UniString* UniString::Create(std::u16string&& units, bool isMutable) noexcept {
  // Nothrow new yields nullptr when allocation fails instead of throwing; the object starts with
  // one reference (the refs_ initializer) and is not immortal.
  return new (std::nothrow) UniString(std::move(units), isMutable, false);
}

UniString* UniString::CreateImmortal(std::u16string_view units) {
  // Plain new, so an allocation failure throws here, as this overload is not noexcept; objects
  // created this way are immutable.
  return new UniString(std::u16string(units), false, true);
}

void UniString::Retain() noexcept {
  // Relaxed order suffices for an increment, because the caller already holds a reference and the
  // object cannot be freed meanwhile.
  if (!immortal_) refs_.fetch_add(1, std::memory_order_relaxed);
}

void UniString::Release() noexcept {
  if (immortal_) return;
  // acq_rel orders every earlier use by other holders before the delete done by whichever thread
  // takes the count from 1 to 0.
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool UniString::Append(std::u16string_view more) noexcept {
  // Immutable objects refuse appends; std::u16string::append has no effect when it throws, so
  // false means the text is unchanged.
  if (!mutable_) return false;
  try {
    units_.append(more);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace unicode {
namespace {

const icu::Normalizer2* Nfd() {
  // Looked up once under thread-safe static initialization. It is nullptr when ICU cannot supply
  // NFD data, and each caller then treats text as already decomposed.
  static const icu::Normalizer2* nfd = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(err);
    return U_SUCCESS(err) ? n : nullptr;
  }();
  return nfd;
}

const icu::Normalizer2* Nfc() {
  static const icu::Normalizer2* nfc = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
    return U_SUCCESS(err) ? n : nullptr;
  }();
  return nfc;
}

// ORs all code units together, and the result is below 0x80 only when each unit is, so no branch
// is needed per unit; empty text counts as ASCII.
bool IsAscii(std::u16string_view s) {
  char16_t any = 0;
  for (char16_t c : s) any |= c;
  return any < 0x80;
}

// Folds only A to Z (adding 32 maps 'A' 0x41 to 'a' 0x61) and returns every other unit unchanged.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// Text after canonical decomposition (and case folding), cut into chunks that each start at a
// normalization boundary of the original, so that a match in the transformed text can be mapped back
// to whole characters of the original.
struct Transformed {
  // Concatenation of each chunk's transformed form; chunk k occupies text[textStart[k],
  // textStart[k+1]) and came from original[origStart[k], origStart[k+1]).
  std::u16string text;
  std::vector<uint32_t> textStart;  // chunk starts in text, then text.size()
  std::vector<uint32_t> origStart;  // chunk starts in the original, then its size
};

// Decomposes one chunk with ICU. Without case sensitivity it folds and then decomposes again,
// because folding can produce characters that are not in NFD. A missing normalizer or any ICU
// error appends the chunk unchanged.
void AppendChunkICU(std::u16string_view chunk, bool caseSensitive, std::u16string* out) {
  const icu::Normalizer2* nfd = Nfd();
  if (!nfd) {
    out->append(chunk);
    return;
  }
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString src(false, chunk.data(), int32_t(chunk.size()));  // read-only alias
  icu::UnicodeString result = nfd->normalize(src, err);
  if (!caseSensitive && U_SUCCESS(err)) {
    result.foldCase();
    result = nfd->normalize(result, err);
  }
  if (U_FAILURE(err)) {
    out->append(chunk);
    return;
  }
  out->append(result.getBuffer(), size_t(result.length()));
}

// Decompositions (and foldings) of the Latin blocks, worked out once: most text stays in them, and
// asking the normalizer for every accented letter would dominate a search.
constexpr char32_t kTableLimit = 0x250;

// Per code point below kTableLimit: whether it starts a normalization chunk, and its transformed
// form, with index 0 case-insensitive and index 1 case-sensitive.
struct LatinTable {
  bool boundaryBefore[kTableLimit];
  std::u16string transformed[2][kTableLimit];  // [caseSensitive][code point]
};

const LatinTable& Latin() {
  // Built once on first use and never freed. Each entry comes from AppendChunkICU on one code
  // unit, which works because every code point below kTableLimit fits in a single UTF-16 unit.
  static const LatinTable* table = [] {
    auto* t = new LatinTable;
    const icu::Normalizer2* nfd = Nfd();
    for (char32_t c = 0; c < kTableLimit; ++c) {
      // Without a normalizer every code point counts as a boundary, matching the fallback in
      // BoundaryBefore.
      t->boundaryBefore[c] = !nfd || nfd->hasBoundaryBefore(UChar32(c));
      char16_t unit = char16_t(c);
      for (int cs = 0; cs < 2; ++cs) AppendChunkICU(std::u16string_view(&unit, 1), cs, &t->transformed[cs][c]);
    }
    return t;
  }();
  return *table;
}

// Takes the cheapest route for one chunk: a lone ASCII unit is copied or lowered inline, a lone
// unit below kTableLimit is read from the table, and anything longer (a base with marks, or a
// surrogate pair) goes to ICU. For example, U+00C9 without case sensitivity gives 'e' followed by
// U+0301.
void AppendChunk(std::u16string_view chunk, bool caseSensitive, std::u16string* out) {
  if (chunk.size() == 1 && chunk[0] < 0x80) {
    out->push_back(caseSensitive ? chunk[0] : AsciiLower(chunk[0]));
  } else if (chunk.size() == 1 && chunk[0] < kTableLimit) {
    out->append(Latin().transformed[caseSensitive][chunk[0]]);
  } else {
    AppendChunkICU(chunk, caseSensitive, out);
  }
}

// ASCII always starts a chunk, the table answers for the Latin range, and ICU decides above it; a
// missing normalizer makes every code point a boundary.
bool BoundaryBefore(const icu::Normalizer2* nfd, UChar32 c) {
  if (c < 0x80) return true;
  if (c < UChar32(kTableLimit)) return Latin().boundaryBefore[c];
  return !nfd || nfd->hasBoundaryBefore(c);
}

Transformed Transform(std::u16string_view s, bool caseSensitive) {
  Transformed t;
  t.text.reserve(s.size());
  const icu::Normalizer2* nfd = Nfd();
  size_t chunkStart = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    size_t at = i;
    UChar32 c;
    U16_NEXT(s.data(), i, n, c);
    // The at > chunkStart test skips the text's first code point, so no empty chunk is recorded.
    if (at > chunkStart && BoundaryBefore(nfd, c)) {
      t.textStart.push_back(uint32_t(t.text.size()));
      t.origStart.push_back(uint32_t(chunkStart));
      AppendChunk(s.substr(chunkStart, at - chunkStart), caseSensitive, &t.text);
      chunkStart = at;
    }
  }
  // Flushes the last chunk, which the loop never closes.
  if (chunkStart < n) {
    t.textStart.push_back(uint32_t(t.text.size()));
    t.origStart.push_back(uint32_t(chunkStart));
    AppendChunk(s.substr(chunkStart), caseSensitive, &t.text);
  }
  // The sentinel entries let chunk k's end be read at index k+1, and let ChunkAt match an offset
  // at the very end of the text; empty input leaves just {0} and {0}.
  t.textStart.push_back(uint32_t(t.text.size()));
  t.origStart.push_back(uint32_t(n));
  return t;
}

// Only the text is kept, since needles and affixes need no mapping back.
std::u16string TransformWhole(std::u16string_view s, bool caseSensitive) {
  return Transform(s, caseSensitive).text;
}

// Whether the text is in composed normal form (quick check; "maybe" counts as no).
bool IsNFC(std::u16string_view s) {
  const icu::Normalizer2* nfc = Nfc();
  if (!nfc) return false;
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString alias(false, s.data(), int32_t(s.size()));
  // NO, MAYBE or an ICU error all give false, which only sends the caller to the slower
  // transforming path.
  return nfc->quickCheck(alias, err) == UNORM_YES && U_SUCCESS(err);
}

// Whether a character (with its combining marks) begins at pos; true at the end of the text.
bool CharacterStartsAt(const icu::Normalizer2* nfd, std::u16string_view s, size_t pos) {
  if (pos >= s.size()) return true;
  // A low surrogate right after a high one is the second half of a pair, so no character starts
  // there; a lone low surrogate is decoded as itself and tested like any code point.
  if (U16_IS_TRAIL(s[pos]) && pos > 0 && U16_IS_LEAD(s[pos - 1])) return false;
  UChar32 c;
  size_t i = pos;
  U16_NEXT(s.data(), i, s.size(), c);
  return BoundaryBefore(nfd, c);
}

// Index of the chunk that starts exactly at text offset pos, or -1.
int64_t ChunkAt(const Transformed& t, size_t pos) {
  // textStart never decreases, so binary search applies; with equal entries the first one is
  // found.
  auto it = std::lower_bound(t.textStart.begin(), t.textStart.end(), uint32_t(pos));
  if (it == t.textStart.end() || *it != pos) return -1;
  return it - t.textStart.begin();
}

// Case-sensitive search goes to ICU's u_strFindFirst, while the folding path checks the lowered
// first unit before the rest. needle[0] is read unconditionally, and the only caller rejects an
// empty needle first.
int64_t AsciiFind(std::u16string_view hay, std::u16string_view needle, bool caseSensitive) {
  if (caseSensitive) {
    const UChar* found = u_strFindFirst(hay.data(), int32_t(hay.size()), needle.data(),
                                        int32_t(needle.size()));
    return found ? int64_t(found - hay.data()) : -1;
  }
  if (needle.size() > hay.size()) return -1;
  const char16_t first = AsciiLower(needle[0]);
  // Bounding the start this way keeps every hay[i + k] inside the text.
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (AsciiLower(hay[i]) != first) continue;
    size_t k = 1;
    while (k < needle.size() && AsciiLower(hay[i + k]) == AsciiLower(needle[k])) ++k;
    if (k == needle.size()) return int64_t(i);
  }
  return -1;
}

// Folds only ASCII letters, so callers use it after IsAscii holds on both sides.
bool AsciiEqual(std::u16string_view a, std::u16string_view b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  if (caseSensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Both directions of the Mac OS Roman mapping: toUnicode covers all 256 bytes, fromUnicode only
// the upper half, because the lower 128 map to themselves.
struct MacRomanTables {
  std::array<char16_t, 256> toUnicode{};
  std::vector<std::pair<char16_t, uint8_t>> fromUnicode;  // sorted, for bytes 0x80..0xFF
};

const MacRomanTables& MacRoman() {
  // Built once from ICU's "macintosh" converter, one byte at a time. A byte that fails, or that
  // gives anything but exactly one code unit, maps to U+FFFD and gets no reverse entry. If the
  // converter cannot be opened, every upper byte becomes U+FFFD, and encoding beyond ASCII then
  // fails.
  static const MacRomanTables tables = [] {
    MacRomanTables t;
    for (int b = 0; b < 0x80; ++b) t.toUnicode[b] = char16_t(b);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("macintosh", &err);
    for (int b = 0x80; b < 0x100; ++b) {
      char byte = char(b);
      UChar out[4] = {};
      UErrorCode e = U_ZERO_ERROR;
      int32_t len = conv ? ucnv_toUChars(conv, out, 4, &byte, 1, &e) : 0;
      t.toUnicode[b] = (conv && U_SUCCESS(e) && len == 1) ? char16_t(out[0]) : char16_t(0xFFFD);
      if (t.toUnicode[b] != 0xFFFD) t.fromUnicode.emplace_back(t.toUnicode[b], uint8_t(b));
    }
    if (conv) ucnv_close(conv);
    // Sorted by code unit, then byte, so that EncodeMacRomanDirect can binary-search it.
    std::sort(t.fromUnicode.begin(), t.fromUnicode.end());
    return t;
  }();
  return tables;
}

// Maps unit by unit with no normalization and returns false at the first unit that has no byte;
// U+FFFD and surrogates never have a reverse entry.
bool EncodeMacRomanDirect(std::u16string_view units, std::string* out) {
  const MacRomanTables& t = MacRoman();
  out->clear();
  out->reserve(units.size());
  for (char16_t c : units) {
    if (c < 0x80) {
      out->push_back(char(c));
      continue;
    }
    auto it = std::lower_bound(t.fromUnicode.begin(), t.fromUnicode.end(),
                               std::pair<char16_t, uint8_t>(c, 0));
    if (it == t.fromUnicode.end() || it->first != c) return false;
    out->push_back(char(it->second));
  }
  return true;
}

}  // namespace

bool CharacterStartsAt(std::u16string_view text, size_t pos) {
  return CharacterStartsAt(Nfd(), text, pos);
}

// Uses the case-sensitive transform, so only canonical decomposition counts; for example U+00E9
// gives 2.
size_t DecomposedLength(std::u16string_view text) { return TransformWhole(text, true).size(); }

// ASCII pairs are ordered by their (optionally lowered) code units and then by length, so "ab"
// sorts before "abc". Otherwise ICU's unorm_compare does the canonical-equivalent comparison,
// folding case through U_COMPARE_IGNORE_CASE.
int CompareNonliteral(std::u16string_view a, std::u16string_view b, bool caseSensitive) {
  if (IsAscii(a) && IsAscii(b)) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      char16_t x = caseSensitive ? a[i] : AsciiLower(a[i]);
      char16_t y = caseSensitive ? b[i] : AsciiLower(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  UErrorCode err = U_ZERO_ERROR;
  int32_t r = unorm_compare(a.data(), int32_t(a.size()), b.data(), int32_t(b.size()),
                            caseSensitive ? 0 : U_COMPARE_IGNORE_CASE, &err);
  if (U_FAILURE(err)) {  // fall back to plain code unit order
    r = a.compare(b);
  }
  // Both unorm_compare and compare only promise a sign, so the result is squashed to -1, 0 or 1.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int64_t FindNonliteral(std::u16string_view hay, std::u16string_view needle, bool caseSensitive) {
  return FindNonliteralMatch(hay, needle, caseSensitive).position;
}

Match FindNonliteralMatch(std::u16string_view hay, std::u16string_view needle, bool caseSensitive) {
  // An empty needle or hay gives the default Match: position -1, length 0.
  if (needle.empty() || hay.empty()) return {};
  // In ASCII every unit is a whole character with nothing to compose, so the match is as long as
  // the needle.
  if (IsAscii(hay) && IsAscii(needle)) {
    const int64_t at = AsciiFind(hay, needle, caseSensitive);
    return at < 0 ? Match{} : Match{at, needle.size()};
  }
  if (caseSensitive && IsNFC(hay) && IsNFC(needle)) {
    // Two composed texts are canonically equivalent exactly where they are equal, so a literal
    // search serves; a hit counts only where it starts and ends on whole characters.
    const icu::Normalizer2* nfd = Nfd();
    const UChar* base = hay.data();
    // After a hit that splits a character, the search resumes one unit later; the loop ends when
    // too little hay is left to hold the needle.
    for (size_t from = 0; from + needle.size() <= hay.size();) {
      const UChar* hit = u_strFindFirst(base + from, int32_t(hay.size() - from), needle.data(),
                                        int32_t(needle.size()));
      if (!hit) return {};
      size_t pos = size_t(hit - base);
      // Both ends are checked, because the unit right after the match must also start a character;
      // otherwise the needle would match only part of a longer character.
      if (CharacterStartsAt(nfd, hay, pos) && CharacterStartsAt(nfd, hay, pos + needle.size()))
        return {int64_t(pos), needle.size()};
      from = pos + 1;
    }
    return {};
  }
  const std::u16string target = TransformWhole(needle, caseSensitive);
  // A needle that transforms to nothing gives no match rather than matching everywhere.
  if (target.empty()) return {};
  const Transformed t = Transform(hay, caseSensitive);
  // Each later search starts one unit past the last hit, so overlapping candidates are tried until
  // one lines up with chunk boundaries.
  for (size_t pos = t.text.find(target); pos != std::u16string::npos;
       pos = t.text.find(target, pos + 1)) {
    const int64_t first = ChunkAt(t, pos);
    const int64_t last = first < 0 ? -1 : ChunkAt(t, pos + target.size());
    if (last < 0) continue;
    const uint32_t begin = t.origStart[size_t(first)];
    return {int64_t(begin), size_t(t.origStart[size_t(last)] - begin)};
  }
  return {};
}

bool HasPrefixNonliteral(std::u16string_view hay, std::u16string_view prefix, bool caseSensitive) {
  if (prefix.empty()) return false;
  if (IsAscii(hay) && IsAscii(prefix))
    return hay.size() >= prefix.size() &&
           AsciiEqual(hay.substr(0, prefix.size()), prefix, caseSensitive);
  const std::u16string target = TransformWhole(prefix, caseSensitive);
  const Transformed t = Transform(hay, caseSensitive);
  return !target.empty() && t.text.size() >= target.size() &&
         std::u16string_view(t.text).substr(0, target.size()) == target &&
         ChunkAt(t, target.size()) >= 0;
}

bool HasSuffixNonliteral(std::u16string_view hay, std::u16string_view suffix, bool caseSensitive) {
  if (suffix.empty()) return false;
  if (IsAscii(hay) && IsAscii(suffix))
    return hay.size() >= suffix.size() &&
           AsciiEqual(hay.substr(hay.size() - suffix.size()), suffix, caseSensitive);
  const std::u16string target = TransformWhole(suffix, caseSensitive);
  const Transformed t = Transform(hay, caseSensitive);
  if (target.empty() || t.text.size() < target.size()) return false;
  size_t start = t.text.size() - target.size();
  return std::u16string_view(t.text).substr(start) == target && ChunkAt(t, start) >= 0;
}

// Converts in one ICU call into a buffer presized to count units, then trims it to the length ICU
// reports. Counts above INT32_MAX are refused because ICU takes int32_t lengths, and empty input
// succeeds with empty output.
bool DecodeUTF8(const uint8_t* bytes, size_t count, std::u16string* out) {
  out->clear();
  if (count == 0) return true;
  if (count > size_t(INT32_MAX)) return false;
  out->resize(count);  // UTF-16 never needs more code units than UTF-8 has bytes
  int32_t length = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out->data()), int32_t(count), &length,
                reinterpret_cast<const char*>(bytes), int32_t(count), &err);
  if (U_FAILURE(err)) return false;
  out->resize(size_t(length));
  return true;
}

// One table lookup per byte; bytes the converter could not map come out as U+FFFD.
void DecodeMacRoman(const uint8_t* bytes, size_t count, std::u16string* out) {
  const MacRomanTables& t = MacRoman();
  out->resize(count);
  for (size_t i = 0; i < count; ++i) (*out)[i] = t.toUnicode[bytes[i]];
}

// Each UTF-16 unit needs at most 3 UTF-8 bytes (a surrogate pair's 2 units need 4), so
// units.size() * 3 is enough. The INT32_MAX / 3 limit keeps that size within ICU's int32_t, and
// out is cleared on failure.
bool EncodeUTF8(std::u16string_view units, std::string* out) {
  out->clear();
  if (units.empty()) return true;
  if (units.size() > size_t(INT32_MAX) / 3) return false;
  out->resize(units.size() * 3);
  int32_t length = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8(out->data(), int32_t(out->size()), &length,
              reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()), &err);
  if (U_FAILURE(err)) {
    out->clear();
    return false;
  }
  out->resize(size_t(length));
  return true;
}

// Tries the text as given first, and only when some unit has no byte composes it with NFC and
// tries again; so "e" + U+0301 can still encode as the single byte for U+00E9. After a failed
// second attempt, out is cleared.
bool EncodeMacRoman(std::u16string_view units, std::string* out) {
  if (EncodeMacRomanDirect(units, out)) return true;
  const icu::Normalizer2* nfc = Nfc();
  if (!nfc) return false;
  UErrorCode err = U_ZERO_ERROR;
  icu::UnicodeString src(false, units.data(), int32_t(units.size()));
  icu::UnicodeString composed = nfc->normalize(src, err);
  if (U_FAILURE(err)) return false;
  if (EncodeMacRomanDirect(std::u16string_view(composed.getBuffer(), size_t(composed.length())), out))
    return true;
  out->clear();
  return false;
}

}  // namespace unicode
}  // namespace platform
