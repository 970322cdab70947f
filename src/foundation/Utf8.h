// UTF-8 helpers: the engine's texts are UTF-8 byte strings.
//
// Typed names, layout texts and variables hold UTF-8, and whatever counts or
// cuts them counts and cuts characters, never bytes: half a character is no
// text. A malformed byte counts as one character of its own, so a damaged
// text is still measured and cut without reading past its end.
#pragma once

#include <cstdint>

namespace KW {

class TString;

// Length of the valid sequence starting at s: 1 to 4, or 0 when it is
// malformed (overlong, a surrogate, past U+10FFFF, cut short) or s is empty.
int kw2_utf8_sequence_length(const char* s);
// The code point of a valid sequence of `length` bytes (as returned above).
uint32_t kw2_utf8_decode(const char* s, int length);
// Writes the UTF-8 form of a code point into out (room for 4 bytes) and
// returns its length; 0 for surrogates and codes past U+10FFFF.
int kw2_utf8_encode(uint32_t code, char* out);
// Characters in a text.
unsigned kw2_utf8_count(const char* text);
// Byte length of the first `characters` characters of a text (all of it when
// it is shorter).
unsigned kw2_utf8_prefix_bytes(const char* text, unsigned characters);
// Cuts a text to at most `characters` characters.
void kw2_utf8_truncate(TString& text, unsigned characters);
// Cuts a text to at most `bytes` bytes without splitting a character.
void kw2_utf8_truncate_bytes(TString& text, unsigned bytes);

}  // namespace KW
