// The string object behind a VSTString handle: a reference-counted, mutable or immutable sequence of
// UTF-16 code units, and the Unicode services the string engine needs (built on ICU):
// canonical-equivalent comparison and search with or without case folding, UTF-8 and Mac OS Roman.
//
// Ownership: Create* return an object holding one reference, owned by the caller; Release() drops one
// and frees the object at zero. Immortal objects (string constants) ignore Retain/Release.
// Thread safety: reference counting is atomic; a mutable object must not be appended to while another
// thread reads it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class UniString {
 public:
  // New object with one reference; nullptr when memory cannot be had.
  static UniString* Create(std::u16string_view units, bool isMutable) noexcept;
  static UniString* Create(std::u16string&& units, bool isMutable) noexcept;
  // An object that is never freed (for string constants).
  static UniString* CreateImmortal(std::u16string_view units);

  void Retain() noexcept;
  void Release() noexcept;
  int32_t RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

  std::u16string_view View() const noexcept { return units_; }
  size_t Length() const noexcept { return units_.size(); }
  bool IsMutable() const noexcept { return mutable_; }
  // Appends to a mutable object; false (nothing changed) for an immutable one or when out of memory.
  bool Append(std::u16string_view more) noexcept;

 private:
  UniString(std::u16string&& units, bool isMutable, bool immortal)
      : units_(std::move(units)), mutable_(isMutable), immortal_(immortal) {}
  ~UniString() = default;

  std::u16string units_;
  std::atomic<int32_t> refs_{1};
  bool mutable_;
  bool immortal_;
};

namespace unicode {

// Canonical-equivalent ordering of a and b (code unit order after canonical decomposition), with case
// folding when caseSensitive is false: -1 when a sorts first, 0 when equal, 1 when b sorts first.
int CompareNonliteral(std::u16string_view a, std::u16string_view b, bool caseSensitive);

// Index in hay of the first non-literal occurrence of needle, or -1 (also for an empty needle).
// A match starts and ends on whole characters with their combining marks.
int64_t FindNonliteral(std::u16string_view hay, std::u16string_view needle, bool caseSensitive);
// The same search with the extent of the match in hay, which can be longer or shorter than needle
// when the two are written in different canonical forms ("e" + U+0301 against U+00E9).
struct Match {
  int64_t position = -1;  // -1 when there is no match
  size_t length = 0;      // code units of hay that matched
};
Match FindNonliteralMatch(std::u16string_view hay, std::u16string_view needle, bool caseSensitive);
// Whether hay begins / ends with the affix (non-literal). An empty affix gives false.
bool HasPrefixNonliteral(std::u16string_view hay, std::u16string_view prefix, bool caseSensitive);
bool HasSuffixNonliteral(std::u16string_view hay, std::u16string_view suffix, bool caseSensitive);

// Whether a whole character (with its combining marks) begins at pos: never inside a surrogate pair
// or before a combining mark. True at the end of the text.
bool CharacterStartsAt(std::u16string_view text, size_t pos);
// Code units of the canonical decomposition of text.
size_t DecomposedLength(std::u16string_view text);

// Strict UTF-8 decoding: false (out unspecified) for anything that is not well-formed UTF-8.
bool DecodeUTF8(const uint8_t* bytes, size_t count, std::u16string* out);
// Mac OS Roman decoding; every byte maps to one code unit, so it never fails.
void DecodeMacRoman(const uint8_t* bytes, size_t count, std::u16string* out);
// UTF-8 encoding; false for unpaired surrogates.
bool EncodeUTF8(std::u16string_view units, std::string* out);
// Mac OS Roman encoding (precomposing first where needed); false when a character has no byte.
bool EncodeMacRoman(std::u16string_view units, std::string* out);

}  // namespace unicode
}  // namespace platform
