// SPDX-License-Identifier: GPL-3.0-or-later
// KW::TextCrypt: the protected-text container.
//
// Text that players should not edit casually (score tables, settings groups,
// score-service requests) and data files shipped in protected form are
// stored as: optionally a Comprex block, scrambled with a byte-chaining XOR
// over a key, escaped with Base255, then an "%08X" checksum and the trailer
// "KWTXT1++" ('-' as last character when compressed). Text without the
// trailer passes DeCrypt unchanged, so plain and protected files mix freely.
//
// This only discourages editing; the key ships with the program.
#pragma once

#include "foundation/TString.h"

namespace KW {

// The trailer; its last character is the compression flag.
extern const char text_crypt_header[9];

// The key for the game's own protected files ("PIPWHIRL_TEXT_KEY" overrides
// the built-in value). Never empty.
const char* ProtectedTextKey();
// The key of the score-service packages ("PIPWHIRL_SCORE_KEY" overrides the
// built-in value). Never empty.
const char* ScoreServiceKey();

// Why a protected text could not be decoded.
enum TextCrypt_Result {
    TextCrypt_Ok = 0,
    TextCrypt_NoKey,
    TextCrypt_Truncated,         // shorter than its checksum
    TextCrypt_ChecksumMismatch,
    TextCrypt_SizeMismatch,      // the packed body does not give its recorded size
};

class TextCrypt {
public:
    // The key the overloads without a key argument use; the game's start-up
    // hook sets it. Null means ProtectedTextKey().
    static const char* key;
    static const char* CurrentKey() { return key && *key ? key : ProtectedTextKey(); }

    // Replaces text by its protected form. False (text unchanged) for an
    // empty key or when memory runs out.
    static bool EnCrypt(TString& text, bool compress, const char* cryptKey);
    static bool EnCrypt(TString& text, bool compress) { return EnCrypt(text, compress, CurrentKey()); }

    // Replaces a protected text by its plain form. A text without the trailer
    // is left unchanged (true). False when the text is damaged: too short
    // for its checksum, checksum mismatch, or a compressed body that does not
    // expand to its recorded size; also for an empty key. After false the
    // text must not be used.
    static bool DeCrypt(TString& text, const char* cryptKey) { return Decode(text, cryptKey) == TextCrypt_Ok; }
    static bool DeCrypt(TString& text) { return DeCrypt(text, CurrentKey()); }
    // DeCrypt with the reason of a failure.
    static TextCrypt_Result Decode(TString& text, const char* cryptKey);
    // One line for a user: "checksum mismatch" and so on.
    static const char* ResultText(TextCrypt_Result result);

    // Whether the text ends in the protected-text trailer.
    static bool IsProtected(const TString& text);

    // The scrambling step alone: a new[] buffer of n scrambled bytes (null
    // for an empty key).
    static unsigned char* EnCrypt(const unsigned char* data, unsigned n, const char* cryptKey);
    static unsigned char* EnCrypt(const unsigned char* data, unsigned n) {
        return EnCrypt(data, n, CurrentKey());
    }

    // Scrambles n bytes from in to out (which may not overlap) and undoes it
    // in place.
    static void Scramble(const unsigned char* in, unsigned char* out, unsigned n, const char* cryptKey);
    static void Unscramble(unsigned char* data, unsigned n, const char* cryptKey);
};

}  // namespace KW
