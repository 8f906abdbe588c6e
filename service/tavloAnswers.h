// tavloAnswers: reads the photo service's XML answers as plain text. Pure functions of the answer's
// bytes (an absent answer is passed as an empty one); no state, thread-safe. The bytes are read as
// UTF-8, and an answer that is not valid UTF-8 as Mac OS Roman (the string engine's fallback), so
// that its error element still counts: such an answer is never taken for a success.
// The texts handed out (photo address, album names) have the XML predefined entities (&amp; &lt;
// &gt; &quot; &apos;) and the decimal and hexadecimal character references decoded, once; a
// reference that is unknown or names no character allowed in XML text (&#0;, a surrogate) stays as
// it stands. CDATA sections are not recognised.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "service/vstStringList.h"
#include "support/stringEngine.h"

// Result codes of a service request; any other value is the service's own error number.
constexpr int32_t kTavloResultOK = 0;              // accepted: no error element in the answer
constexpr int32_t kTavloResultNoAnswer = 100;      // empty answer, or one cut off inside its error code
constexpr int32_t kTavloResultAlbumExists = 213;   // album creation: the album is there already

// 0 when the text holds no `error code="` (case ignored) or its code has no digits; 100 for an empty
// answer or when the code's digits run to the very end of the text; otherwise the code's value
// (clamped to the 32-bit range).
int32_t processTavloResult(std::string_view answer);
// Content of the first <url> element (not trimmed) with its entities decoded (see below) as a new
// string owned by the caller; null when the answer is empty, has no complete url element, or the
// element is empty.
VSTString getTavloResultURL(std::string_view answer);
// The contents, entities decoded, of the first n <name> elements in document order, where n is the value of the first
// <albums_count> element (0 when missing or not a number): fewer when the text has fewer, none for a
// count of 0 or less. Null only for an empty answer.
std::unique_ptr<VSTStringList> getAlbumListFromResult(std::string_view answer);
