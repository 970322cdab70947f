// SPDX-License-Identifier: GPL-3.0-or-later
// Effect decoding without a device: the WAV reader's checks and conversions,
// Ogg Vorbis effects from memory, and the music refill loop on a stream read
// from memory.
#include <gtest/gtest.h>

#include "audio/AudioFixtures.h"
#include "audio/OggVorbisStream.h"
#include "audio/Song.h"
#include "audio/Sound.h"
#include "audio/SoundDecode.h"
#include "data/Files.h"
#include "foundation/Hash.h"

using namespace audiotest;
using KW::SoundPCM;

namespace {

std::string SetLE32(std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

bool ReadWav(const std::string& file, SoundPCM& pcm) {
    return KW::DecodeWav(reinterpret_cast<const unsigned char*>(file.data()), file.size(), pcm);
}

int16_t Sample16(const SoundPCM& pcm, size_t i) {
    return int16_t(pcm.data[2 * i] | (pcm.data[2 * i + 1] << 8));
}

}  // namespace

TEST(WavReader, ReadsEveryAcceptedWidthAsEightOrSixteenBit) {
    struct Case {
        int channels, bits, outBits;
    } cases[] = {{1, 8, 8}, {2, 8, 8}, {1, 16, 16}, {2, 16, 16}, {1, 24, 16}, {2, 24, 16}, {1, 32, 16}, {2, 32, 16}};
    std::vector<float> tone = Sine(1000, 0.01, 8000, 1, 0.5);
    for (const Case& c : cases) {
        std::vector<float> samples;
        for (float f : tone)
            for (int ch = 0; ch < c.channels; ++ch) samples.push_back(ch ? -f : f);
        SoundPCM pcm;
        const std::string file = Wav(samples, c.channels, 8000, c.bits);  // 8 and 16-bit PCM point into it
        ASSERT_TRUE(ReadWav(file, pcm)) << c.channels << "x" << c.bits;
        EXPECT_EQ(pcm.channels, c.channels);
        EXPECT_EQ(pcm.bits, c.outBits);
        EXPECT_EQ(pcm.frequency, 8000);
        EXPECT_EQ(pcm.Frames(), tone.size());
        if (c.outBits == 16) {
            // The top 16 bits of every sample survive the conversion.
            for (size_t i = 0; i < tone.size(); ++i) {
                int expected = int(lround(double(tone[i]) * 2147483647.0)) >> 16;
                EXPECT_NEAR(Sample16(pcm, i * size_t(c.channels)), expected, 1) << c.bits << " at " << i;
                if (c.channels == 2) {
                    EXPECT_NEAR(Sample16(pcm, i * 2 + 1), -expected, 1);
                }
            }
        }
    }
}

TEST(WavReader, RefusesBrokenHeaders) {
    const std::string good = Wav(Sine(440, 0.01, 8000, 1, 0.5), 1, 8000, 16);
    std::string listInBetween = "LIST";
    Put32(listInBetween, 4);
    listInBetween += "INFO";
    auto with16 = [&](size_t at, unsigned v) {
        std::string s = good;
        s[at] = char(v & 0xFF);
        s[at + 1] = char(v >> 8);
        return s;
    };
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"shorter than 45 bytes", good.substr(0, 44)},
        {"RIFF size off by one", SetLE32(good, 4, uint32_t(good.size() - 7))},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"fmt chunk shorter than 16", SetLE32(good, 16, 14)},
        {"fmt chunk past the end (wraps in 32 bits)", SetLE32(good, 16, 0xFFFFFFECu)},
        {"floating point samples", with16(20, 3)},
        {"three channels", with16(22, 3)},
        {"no channels", with16(22, 0)},
        {"12-bit samples", with16(34, 12)},
        {"no bits", with16(34, 0)},
        {"frequency 0", SetLE32(good, 24, 0)},
        {"LIST chunk before data", Wav(Sine(440, 0.01, 8000, 1, 0.5), 1, 8000, 16, listInBetween)},
    };
    SoundPCM pcm;
    ASSERT_TRUE(ReadWav(good, pcm));
    for (const Case& c : cases) {
        SoundPCM bad;
        EXPECT_FALSE(ReadWav(c.file, bad)) << c.what;
    }
}

