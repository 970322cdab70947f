// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "foundation/Encodings.h"

using namespace KW;

namespace {

// Copying by Length keeps embedded zero bytes, which the Base255 and binary Base64 cases rely on;
// c_str alone would stop at the first zero.
std::string Bytes(const TString& s) { return std::string(s.c_str(), size_t(s.Length())); }

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

struct Base64Case {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
const Base64Case kRfc4648[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

}  // namespace

TEST(Base64, Rfc4648VectorsBothWays) {
    for (const Base64Case& c : kRfc4648) {
        SCOPED_TRACE(c.plain);
        TString out;
        unsigned n = unsigned(strlen(c.plain));
        // ToBase64x returns the number of characters it wrote, so empty input reports 0 and "foo"
        // reports 4.
        EXPECT_EQ(ToBase64x(out, U(c.plain), n), n ? strlen(c.encoded) : 0u);
        EXPECT_EQ(Bytes(out), c.encoded);

        // Starting from "stale" shows that FromBase64x replaces the destination's text, while
        // ToBase64x appends to it.
        TString decoded("stale");
        FromBase64x(decoded, TString(c.encoded));
        EXPECT_EQ(Bytes(decoded), c.plain);
    }
}

TEST(Base64, AppendsBehindExistingText) {
    TString out("key=");
    EXPECT_EQ(ToBase64x(out, U("foobar"), 6), 12u);
    EXPECT_EQ(Bytes(out), "key=Zm9vYmFy");
    // n = 0 appends nothing and reports 0, not the old length.
    EXPECT_EQ(ToBase64x(out, U("x"), 0), 0u);
    EXPECT_EQ(Bytes(out), "key=Zm9vYmFy");
}

TEST(Base64, BinaryRoundTripThroughUrlForm) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    TString enc;
    ToBase64x(enc, U(all.data()), unsigned(all.size()));
    MakeBase64URLCompatible(enc);
    EXPECT_EQ(Bytes(enc).find_first_of("+/"), std::string::npos);
    EXPECT_NE(Bytes(enc).find_first_of("-_"), std::string::npos);
    UnMakeBase64URLCompatible(enc);
    // Decoding into its own source must still give back all 256 bytes.
    FromBase64x(enc, enc);  // in place
    EXPECT_EQ(Bytes(enc), all);
}

TEST(Base64, DecodeStopsAtPaddingAndToleratesForeignBytes) {
    TString out;
    // Decoding ends at the first '=', so the second "Zm9v" is ignored.
    FromBase64x(out, TString("Zm9v=Zm9v"));
    EXPECT_EQ(Bytes(out), "foo");
    FromBase64x(out, TString("Z"));  // a lone character carries no whole byte
    EXPECT_EQ(Bytes(out), "");
    // Bytes above 0x7F and other foreign characters decode as zero bits
    // instead of reading outside the table.
    FromBase64x(out, TString("\xFF\x80*A"));
    // Four characters carry 24 bits, hence three zero bytes.
    EXPECT_EQ(Bytes(out), std::string(3, '\0'));
}

// In this case 0x00 becomes FF FD, 0xFF becomes FF FE, and every other byte passes through, giving
// seven bytes. Both directions return count times byte sum, here 5 × 827 = 4135.
TEST(Base255, EscapesAndChecksum) {
    const unsigned char in[] = {0x00, 0x41, 0xFF, 0xFE, 0xFD};
    TString out("stale");
    unsigned sum = 0x00 + 0x41 + 0xFF + 0xFE + 0xFD;
    EXPECT_EQ(ToBase255(out, in, 5), 5u * sum);
    EXPECT_EQ(Bytes(out), std::string("\xFF\xFD\x41\xFF\xFE\xFE\xFD", 7));
    EXPECT_EQ(FromBase255(out), 5u * sum);
    EXPECT_EQ(Bytes(out), std::string(reinterpret_cast<const char*>(in), 5));
}

TEST(Base255, RoundTripOfEveryByteWithWrappingChecksum) {
    std::string all;
    for (int r = 0; r < 64; ++r)
        for (int i = 0; i < 256; ++i) all += char(i ^ r);
    TString enc;
    unsigned encSum = ToBase255(enc, U(all.data()), unsigned(all.size()));
    // Each of the 64 rounds holds exactly one 0x00 and one 0xFF, and each of those grows by one
    // byte, so the text is 128 bytes longer and holds no zero byte.
    EXPECT_EQ(enc.Length(), int(all.size()) + 2 * 64);
    EXPECT_EQ(memchr(enc.c_str(), 0, size_t(enc.Length())), nullptr);
    // For 16384 bytes the count-times-sum product wraps in unsigned arithmetic, and the decoder
    // must wrap the same way.
    EXPECT_EQ(FromBase255(enc), encSum);
    EXPECT_EQ(Bytes(enc), all);
}

TEST(Base255, DecodeEdgeCases) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\xFF\x41", "\xFF"},      // any partner but FD means 0xFF
        {"ab\xFF", "ab\xFF"},      // trailing lone escape: not read past the end
        {"\xFF", "\xFF"},
    };
    for (const Case& c : cases) {
        TString s(c.in.data(), uint32_t(c.in.size()));
        unsigned sum = 0;
        for (char ch : c.out) sum += static_cast<unsigned char>(ch);
        // The expected checksum follows the encoder's rule: the byte sum times the number of
        // decoded bytes.
        EXPECT_EQ(FromBase255(s), sum * unsigned(c.out.size()));
        EXPECT_EQ(Bytes(s), c.out);
    }
}

TEST(Sanitizers, XmlAndAscii) {
    TString x("say \"hi\"\tit's\x01\x7F\xC3\xA9<&>");
    MakeXMLConform(x);
    // Quotes, apostrophes, tabs and control bytes below space become spaces, while 0x7F, high
    // bytes and <&> are kept as they are.
    EXPECT_EQ(Bytes(x), "say  hi  it s \x7F\xC3\xA9<&>");

    TString a("Ab-z!_9:\xE9~");
    MakeASCIIConform(a);
    // Letters are upper-cased, and '_', ':', '~' and bytes above 0x7F become spaces, while digits,
    // '-' and '!' stay.
    EXPECT_EQ(Bytes(a), "AB-Z! 9   ");
}

TEST(QuickUnicode, SignExtendsAndCutsLongText) {
    const int32_t* u = GetQuickUnicode(TString("A\xE9"));
    EXPECT_EQ(u[0], 'A');
    // Bytes are widened through a signed char, so 0xE9 turns into -23 rather than 233.
    EXPECT_EQ(u[1], -23);  // 0xE9 sign-extended
    EXPECT_EQ(u[2], 0);

    std::string longText(1000, 'x');
    u = GetQuickUnicode(TString(longText.c_str()));
    // The buffer holds kQuickUnicodeUnits entries including the terminating zero, so long text
    // keeps kQuickUnicodeUnits - 1 characters.
    EXPECT_EQ(u[kQuickUnicodeUnits - 2], 'x');
    EXPECT_EQ(u[kQuickUnicodeUnits - 1], 0);
}
