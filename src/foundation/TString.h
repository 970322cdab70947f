// SPDX-License-Identifier: GPL-3.0-or-later
// KW::TString: the engine's growable, NUL-terminated byte string.
//
// The text is a plain byte sequence (ASCII, Latin-1 or UTF-8 by convention of
// the caller). The byte at Length() is always NUL, so c_str() can go to any C
// function. An empty string that never grew points at a shared static NUL byte
// and owns nothing. Buffers grow to 32-byte boundaries and never shrink while
// the string lives, so a string reused every frame stops allocating.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/Array.h"

namespace KW {

class TString : public AllocPolicy_Malloc<char, 32> {
public:
    TString();
    TString(const char* text);  // NOLINT: implicit on purpose, like a C string
    TString(const char* text, uint32_t length);
    TString(const TString& other);
    TString(TString&& other) noexcept;
    ~TString() override;

    TString& operator=(const TString& other);
    TString& operator=(TString&& other) noexcept;
    TString& operator=(const char* text);

    // Replaces the content with `length` bytes (which may contain NULs).
    bool Assign(const char* text, uint32_t length);

    bool Append(const char* text);
    bool Append(const char* text, uint32_t length);
    bool Append(const TString& other) { return Append(other.data, uint32_t(other.length)); }
    bool Append(char c);
    TString& operator+=(const char* text) { Append(text); return *this; }
    TString& operator+=(const TString& other) { Append(other); return *this; }
    TString& operator+=(char c) { Append(c); return *this; }

    // Sets the length to n (growing the buffer when needed) and terminates
    // the text there. Shortening keeps the buffer.
    bool SetLength(uint32_t n);
    // Empties the text and keeps the buffer.
    void Clear();
    // Makes room for n bytes of text plus the terminator.
    bool Reserve(uint32_t n);

    // Replaces the content with the formatted text. Returns the new length,
    // or -1 when formatting or growing failed (the string is then unchanged).
    // A null format empties the string. Arguments may point into this string.
    int Printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int VPrintf(const char* fmt, va_list args);
    // Appends the formatted text; returns the new length (or -1, unchanged).
    // A null format empties the whole string.
    int ConcatPrintf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    int VConcatPrintf(const char* fmt, va_list args);

    // Whole-file helpers. convertWide narrows 32-bit wide text marked with a
    // FEFF word (little endian) or FFFE (byte-swapped) to one byte per unit.
    bool LoadFromFile(const char* path, bool convertWide);
    bool SaveToFile(const char* path) const;

    const char* c_str() const { return data; }
    char* Buffer() { return data; }
    int Length() const { return length; }
    bool Empty() const { return length == 0; }
    char operator[](int i) const { return data[i]; }
    char& operator[](int i) { return data[i]; }

    bool Equals(const char* text) const;
    bool Equals(const TString& other) const;
    bool EqualsI(const char* text) const;
    bool operator==(const TString& other) const { return Equals(other); }
    bool operator!=(const TString& other) const { return !Equals(other); }
    bool operator==(const char* text) const { return Equals(text); }
    bool operator!=(const char* text) const { return !Equals(text); }

    // The shared empty string that lookups return for "not found". Callers
    // must not modify it.
    static const TString& EmptyString();

    // Points *p at the shared NUL byte that empty strings use.
    static void SetDummyPointer(char** p);

private:
    bool ReserveForAppend(uint64_t total);
    int FormatAt(uint32_t offset, const char* fmt, va_list args);

    int32_t length = 0;
};

// Second shared empty string, returned by the settings, locale, music and
// score-service lookups. Callers must not modify it.
extern const TString EmptyStringDyn;

}  // namespace KW