TEST(WavReader, DataLengthIsClampedToWholeFramesPresent) {
    std::vector<float> samples = Sine(440, 0.01, 8000, 2, 0.5);  // 80 frames of 4 bytes
    std::string file = Wav(samples, 2, 8000, 16);
    const size_t dataSizeAt = 40;
    // A data chunk claiming 4 GiB: only the 80 frames present are used.
    SoundPCM huge;
    ASSERT_TRUE(ReadWav(SetLE32(file, dataSizeAt, 0xFFFFFFFFu), huge));
    EXPECT_EQ(huge.size, 80u * 4u);
    // Two stray bytes after the last frame (RIFF size adjusted) are no frame.
    std::string ragged = file + std::string("\x01\x02", 2);
    ragged = SetLE32(ragged, 4, uint32_t(ragged.size() - 8));
    ragged = SetLE32(ragged, dataSizeAt, uint32_t(80 * 4 + 2));
    SoundPCM clamped;
    ASSERT_TRUE(ReadWav(ragged, clamped));
    EXPECT_EQ(clamped.size, 80u * 4u);
    // A 24-bit file cut inside a frame keeps the whole frames only.
    std::string wide = Wav(samples, 2, 8000, 24);
    wide = wide.substr(0, wide.size() - 4);
    wide = SetLE32(wide, 4, uint32_t(wide.size() - 8));
    SoundPCM cut;
    ASSERT_TRUE(ReadWav(wide, cut));
    EXPECT_EQ(cut.Frames(), 79u);
    EXPECT_EQ(cut.size, 79u * 4u);
}

TEST(OggEffect, DecodesMonoAndStereoAndRefusesOtherLayouts) {
    for (int channels : {1, 2}) {
        std::string ogg = Ogg(Sine(440, 0.5, 22050, channels, 0.5), channels, 22050);
        SoundPCM pcm;
        ASSERT_TRUE(KW::DecodeOggEffect(reinterpret_cast<const unsigned char*>(ogg.data()), ogg.size(), pcm));
        EXPECT_EQ(pcm.channels, channels);
        EXPECT_EQ(pcm.bits, 16);
        EXPECT_EQ(pcm.frequency, 22050);
        EXPECT_EQ(pcm.Frames(), size_t(0.5 * 22050));  // Vorbis keeps the exact length
    }
    std::string three = Ogg(Sine(440, 0.1, 22050, 3, 0.5), 3, 22050);
    SoundPCM pcm;
    EXPECT_FALSE(KW::DecodeOggEffect(reinterpret_cast<const unsigned char*>(three.data()), three.size(), pcm));
    std::string junk(4096, 'x');
    EXPECT_FALSE(KW::DecodeOggEffect(reinterpret_cast<const unsigned char*>(junk.data()), junk.size(), pcm));
    EXPECT_FALSE(KW::DecodeOggEffect(nullptr, 0, pcm));
}

TEST(OggEffect, SkipsAHoleAndStopsAtDamageOrAFormatChange) {
    std::vector<std::string> pages = OggPages(Sine(440, 4.0, 22050, 1, 0.5), 1, 22050);
    ASSERT_GT(pages.size(), 6u);
    auto frames = [](const std::string& ogg) -> long {
        SoundPCM pcm;
        if (!KW::DecodeOggEffect(reinterpret_cast<const unsigned char*>(ogg.data()), ogg.size(), pcm)) return -1;
        return long(pcm.Frames());
    };
    const long whole = frames(Join(pages));
    ASSERT_EQ(whole, 4 * 22050);

    // A page lost in the middle: what follows the hole still decodes.
    std::vector<std::string> holed = pages;
    size_t middle = holed.size() / 2;
    holed.erase(holed.begin() + long(middle));
    long afterHole = frames(Join(holed));
    EXPECT_GT(afterHole, whole * 3 / 4) << "decoding stopped at the hole";
    EXPECT_LT(afterHole, whole);

    // Cut short: decodes what is there and no more.
    std::string truncated = Join(pages).substr(0, Join(pages).size() / 2);
    long half = frames(truncated);
    EXPECT_GT(half, 0);
    EXPECT_LT(half, whole);

    // A chained stream that turns stereo: only the mono part is kept, the
    // stereo samples would play at half speed.
    std::string chained = Join(pages) + Join(OggPages(Sine(440, 1.0, 22050, 2, 0.5), 2, 22050, 0.5f, 99));
    EXPECT_EQ(frames(chained), whole);
}

