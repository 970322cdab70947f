// SPDX-License-Identifier: GPL-3.0-or-later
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
int Utf8SequenceLength(const char* s);
// The code point of a valid sequence of `length` bytes (as returned above).
uint32_t Utf8Decode(const char* s, int length);
// Writes the UTF-8 form of a code point into out (room for 4 bytes) and
// returns its length; 0 for surrogates and codes past U+10FFFF.
int Utf8Encode(uint32_t code, char* out);
// Characters in a text.
unsigned Utf8Count(const char* text);
// Byte length of the first `characters` characters of a text (all of it when
// it is shorter).
unsigned Utf8PrefixBytes(const char* text, unsigned characters);
// Cuts a text to at most `characters` characters.
void Utf8Truncate(TString& text, unsigned characters);
// Cuts a text to at most `bytes` bytes without splitting a character.
void Utf8TruncateBytes(TString& text, unsigned bytes);

}  // namespace KW
