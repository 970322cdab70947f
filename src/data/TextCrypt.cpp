// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/TextCrypt.h"

#include <cstdlib>
#include <cstring>

#include "data/Comprex.h"
#include "foundation/Encodings.h"

namespace KW {

// Seven fixed characters plus a flag: EnCrypt turns the last '+' into '-' for a compressed body,
// so IsProtected compares only the first seven.
const char text_crypt_header[9] = "KWTXT1++";
const char* TextCrypt::key = nullptr;

namespace {

// The two built-in keys. Existing protected files and the score service's
// packages were written with them, so these values are part of the formats.
constexpr const char kProtectedTextKey[] = "org/plumtreemoses/pipwhirlz/PWStartupx";
// Both key strings are part of the stored formats; changing one makes existing texts undecodable.
constexpr const char kScoreServiceKey[] = "scoreplumes";

// The trailer is the eight header characters; the checksum before it is eight hex digits.
constexpr int kTrailerLength = 8;
constexpr int kChecksumLength = 8;

// An empty variable counts as unset.
const char* KeyFromEnvironment(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    return value && *value ? value : fallback;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads exactly eight hex digits, most significant first, so "0000001F" gives 31; any other
// character rejects the checksum.
bool ParseChecksum(const char* text, unsigned& value) {
    value = 0;
    for (int i = 0; i < kChecksumLength; ++i) {
        int digit = HexDigitValue(text[i]);
        if (digit < 0) return false;
        value = value << 4 | unsigned(digit);
    }
    return true;
}

}  // namespace

// A non-empty environment variable replaces the built-in key.
const char* ProtectedTextKey() { return KeyFromEnvironment("PIPWHIRL_TEXT_KEY", kProtectedTextKey); }
const char* ScoreServiceKey() { return KeyFromEnvironment("PIPWHIRL_SCORE_KEY", kScoreServiceKey); }

// Works from the last byte to the first, chaining each output byte into the next, and mixes in the
// low byte of the length, so the same text at a different length scrambles differently. The key
// position starts at 0 for the last byte and wraps at the key's NUL.
void TextCrypt::Scramble(const unsigned char* in, unsigned char* out, unsigned n, const char* cryptKey) {
    unsigned char k = uint8_t(n);
    unsigned char c = k;
    unsigned j = 0;
    for (unsigned i = n; i-- > 0;) {
        c = uint8_t(c ^ in[i] ^ uint8_t(cryptKey[j]) ^ k);
        out[i] = c;
        if (cryptKey[++j] == 0) j = 0;
    }
}

// Undoes Scramble in place: from the same end and key position, the saved scrambled byte e plays
// the part of c in Scramble for the next step.
void TextCrypt::Unscramble(unsigned char* data, unsigned n, const char* cryptKey) {
    unsigned char k = uint8_t(n);
    unsigned char c = k;
    unsigned j = 0;
    for (unsigned i = n; i-- > 0;) {
        unsigned char e = data[i];
        data[i] = uint8_t(c ^ e ^ k ^ uint8_t(cryptKey[j]));
        if (cryptKey[++j] == 0) j = 0;
        c = e;
    }
}

unsigned char* TextCrypt::EnCrypt(const unsigned char* data, unsigned n, const char* cryptKey) {
    // The caller gets a new[] buffer (at least one byte, even for n 0) and must delete[] it; an
    // empty key or a null data pointer with n above 0 gives null.
    if (!cryptKey || !*cryptKey || (!data && n != 0)) return nullptr;
    unsigned char* out = new unsigned char[n ? n : 1];
    Scramble(data, out, n, cryptKey);
    return out;
}

bool TextCrypt::IsProtected(const TString& text) {
    int n = text.Length();
    return n > kTrailerLength && memcmp(text.c_str() + n - kTrailerLength, text_crypt_header, 7) == 0;
}

bool TextCrypt::EnCrypt(TString& text, bool compress, const char* cryptKey) {
    if (!cryptKey || !*cryptKey) return false;
    const unsigned char* source = reinterpret_cast<const unsigned char*>(text.c_str());
    unsigned n = unsigned(text.Length());
    void* packed = nullptr;
    if (compress && n != 0) {
        // Packing records the original size so Decode can check the unpacked length; a pack of 0
        // bytes counts as failure.
        n = Comprex::PackWithSizeInfo(source, packed, n);
        if (n == 0) return false;
        source = static_cast<const unsigned char*>(packed);
    }
    unsigned char* scrambled = static_cast<unsigned char*>(malloc(n ? n : 1));
    if (!scrambled) {
        free(packed);
        return false;
    }
    Scramble(source, scrambled, n, cryptKey);
    free(packed);

    TString result;
    // The Base255 text of the body, then its checksum as eight upper-case hex digits, then the
    // header.
    unsigned checksum = ToBase255(result, scrambled, n);
    free(scrambled);
    if ((n != 0 && result.Empty()) || result.ConcatPrintf("%08X", checksum) < 0 ||
        !result.Append(text_crypt_header))
        return false;
    // An empty text with compress set still gets the '-' flag; Decode returns an empty body before
    // trying to unpack.
    if (compress) result[result.Length() - 1] = '-';
    text = static_cast<TString&&>(result);
    return true;
}

TextCrypt_Result TextCrypt::Decode(TString& text, const char* cryptKey) {
    // Text without the trailer passes through unchanged as plain text.
    if (!IsProtected(text)) return TextCrypt_Ok;
    if (!cryptKey || !*cryptKey) return TextCrypt_NoKey;
    int n = text.Length();
    // A protected text holds at least its checksum; anything shorter was cut.
    if (n < kTrailerLength + kChecksumLength) return TextCrypt_Truncated;
    bool compressed = text[n - 1] == '-';
    unsigned stored = 0;
    if (!ParseChecksum(text.c_str() + n - kTrailerLength - kChecksumLength, stored))
        return TextCrypt_ChecksumMismatch;
    text.SetLength(uint32_t(n - kTrailerLength - kChecksumLength));

    // FromBase255 decodes the body in place and yields the checksum to compare with the stored
    // one.
    if (FromBase255(text) != stored) return TextCrypt_ChecksumMismatch;
    unsigned size = unsigned(text.Length());
    Unscramble(reinterpret_cast<unsigned char*>(text.Buffer()), size, cryptKey);
    if (!compressed || size == 0) return TextCrypt_Ok;

    // The unpacked length must equal the size recorded at packing; on any mismatch the text holds
    // the unscrambled packed bytes.
    unsigned expected = Comprex::SizeInfo(text.c_str(), size);
    void* plain = nullptr;
    unsigned produced = Comprex::UnpackWithSizeInfo(text.c_str(), plain, size);
    bool complete = produced != 0 && produced == expected;
    if (complete) complete = text.Assign(static_cast<const char*>(plain), produced);
    free(plain);
    return complete ? TextCrypt_Ok : TextCrypt_SizeMismatch;
}

const char* TextCrypt::ResultText(TextCrypt_Result result) {
    switch (result) {
    case TextCrypt_Ok: return "ok";
    case TextCrypt_NoKey: return "empty key";
    case TextCrypt_Truncated: return "checksum mismatch (text too short for its checksum)";
    case TextCrypt_ChecksumMismatch: return "checksum mismatch";
    case TextCrypt_SizeMismatch: return "damaged compressed body (size mismatch)";
    }
    return "unknown failure";
}

}  // namespace KW