namespace {

// The music refill on a stream read from memory: the real read loop without
// an OpenAL source.
class MemorySong : public KW::Song_OpenAL {
public:
    MemorySong(const std::string& bytes, bool loop_) : Song_OpenAL(1), data(bytes) {
        loop = loop_;
        opened = stream.Open(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }
    bool IsCreated() const override { return opened; }
    bool Create() override { return opened; }
    long StreamRead(char* b, int n, int, int, int, int* section) override {
        ++reads;
        return stream.Read(b, n, section);
    }
    bool StreamSeekStart() override {
        ++seeks;
        return stream.SeekStart();
    }
    std::string data;
    KW::OggVorbisStream stream;
    bool opened = false;
    int reads = 0, seeks = 0;
};

}  // namespace

TEST(MusicRefill, ShortLoopFillsTheWholeBufferAndEmptyStreamsEnd) {
    // 0.05 s of stereo is about 8.8 KB: one refill loops it several times.
    MemorySong shortLoop(Ogg(Sine(441, 0.05, 44100, 2, 0.5), 2, 44100), true);
    ASSERT_TRUE(shortLoop.opened);
    unsigned filled = shortLoop.FillPCM();
    EXPECT_GE(filled + KW::Song_OpenAL::kReadReserve, shortLoop.GetBufferSize());
    EXPECT_GE(shortLoop.seeks, 5);
    EXPECT_GT(shortLoop.FillPCM(), 0u);

    // The same song without loop: one read to the end, then nothing.
    MemorySong once(Ogg(Sine(441, 0.05, 44100, 2, 0.5), 2, 44100), false);
    EXPECT_EQ(once.FillPCM(), 4u * 2205u);
    EXPECT_EQ(once.FillPCM(), 0u);
    EXPECT_EQ(once.seeks, 0);

    // A looping stream without a single sample ends instead of seeking forever.
    MemorySong empty(Ogg({}, 2, 44100), true);
    ASSERT_TRUE(empty.opened);
    EXPECT_EQ(empty.FillPCM(), 0u);
    EXPECT_LE(empty.seeks, 2);
}

namespace {

struct Param {
    uint32_t name;
    KW::TString value;
};

}  // namespace

TEST(AudioParameters, SoundsAndSongsReadTheirResourceParameters) {
    const Param params[] = {{KW::HashConst("volume"), "0.3"},
                            {KW::HashConst("loop"), "true"},
                            {KW::HashConst("keepplaying"), "yes"},
                            {0, "true"},
                            {KW::HashConst("rewind"), "true"}};
    KW::Sound sound(5);
    sound.ApplyParameters(params, 5);
    EXPECT_FLOAT_EQ(sound.GetVolume(), 0.3f);
    EXPECT_TRUE(sound.Loops());
    EXPECT_FALSE(sound.KeepsPlaying());  // only "true" switches it on
    EXPECT_FALSE(sound.IsCreated());

    KW::Song_Ogg song(6);
    EXPECT_TRUE(song.Loops());  // songs loop unless told otherwise
    const Param noLoop[] = {{KW::HashConst("loop"), "false"}, {KW::HashConst("rewind"), "true"}};
    song.ApplyParameters(noLoop, 2);
    EXPECT_FALSE(song.Loops());
    EXPECT_TRUE(song.RewindsOnStartStop());
    KW::FileData none("", KW::PathID_AsIs);
    EXPECT_FALSE(song.CreateFromData(none));  // songs stream from their files
}

TEST(AudioVolumes, ConversionsForOtherBackEnds) {
    struct Case {
        float v, linear, attenuation, inverse;
    } cases[] = {
        {-1.0f, 0.0f, -96.0f, -10000.0f}, {0.0f, 0.0f, -96.0f, -10000.0f}, {0.005f, 0.005f, -96.0f, -11505.0f},
        {0.1f, 0.1f, -20.0f, -5000.0f},   {0.5f, 0.5f, -6.0206f, -1506.0f}, {1.0f, 1.0f, 0.0f, 0.0f},
        {2.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(KW::VolumeLinearToDB(c.v), c.linear) << c.v;
        EXPECT_NEAR(KW::VolumeToAttenuationf(c.v), c.attenuation, 0.001) << c.v;
        EXPECT_FLOAT_EQ(KW::VolumeToInverseDecibelGainf(c.v), c.inverse) << c.v;
    }
}
