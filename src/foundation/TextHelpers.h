// SPDX-License-Identifier: GPL-3.0-or-later
// Small C-string helpers of the engine.
//
// They work on plain NUL-terminated bytes with the "C" locale's character
// classes, so results never depend on the user's locale. A null string is
// treated like an empty one.
#pragma once

namespace KW {

// c when it occurs in set, else 0 (also 0 for c = 0).
char CharInSet(const char* set, char c);

// Index of the first c in s, or the length of s.
unsigned Charindex(const char* s, char c);

// True when, after leading blanks and control bytes (1 to 32), a digit or '.'
// follows: a cheap "does a number start here". A sign is not accepted.
bool StartsWithNumber(const char* s);

// The first byte above 32 (bytes of 0x80 and more count as useful), or 0.
char FirstUsefulChar(const char* s);

// In-place case mapping; both return s.
char* ToLowerInPlace(char* s);
char* ToUpperInPlace(char* s);

// Case-insensitive substring search: the first match or null. An empty t
// matches at the start of s.
const char* FindCaseless(const char* s, const char* t);
// The same, with the whole match inside the first n bytes of s.
const char* FindCaselessWithin(const char* s, const char* t, unsigned n);

// Finds w as a whole word: the bytes around the match must be absent, blanks,
// or anything but a letter, digit or '_'. Null for an empty w.
const char* FindWord(const char* s, const char* w);

}  // namespace KW
