// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/Comprex.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes RandomBytes(size_t n, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng() % unsigned(alphabet));
    return b;
}

Bytes XmlLike(size_t n) {
    std::string s;
    for (int i = 0; s.size() < n; ++i)
        s += "<item name=\"button_" + std::to_string(i % 37) + "\" x=\"" + std::to_string(i * 7 % 1024) +
             "\" y=\"12\" font=\"big\"/>\n";
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes RoundTrip(const Bytes& in) {
    void* block = nullptr;
    unsigned packed = KW::Comprex::PackWithSizeInfo(in.data(), block, unsigned(in.size()));
    void* out = nullptr;
    unsigned n = KW::Comprex::UnpackWithSizeInfo(block, out, packed);
    Bytes result(static_cast<unsigned char*>(out), static_cast<unsigned char*>(out) + n);
    free(block);
    free(out);
    return result;
}

TEST(Comprex, RoundTripsAllKindsOfInput) {
    std::vector<Bytes> inputs = {
        Bytes{1, 2, 3}, Bytes(18, 'a'), Bytes(65, 'b'), Bytes(66, 'c'), Bytes(67, 'd'), Bytes(5000, 0),
        RandomBytes(1, 1), RandomBytes(300, 2), RandomBytes(4096, 3, 4), XmlLike(20000), XmlLike(100),
    };
    for (const Bytes& in : inputs) EXPECT_EQ(RoundTrip(in), in) << "size " << in.size();
}

TEST(Comprex, CompressesRepetitiveTextAndStoresNoise) {
    Bytes xml = XmlLike(20000), noise = RandomBytes(20000, 9);
    Bytes out(xml.size());
    EXPECT_LT(KW::Comprex::Pack(xml.data(), out.data(), unsigned(xml.size())), xml.size() / 2);
    EXPECT_EQ(KW::Comprex::Pack(noise.data(), out.data(), unsigned(noise.size())), noise.size());
    EXPECT_EQ(out, noise);
}

// The output buffer holds exactly n bytes: an unsigned "n - 17" would let
// short inputs write a control byte and literals past it.
TEST(Comprex, ShortInputsAreStoredWithoutOverrunningTheOutput) {
    for (unsigned n = 0; n <= 40; ++n) {
        Bytes in = RandomBytes(n, n + 100, 3);
        unsigned char* out = static_cast<unsigned char*>(malloc(n ? n : 1));
        unsigned packed = KW::Comprex::Pack(in.data(), out, n);
        EXPECT_LE(packed, n);
        if (n <= 17) {
            EXPECT_EQ(packed, n);
            if (n != 0) {
                EXPECT_EQ(0, memcmp(out, in.data(), n));
            }
        }
        free(out);
    }
}

TEST(Comprex, ThreeBytesMakeATenByteBlock) {
    const unsigned char in[3] = {'x', 'y', 'z'};
    unsigned char out[3];
    EXPECT_EQ(KW::Comprex::Pack(in, out, 3), 3u);
    void* block = nullptr;
    EXPECT_EQ(KW::Comprex::PackWithSizeInfo(in, block, 3), 10u);
    const unsigned char expected[10] = {0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'};
    EXPECT_EQ(0, memcmp(block, expected, 10));
    void* back = nullptr;
    EXPECT_EQ(KW::Comprex::UnpackWithSizeInfo(block, back, 10), 3u);
    EXPECT_EQ(0, memcmp(back, in, 3));
    free(block);
    free(back);
    EXPECT_EQ(KW::Comprex::PackWithSizeInfo(in, block, 0), 0u);
}

// With one hash probe per position a run does not repeat distance 1: after
// the first match the table points at the previous match start, 66 back.
TEST(Comprex, RunOfEqualBytesGivesTheExactStream) {
    Bytes run(200, 'x');
    Bytes out(200);
    unsigned n = KW::Comprex::Pack(run.data(), out.data(), 200);
    out.resize(n);
    EXPECT_EQ(out, (Bytes{0x0E, 'x', 0xFC, 0x01, 0xFC, 0x42, 0xFC, 0x42, 'x'}));
    EXPECT_EQ(RoundTrip(run), run);
}

TEST(Comprex, BlocksShorterThanTheHeaderGiveNothing) {
    unsigned char block[6] = {0, 0, 0, 1, 0, 0};
    void* out = nullptr;
    EXPECT_EQ(KW::Comprex::UnpackWithSizeInfo(block, out, 6), 0u);
    EXPECT_EQ(out, nullptr);
}

TEST(Comprex, SizeFieldBeyondWhatTheStreamCanProduceIsRefused) {
    // Claims 4 GiB from a 2-byte stream: must not allocate, must not write.
    unsigned char block[9] = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'a'};
    void* out = nullptr;
    EXPECT_EQ(KW::Comprex::UnpackWithSizeInfo(block, out, 9), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KW::Comprex::MaxUnpackedSize(17), 17u * 32 + 528);
}

TEST(Comprex, DamagedStreamsStopCleanly) {
    struct Case {
        Bytes stream;
        unsigned size;
        Bytes expected;
    } cases[] = {
        // A match at distance 0 or before the output start stops decoding.
        {{0x02, 'a', 0x00, 0x00}, 10, {'a'}},
        {{0x02, 'a', 0x00, 0x02}, 10, {'a'}},
        // A match cut off by the end of the input stops decoding.
        {{0x02, 'a', 0x04}, 10, {'a'}},
        // A match longer than the room left is clamped to the output.
        {{0x02, 'a', 0xFC, 0x01}, 5, {'a', 'a', 'a', 'a', 'a'}},
        // Output full: the rest of the stream is not read.
        {{0x02, 'a', 0x08, 0x01, 'b', 'c', 'd'}, 8, {'a', 'a', 'a', 'a', 'a', 'a', 'b', 'c'}},
    };
    for (const Case& c : cases) {
        Bytes out(c.size, 0xEE);
        unsigned n = KW::Comprex::Unpack(c.stream.data(), out.data(), unsigned(c.stream.size()), c.size);
        out.resize(n);
        EXPECT_EQ(out, c.expected);
    }
}

}  // namespace
