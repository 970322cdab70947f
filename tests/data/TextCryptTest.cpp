// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/Comprex.h"
#include "data/TextCrypt.h"
#include "foundation/Encodings.h"

namespace {

// Copies by Length so embedded zero bytes take part in comparisons.
std::string Str(const KW::TString& t) { return std::string(t.c_str(), size_t(t.Length())); }

// Wraps already packed (or plain) bytes the way EnCrypt does, so tests can
// build protected texts around damaged payloads with a valid checksum.
KW::TString Protect(const std::string& payload, bool compressedFlag, const char* key) {
    // Scramble writes into a buffer of the same size, so the payload length is kept.
    std::string scrambled(payload.size(), '\0');
    KW::TextCrypt::Scramble(reinterpret_cast<const unsigned char*>(payload.data()),
                            reinterpret_cast<unsigned char*>(&scrambled[0]), unsigned(payload.size()), key);
    KW::TString text;
    // The returned checksum is written as eight uppercase hex digits ahead of the trailer, whose
    // last character tells compressed '-' from plain '+'.
    unsigned sum = KW::ToBase255(text, reinterpret_cast<const unsigned char*>(scrambled.data()),
                                 unsigned(scrambled.size()));
    text.ConcatPrintf("%08X", sum);
    text.Append(compressedFlag ? "KWTXT1+-" : "KWTXT1++");
    return text;
}

TEST(TextCrypt, KeysHaveTheirBuiltInValuesAndEnvironmentOverrides) {
    // Clearing both first keeps values from the surrounding environment out of the built-in
    // checks.
    unsetenv("PIPWHIRL_TEXT_KEY");
    unsetenv("PIPWHIRL_SCORE_KEY");
    EXPECT_STREQ(KW::ProtectedTextKey(), "org/plumtreemoses/pipwhirlz/PWStartupx");
    EXPECT_STREQ(KW::ScoreServiceKey(), "scoreplumes");
    setenv("PIPWHIRL_TEXT_KEY", "other", 1);
    // A non-empty override replaces the text key, while an empty one is ignored and the built-in
    // score key stays.
    setenv("PIPWHIRL_SCORE_KEY", "", 1);
    EXPECT_STREQ(KW::ProtectedTextKey(), "other");
    EXPECT_STREQ(KW::ScoreServiceKey(), "scoreplumes");
    unsetenv("PIPWHIRL_TEXT_KEY");
    unsetenv("PIPWHIRL_SCORE_KEY");
    EXPECT_STREQ(KW::TextCrypt::CurrentKey(), KW::ProtectedTextKey());
}

// Worked by hand from the scrambling rule: other implementations read and
// write exactly these bytes.
TEST(TextCrypt, KnownAnswer) {
    KW::TString text("AB");
    ASSERT_TRUE(KW::TextCrypt::EnCrypt(text, false, "k"));
    EXPECT_EQ(Str(text), std::string("\x01)00000054KWTXT1++"));
    ASSERT_TRUE(KW::TextCrypt::DeCrypt(text, "k"));
    EXPECT_EQ(Str(text), "AB");
}

TEST(TextCrypt, PlainTextPassesUnchanged) {
    // A text that is only the trailer, with nothing before it, also counts as plain and is
    // accepted unchanged.
    for (const char* plain : {"<settings><a value=\"1\"/></settings>", "", "KWTXT1++", "short"}) {
        KW::TString text(plain);
        EXPECT_TRUE(KW::TextCrypt::DeCrypt(text));
        EXPECT_EQ(Str(text), plain);
    }
}

TEST(TextCrypt, RoundTripsBinaryWithAndWithoutCompressionAndAnyKey) {
    std::string binary;
    // Mixes zero bytes, 0xFF and printable bytes over 3000 positions, so both special byte values
    // occur often.
    for (int i = 0; i < 3000; ++i) binary += char(i % 7 == 0 ? 0x00 : i % 5 == 0 ? 0xFF : "abc<>/ "[i % 7]);
    for (const std::string& plain : {binary, std::string(), std::string("x"), std::string(400, '\xFF')}) {
        for (bool compress : {false, true}) {
            for (const char* key : {"org/plumtreemoses/pipwhirlz/PWStartupx", "scoreplumes", "k"}) {
                KW::TString text(plain.data(), uint32_t(plain.size()));
                ASSERT_TRUE(KW::TextCrypt::EnCrypt(text, compress, key));
                // The last character marks the compression choice, and no zero byte may appear in
                // the encoded text.
                EXPECT_EQ(text[text.Length() - 1], compress ? '-' : '+');
                EXPECT_EQ(memchr(text.c_str(), 0, size_t(text.Length())), nullptr);
                ASSERT_TRUE(KW::TextCrypt::DeCrypt(text, key));
                EXPECT_EQ(Str(text), plain) << "compress " << compress << " key " << key;
            }
        }
    }
}

TEST(TextCrypt, CompressionShrinksText) {
    std::string xml;
    for (int i = 0; i < 200; ++i) xml += "<entry name=\"player\" score=\"" + std::to_string(i * 13) + "\"/>";
    KW::TString packed(xml.c_str()), plain(xml.c_str());
    KW::TextCrypt::EnCrypt(packed, true);
    KW::TextCrypt::EnCrypt(plain, false);
    // The repeated entries pack to less than half the uncompressed encoding.
    EXPECT_LT(packed.Length(), plain.Length() / 2);
}

TEST(TextCrypt, DamagedTextsAreRefused) {
    KW::TString good("<leaderboards/>");
    ASSERT_TRUE(KW::TextCrypt::EnCrypt(good, false));
    // With the 8-character trailer at the end, n - 9 is the last checksum digit and n - 12 another
    // digit inside the checksum.
    int n = good.Length();

    KW::TString altered(good);
    altered[n - 9] = altered[n - 9] == '0' ? '1' : '0';
    EXPECT_EQ(KW::TextCrypt::Decode(altered, KW::TextCrypt::CurrentKey()), KW::TextCrypt_ChecksumMismatch);

    KW::TString body(good);
    // Flipping a body bit leaves a well-formed checksum field that no longer matches.
    body[0] = char(body[0] ^ 0x10);
    EXPECT_FALSE(KW::TextCrypt::DeCrypt(body));

    KW::TString notHex(good);
    notHex[n - 12] = 'G';
    EXPECT_FALSE(KW::TextCrypt::DeCrypt(notHex));

    // Too short for its checksum: nothing before the text may be read.
    for (const char* cut : {"0KWTXT1++", "0000000KWTXT1++"}) {
        KW::TString text(cut);
        // One and seven characters before the trailer fall short of eight checksum digits; Decode
        // reports Truncated and leaves the text as it was.
        EXPECT_EQ(KW::TextCrypt::Decode(text, "k"), KW::TextCrypt_Truncated) << cut;
        EXPECT_EQ(std::string(text.c_str()), cut);
    }
    // Exactly a checksum and the trailer is the protected empty text.
    KW::TString empty("00000000KWTXT1++");
    EXPECT_TRUE(KW::TextCrypt::DeCrypt(empty));
    EXPECT_EQ(empty.Length(), 0);
}

TEST(TextCrypt, EmptyKeyIsRefused) {
    KW::TString text("abc");
    EXPECT_FALSE(KW::TextCrypt::EnCrypt(text, false, ""));
    EXPECT_FALSE(KW::TextCrypt::EnCrypt(text, false, nullptr));
    // A refused key leaves the text untouched.
    EXPECT_EQ(Str(text), "abc");
    ASSERT_TRUE(KW::TextCrypt::EnCrypt(text, false, "k"));
    EXPECT_FALSE(KW::TextCrypt::DeCrypt(text, ""));
    // The buffer form returns nullptr for an empty key; otherwise it returns a new[] array the
    // caller deletes.
    EXPECT_EQ(KW::TextCrypt::EnCrypt(reinterpret_cast<const unsigned char*>("abc"), 3, ""), nullptr);
}

TEST(TextCrypt, LoneEscapeByteAtTheEndDecodes) {
    // The body's last byte is a bare 0xFF with no partner: it decodes to
    // 0xFF (checksum 1 x 255) without reading the checksum behind it.
    KW::TString lone("\xFF" "000000FFKWTXT1++");
    EXPECT_TRUE(KW::TextCrypt::DeCrypt(lone, "k"));
    EXPECT_EQ(lone.Length(), 1);
}

TEST(TextCrypt, CompressedBodyThatFallsShortOfItsSizeIsRefused) {
    // Size field 40, but the stream only yields 'a' and then a match that
    // points before the output.
    std::string block("\0\0\0\x28\0\0\0\x02" "a\x00\x05", 11);
    // Protect supplies a valid checksum, so only the compressed block itself can cause the
    // refusal.
    KW::TString text = Protect(block, true, "k");
    EXPECT_EQ(KW::TextCrypt::Decode(text, "k"), KW::TextCrypt_SizeMismatch);

    std::string tooShort("\0\0\0\x05", 4);
    KW::TString header = Protect(tooShort, true, "k");
    // A block holding only a size field fails too.
    EXPECT_FALSE(KW::TextCrypt::DeCrypt(header, "k"));

    std::string whole("\0\0\0\x03\0\0\0xyz", 10);
    // A block whose size field matches what it yields decodes to its content.
    KW::TString stored = Protect(whole, true, "k");
    EXPECT_TRUE(KW::TextCrypt::DeCrypt(stored, "k"));
    EXPECT_EQ(Str(stored), "xyz");
}

TEST(TextCrypt, ScramblingChainsEveryByteToTheLaterOnes) {
    const unsigned char a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    unsigned char* x = KW::TextCrypt::EnCrypt(a, 4, "key");
    unsigned char* y = KW::TextCrypt::EnCrypt(b, 4, "key");
    // The inputs differ only in their last byte, yet every output byte differs, so each output
    // byte depends on the bytes after it.
    for (int i = 0; i < 4; ++i) EXPECT_NE(x[i], y[i]) << i;
    delete[] x;
    delete[] y;
}

}  // namespace
