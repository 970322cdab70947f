// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/TextHelpers.h"

#include <cstring>

namespace KW {

namespace {

// The "C" locale's classes, spelled out so a locale set by a library we link
// can never change what counts as a letter.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// Maps only 'a' to 'z', so bytes of 0x80 and above pass through unchanged whether char is signed
// or not.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Defines the word characters that FindWord refuses next to a match; every other byte, including
// UTF-8 bytes, counts as a separator.
bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Case-insensitive prefix test of t against s, reading no further than
// `limit` bytes of s.
bool StartsWithI(const char* s, const char* t, size_t limit) {
    // An empty t ends the loop at once and matches. The `i >= limit` test comes before reading
    // s[i], so no byte at or past `limit` is read.
    for (size_t i = 0; t[i]; ++i)
        if (i >= limit || !s[i] || LowerAscii(s[i]) != LowerAscii(t[i])) return false;
    return true;
}

// Tries each start i from which the whole of t still fits within `limit` bytes. For example, s
// "Hello", t "LL" and limit 5 try i = 0 to 3 and match at i = 2.
const char* SearchI(const char* s, const char* t, size_t limit) {
    if (!s || !t) return nullptr;
    size_t tn = strlen(t);
    for (size_t i = 0; i + tn <= limit; ++i) {
        if (StartsWithI(s + i, t, limit - i)) return s + i;
        // Stops at the end of s, so a limit larger than the text never walks past its NUL.
        if (!s[i]) break;
    }
    return nullptr;
}

}  // namespace

char CharInSet(const char* set, char c) {
    // c = 0 is refused first because strchr would find the set's own terminator and report a
    // match.
    if (!set || c == 0) return 0;
    return strchr(set, c) ? c : 0;
}

unsigned Charindex(const char* s, char c) {
    // A null s gives 0, the same as an empty string.
    if (!s) return 0;
    unsigned i = 0;
    while (s[i] && s[i] != c) ++i;
    return i;
}

bool StartsWithNumber(const char* s) {
    if (!s) return false;
    while (*s && static_cast<unsigned char>(*s) <= 32) ++s;
    return (*s >= '0' && *s <= '9') || *s == '.';
}

char FirstUsefulChar(const char* s) {
    if (!s) return 0;
    while (*s && static_cast<unsigned char>(*s) <= 32) ++s;
    return *s;
}

char* ToLowerInPlace(char* s) {
    if (s)
        for (char* p = s; *p; ++p) *p = LowerAscii(*p);
    return s;
}

char* ToUpperInPlace(char* s) {
    if (s)
        for (char* p = s; *p; ++p) *p = UpperAscii(*p);
    return s;
}

const char* FindCaseless(const char* s, const char* t) {
    // The limit is the whole length of s, so the match may end anywhere up to the NUL.
    return SearchI(s, t, s ? strlen(s) : 0);
}

const char* FindCaselessWithin(const char* s, const char* t, unsigned n) {
    // strnlen caps the limit at n, or at the text's end when that comes first, so the whole match
    // lies inside the first n bytes.
    return SearchI(s, t, s ? strnlen(s, n) : 0);
}

const char* FindWord(const char* s, const char* w) {
    if (!s || !w || !*w) return nullptr;
    size_t wn = strlen(w);
    // The search is case-sensitive. It restarts at p + 1 so that a rejected hit can overlap the
    // next candidate.
    for (const char* p = strstr(s, w); p; p = strstr(p + 1, w)) {
        bool freeBefore = p == s || !IsWordChar(p[-1]);
        // At the end of s, p[wn] is the NUL, which is not a word character, so a match at the end
        // counts as free.
        bool freeAfter = !IsWordChar(p[wn]);
        // For example, s "cart art" and w "art" first hit inside "cart" after a 'c' and are
        // rejected; the second hit, after a blank, is returned.
        if (freeBefore && freeAfter) return p;
    }
    return nullptr;
}

}  // namespace KW
