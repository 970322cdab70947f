// SPDX-License-Identifier: GPL-3.0-or-later
// Streamed music on the loopback device: gapless loops, endings that play
// out, starving, pausing, rewinding, sleeping and the volume rules.
#include <AL/al.h>

#include "audio/Loopback.h"

using namespace audiotest;

namespace {

double Ramp(double t) { return 0.1 + 0.3 * t; }  // amplitude grows with time: position is audible

// The RMS of each 10 ms window of the left channel.
std::vector<double> Windows(const std::vector<int16_t>& out) {
    std::vector<double> w;
    for (size_t at = 0; at + 441 <= out.size() / 2; at += 441) w.push_back(Rms(out, 2, 0, at, 441));
    return w;
}

}  // namespace

TEST_F(LoopbackTest, SongShorterThanOneBufferLoopsWithoutAGap) {
    // 0.1 s: ten times shorter than the first fill, which loops it in place.
    std::string path = WriteFile("short.ogg", Ogg(Sine(441, 0.1, kRate, 2, 0.5), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(10, path.c_str()), 10u);
    KW::Song* song = music.GetSongByID(10);
    ASSERT_TRUE(song->IsCreated());
    music.Play(10);
    std::vector<int16_t> out = Render(2.0);
    std::vector<double> w = Windows(out);
    ASSERT_EQ(w.size(), 200u);
    for (size_t i = 1; i < w.size(); ++i) EXPECT_NEAR(w[i], kMix * 0.5 / sqrt(2.0), 0.03) << "window " << i;
    EXPECT_NEAR(Frequency(out, 2, 0, 441, 2 * kRate - 882, kRate), 441.0, 1.0);
    EXPECT_TRUE(song->IsPlaying());
}

TEST_F(LoopbackTest, EmptyLoopingSongEndsQuietly) {
    std::string path = WriteFile("empty.ogg", Ogg({}, 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(11, path.c_str()), 11u);
    music.Play(11);
    EXPECT_LT(Peak(Render(0.2)), 0.001);
    EXPECT_FALSE(music.GetSongByID(11)->IsPlaying());
}

TEST_F(LoopbackTest, SongThatEndsPlaysOutAndIsNotRestarted) {
    // 0.6 s of stereo fills about one and a half buffers.
    std::string path = WriteFile("once.ogg", Ogg(Sine(441, 0.6, kRate, 2, 0.5), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(12, path.c_str(), false), 12u);
    music.Play(12);
    std::vector<double> w = Windows(Render(1.5));
    size_t heard = 0;
    for (double v : w) heard += v > kMix * 0.2;
    EXPECT_GE(heard, 59u) << "the ending was cut off";
    EXPECT_LE(heard, 61u) << "the song started again";
    for (size_t i = 62; i < w.size(); ++i) EXPECT_LT(w[i], 0.001) << "window " << i;
    KW::Song* song = music.GetSongByID(12);
    EXPECT_FALSE(song->IsPlaying());
    // Played again, it starts from the beginning.
    music.Play(12);
    w = Windows(Render(0.7));
    heard = 0;
    for (double v : w) heard += v > kMix * 0.2;
    EXPECT_GE(heard, 59u);
}

TEST_F(LoopbackTest, StarvedSongResumesWithFreshAudio) {
    std::string path = WriteFile("ramp.ogg", Ogg(Sine(441, 3.0, kRate, 2, 1.0, Ramp), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(13, path.c_str(), false), 13u);
    music.Play(13);
    // No refills for a second: the two queued buffers (0.74 s) run dry.
    std::vector<int16_t> starved = Render(1.0, false);
    EXPECT_LT(Rms(starved, 2, 0, size_t(0.8 * kRate), 4410), 0.001);
    // The next update goes on with t = 0.74 s, not with old audio from t = 0.
    std::vector<int16_t> resumed = Render(0.2);
    // Each buffer holds 56 to 64 KiB: the song went on from 0.65 to 0.74 s.
    double level = Rms(resumed, 2, 0, 0, 2205);
    EXPECT_GT(level, kMix * Ramp(0.62) / sqrt(2.0));
    EXPECT_LT(level, kMix * Ramp(0.80) / sqrt(2.0));
    EXPECT_TRUE(music.GetSongByID(13)->IsPlaying());
}

TEST_F(LoopbackTest, StopContinuesOrRewindsAsTheSongAsks) {
    std::string path = WriteFile("ramp.ogg", Ogg(Sine(441, 3.0, kRate, 2, 1.0, Ramp), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(14, path.c_str(), false, false), 14u);
    ASSERT_EQ(music.ActivateMusicFile(15, path.c_str(), false, true), 15u);
    ASSERT_EQ(music.ActivateMusicFile(14, path.c_str()), 14u);  // one song per id
    EXPECT_EQ(music.SongCount(), 2u);

    // Without the rewind flag, stop and play continues where it stopped.
    music.Play(14);
    Render(1.0);
    music.Stop(14, false);
    EXPECT_LT(Peak(Render(0.2), 2 * 441), 0.001);
    music.Play(14);
    EXPECT_NEAR(Rms(Render(0.05), 2, 0, 0, 2205), kMix * Ramp(1.0) / sqrt(2.0), 0.02);
    music.Stop(14, false);

    // With it, every start is from the beginning.
    music.Play(15);
    Render(1.0);
    music.Stop(15, false);
    music.Play(15);
    EXPECT_NEAR(Rms(Render(0.05), 2, 0, 0, 2205), kMix * Ramp(0.0) / sqrt(2.0), 0.02);

    // Stop(0, false) rewinds exactly the songs with the flag.
    music.Play(14);
    Render(0.5);
    music.Stop(0, false);
    auto* s14 = static_cast<KW::Song_OpenAL*>(music.GetSongByID(14));
    auto* s15 = static_cast<KW::Song_OpenAL*>(music.GetSongByID(15));
    EXPECT_EQ(SourceState(s14->GetSource()), AL_PAUSED);
    EXPECT_EQ(SourceState(s15->GetSource()), AL_INITIAL);
}

TEST_F(LoopbackTest, SleepAndWakeResumeOnlyWhatWasPlaying) {
    std::string a = WriteFile("a.ogg", Ogg(Sine(441, 0.5, kRate, 2, 0.5), 2, kRate));
    std::string b = WriteFile("b.ogg", Ogg(Sine(882, 0.5, kRate, 2, 0.5), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(20, a.c_str()), 20u);
    ASSERT_EQ(music.ActivateMusicFile(21, b.c_str()), 21u);
    music.Play(20);
    Render(0.2);
    music.Sleep();
    sound.Sleep();
    EXPECT_FALSE(music.GetSongByID(20)->IsPlaying());
    sound.WakeUp();
    music.WakeUp();
    EXPECT_TRUE(music.GetSongByID(20)->IsPlaying());
    EXPECT_FALSE(music.GetSongByID(21)->IsPlaying());
    std::vector<int16_t> out = Render(0.3);
    EXPECT_NEAR(Frequency(out, 2, 0, 2205, 8820, kRate), 441.0, 2.0);
}

TEST_F(LoopbackTest, MusicVolumeIsMasterTimesBaseTimesSetting) {
    std::string path = WriteFile("tone.ogg", Ogg(Sine(441, 0.5, kRate, 2, 0.5), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(30, path.c_str()), 30u);
    auto* song = static_cast<KW::Song_OpenAL*>(music.GetSongByID(30));
    music.Play(30);
    double full = Rms(Render(0.2), 2, 0, 2205, 4410);
    music.SetMasterVolume(0.5f);
    KW::Settings::Access().Set("music", 0.5f);
    music.UpdateVolume();
    EXPECT_FLOAT_EQ(SourceGain(song->GetSource()), 0.25f);
    EXPECT_NEAR(Rms(Render(0.2), 2, 0, 2205, 4410) / full, 0.25, 0.02);
    song->SetBaseVolume(4.0f);
    music.UpdateVolume();
    EXPECT_FLOAT_EQ(SourceGain(song->GetSource()), 1.0f);
    music.SetMasterVolume(3.0f);
    EXPECT_FLOAT_EQ(music.GetMasterVolume(), 1.0f);
}

TEST_F(LoopbackTest, BrokenSongsStaySilentAndMoreThanTwoChannelsAreRefused) {
    std::string three = WriteFile("three.ogg", Ogg(Sine(441, 0.2, kRate, 3, 0.5), 3, kRate));
    EXPECT_EQ(music.ActivateMusicFile(40, three.c_str()), 40u);
    EXPECT_FALSE(music.GetSongByID(40)->IsCreated());
    std::string junk = WriteFile("junk.ogg", std::string(1000, 'j'));
    EXPECT_EQ(music.ActivateMusicFile(41, junk.c_str()), 41u);
    EXPECT_EQ(music.ActivateMusicFile(42, (dir / "missing.ogg").c_str()), 42u);
    for (unsigned id : {40u, 41u, 42u}) music.Play(id);
    EXPECT_LT(Peak(Render(0.2)), 0.001);
    music.RemoveSongByIndex(0);
    EXPECT_EQ(music.SongCount(), 2u);
    EXPECT_EQ(music.GetSongByIndex(0)->GetID(), 41u);
    EXPECT_EQ(music.GetSongByIndex(5), nullptr);
}

// The pause menu: the music stops and plays on from where it was (the ramp's
// level tells the place), also when the display was lost and found again
// meanwhile; songs that were not playing stay silent.
TEST_F(LoopbackTest, PausedMusicPlaysOnWhereItStopped) {
    std::string path = WriteFile("ramp.ogg", Ogg(Sine(441, 3.0, kRate, 2, 1.0, Ramp), 2, kRate));
    ASSERT_EQ(music.ActivateMusicFile(50, path.c_str(), false), 50u);
    ASSERT_EQ(music.ActivateMusicFile(51, path.c_str(), false), 51u);
    music.Play(50);
    Render(1.0);
    music.Pause();
    EXPECT_FALSE(music.GetSongByID(50)->IsPlaying());
    EXPECT_LT(Peak(Render(0.3), 2 * 441), 0.001);
    music.Sleep();
    music.WakeUp();
    EXPECT_LT(Peak(Render(0.2), 2 * 441), 0.001) << "a wake-up does not end the pause";
    music.Resume();
    EXPECT_TRUE(music.GetSongByID(50)->IsPlaying());
    EXPECT_FALSE(music.GetSongByID(51)->IsPlaying());
    EXPECT_GT(Rms(Render(0.05), 2, 0, 0, 2205), kMix * Ramp(0.5) / sqrt(2.0)) << "played on, not from the start";
}
