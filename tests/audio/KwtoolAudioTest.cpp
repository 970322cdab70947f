// SPDX-License-Identifier: GPL-3.0-or-later
// kwtool audio, run as a separate program: what it writes is measured like
// the loopback output.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio/AudioFixtures.h"
#include "audio/SoundManager.h"
#include "data/TempDir.h"
#include "kwtool/ToolRun.h"

using namespace audiotest;

namespace {

// What the engine renders carries the mix level of the game.
constexpr double kMix = KW::SoundManager::kMixLevel;

ToolRun Audio(std::vector<std::string> args) {
    // Prepends the "audio" subcommand to the given arguments before running kwtool.
    args.insert(args.begin(), "audio");
    return Kwtool(std::move(args));
}

// The samples of a file kwtool wrote; empty unless it is 44.1 kHz stereo 16-bit.
std::vector<int16_t> ReadOutput(const std::string& wav) {
    std::vector<int16_t> samples;
    // 44 bytes is the canonical header length that Wav writes. The "RIFF" and "WAVEfmt " tags must
    // sit at offsets 0 and 8.
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 8, "WAVEfmt ") != 0) return samples;
    // Reads little-endian values. The uint8_t cast keeps a signed char from sign-extending into
    // the high bits.
    auto u16 = [&](size_t at) { return unsigned(uint8_t(wav[at])) | unsigned(uint8_t(wav[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    // Offsets 22, 24 and 34 hold the channel count, rate and bit width, and the data tag must
    // follow at 36.
    if (u16(22) != 2 || u32(24) != 44100 || u16(34) != 16 || wav.compare(36, 4, "data") != 0) return samples;
    // The data size must equal every byte after the header, and the RIFF size the file length
    // minus 8, so any extra chunk makes the result empty.
    if (u32(40) != wav.size() - 44 || u32(4) != wav.size() - 8) return samples;
    samples.resize((wav.size() - 44) / 2);
    memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

void ExpectOneLineFailure(const ToolRun& r, const std::string& mention) {
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(mention), std::string::npos) << r.err;
    // One line means exactly one newline in stderr, besides exit status 1 and a mention of the
    // named file or option.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace

TEST(KwtoolAudio, RendersEffectsAtTimeZero) {
    TempDir dir;
    dir.Write("tone.wav", Wav(Sine(1000, 0.5, 44100, 2, 0.5), 2, 44100, 16));
    dir.Write("low.ogg", Ogg(Sine(250, 0.5, 22050, 1, 0.5), 1, 22050));
    ToolRun r = Audio({"--out", dir / "out.wav", dir / "tone.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> out = ReadOutput(dir.Read("out.wav"));
    // By default the output is 88200 frames (2 s at 44.1 kHz), two samples per frame.
    ASSERT_EQ(out.size(), 2u * 88200u);  // two seconds by default
    EXPECT_GT(Rms(out, 2, 0, 0, 441), kMix * 0.3);  // audible from the first 10 ms
    EXPECT_NEAR(Frequency(out, 2, 0, 441, 20000, 44100), 1000.0, 5.0);
    // A 0.5-amplitude sine gives an RMS of kMix·0.5/√2.
    EXPECT_NEAR(Rms(out, 2, 0, 441, 20000), kMix * 0.5 / sqrt(2.0), 0.02);
    // The 0.5 s tone ends at frame 22050, so from frame 23000 on the output must be silent.
    EXPECT_LT(Rms(out, 2, 0, 23000, 60000), 0.001);

    // An Ogg effect by its extension, with the length given.
    r = Audio({"--seconds=0.25", "--out=" + dir / "ogg.wav", dir / "low.ogg"});
    ASSERT_EQ(r.status, 0) << r.err;
    out = ReadOutput(dir.Read("ogg.wav"));
    // 0.25 s is 11025 frames. The 22050 Hz mono input still measures 250 Hz at the 44.1 kHz output
    // rate.
    ASSERT_EQ(out.size(), 2u * 11025u);
    EXPECT_NEAR(Frequency(out, 2, 0, 441, 10000, 44100), 250.0, 3.0);
}

TEST(KwtoolAudio, MusicLoops) {
    TempDir dir;
    dir.Write("loop.ogg", Ogg(Sine(441, 0.3, 44100, 2, 0.5), 2, 44100));
    // 1.5 s is 66150 frames, so the 0.3 s song loops five times.
    ToolRun r = Audio({"--music", dir / "loop.ogg", "--seconds", "1.5", "--out", dir / "m.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> out = ReadOutput(dir.Read("m.wav"));
    ASSERT_EQ(out.size(), 2u * 66150u);
    // Every 10 ms window after the first must keep the tone's level, so a gap at any loop seam
    // fails here.
    for (size_t at = 441; at + 441 <= 66150; at += 441)
        ASSERT_NEAR(Rms(out, 2, 0, at, 441), kMix * 0.5 / sqrt(2.0), 0.03) << "at frame " << at;
}

TEST(KwtoolAudio, UnloadableFilesFailWithOneLine) {
    TempDir dir;
    dir.Write("bad.wav", "RIFF but not really a wave file at all, no no no");
    dir.Write("bad.ogg", std::string(300, 'o'));
    dir.Write("tone.wav", Wav(Sine(1000, 0.1, 44100, 1, 0.5), 1, 44100, 16));
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", dir / "missing.wav"}), "missing.wav");
    // A valid file listed first does not save the run: the bad one fails it.
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", dir / "tone.wav", dir / "bad.wav"}), "bad.wav");
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", dir / "bad.ogg"}), "bad.ogg");
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", "--music", dir / "bad.ogg"}), "bad.ogg");
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", "--music", dir / "none.ogg"}), "none.ogg");
    // None of the failing runs above left any content in x.wav.
    EXPECT_TRUE(dir.Read("x.wav").empty());
    // With no --out given, the error names the missing option.
    ExpectOneLineFailure(Audio({dir / "tone.wav"}), "--out");
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", "--seconds", "-1"}), "--seconds");
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", "--seconds", "nan"}), "--seconds");
    // The parent directory does not exist, so the output cannot be opened.
    ExpectOneLineFailure(Audio({"--out", dir / "nodir/x.wav", dir / "tone.wav"}), "cannot write");
}

// A FIFO in place of an input is refused at once instead of waited on (no
// writer ever comes), and one in place of the output stays a FIFO.
TEST(KwtoolAudio, FifosAreRefusedWithoutWaiting) {
    TempDir dir;
    dir.Write("tone.wav", Wav(Sine(1000, 0.1, 44100, 1, 0.5), 1, 44100, 16));
    // Mode 0600 gives the named pipe owner read and write only.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", "--music", dir / "fifo"}), "fifo");
    ExpectOneLineFailure(Audio({"--out", dir / "x.wav", dir / "fifo"}), "fifo");
    // An existing FIFO or directory as the output is refused, each with its own message.
    ExpectOneLineFailure(Audio({"--out", dir / "fifo", "--seconds", "0.01", dir / "tone.wav"}), "is a FIFO");
    ExpectOneLineFailure(Audio({"--out", dir.path, "--seconds", "0.01", dir / "tone.wav"}), "is a directory");
    struct stat st;
    // After the refused run, the path must still be a FIFO and not have been replaced by a regular
    // file.
    ASSERT_EQ(stat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
