// SPDX-License-Identifier: GPL-3.0-or-later
// Sound effects on the loopback device: what is heard, on which line, how
// loud, and that buffers are really freed.
#include <AL/al.h>

#include "audio/Loopback.h"

using namespace audiotest;

namespace {

std::string StereoTone(double hz, double seconds, double amplitude, int rate = kRate) {
    return Wav(Sine(hz, seconds, rate, 2, amplitude), 2, rate, 16);
}

}  // namespace

TEST_F(LoopbackTest, EffectIsHeardAtItsPitchAndLevel) {
    ASSERT_EQ(AddSound(1, StereoTone(1000, 0.5, 0.5), false), 1u);
    sound.Play(1);
    std::vector<int16_t> out = Render(0.4);
    const size_t from = kRate / 20, count = kRate / 4;
    EXPECT_NEAR(Frequency(out, 2, 0, from, count, kRate), 1000.0, 5.0);
    EXPECT_NEAR(Frequency(out, 2, 1, from, count, kRate), 1000.0, 5.0);
    // A stereo effect is not panned: the sine comes out at its own level.
    EXPECT_NEAR(Rms(out, 2, 0, from, count), kMix * 0.5 / sqrt(2.0), 0.02);
    EXPECT_NEAR(Rms(out, 2, 1, from, count), kMix * 0.5 / sqrt(2.0), 0.02);
}

TEST_F(LoopbackTest, OggEffectAtAnotherRateKeepsItsPitch) {
    std::string ogg = Ogg(Sine(500, 0.5, 22050, 1, 0.5), 1, 22050);
    ASSERT_EQ(AddSound(2, ogg, true), 2u);
    sound.Play(2);
    std::vector<int16_t> out = Render(0.4);
    EXPECT_NEAR(Frequency(out, 2, 0, kRate / 20, kRate / 4, kRate), 500.0, 3.0);
    EXPECT_GT(Rms(out, 2, 0, kRate / 20, kRate / 4), 0.1);
}

TEST_F(LoopbackTest, VolumesMultiplyAndClamp) {
    ASSERT_EQ(AddSound(1, StereoTone(1000, 1.0, 0.5), false, 1.0f), 1u);
    ASSERT_EQ(AddSound(2, StereoTone(1000, 1.0, 0.5), false, 3.0f), 2u);
    sound.Play(1);
    const KW::SoundLine* line = sound.GetLine(0);
    ASSERT_EQ(line->GetID(), 1u);
    double full = Rms(Render(0.2), 2, 0, 2205, 4410);

    // The "sound" setting 0.5 and the manager's volume 0.5: gain 0.25.
    KW::Settings::Access().Set("sound", 0.5f);
    sound.UpdateVolume();
    sound.SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(SourceGain(line->GetSource()), 0.25f);
    EXPECT_NEAR(Rms(Render(0.2), 2, 0, 2205, 4410) / full, 0.25, 0.02);

    // Volume 3 at a product of 1.5 is clamped to 1; at 0.75 it is 0.75.
    sound.SetMasterVolume(1.0f);
    sound.Play(2);
    const KW::SoundLine* loud = sound.GetLine(1);
    ASSERT_EQ(loud->GetID(), 2u);
    EXPECT_FLOAT_EQ(SourceGain(loud->GetSource()), 1.0f);
    sound.SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(SourceGain(loud->GetSource()), 0.75f);
    sound.SetVolume(2, 0.5f);
    EXPECT_FLOAT_EQ(SourceGain(loud->GetSource()), 0.125f);

    // The manager volume itself stays within 0..1.
    sound.SetMasterVolume(7.0f);
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 1.0f);
    sound.SetMasterVolume(-1.0f);
    EXPECT_FLOAT_EQ(sound.GetMasterVolume(), 0.0f);
    // OpenAL Soft fades a gain change out over the next mixes.
    EXPECT_LT(Peak(Render(0.1), 2 * 2048), 0.001);
}

TEST_F(LoopbackTest, EightLinesRoundRobinPreferSilentOnes) {
    for (unsigned id = 1; id <= 9; ++id) ASSERT_EQ(AddSound(id, StereoTone(200.0 * id, 0.2, 0.05), false, 1, true), id);
    for (unsigned id = 1; id <= 8; ++id) {
        sound.Play(id);
        EXPECT_EQ(sound.GetLine(id - 1)->GetID(), id);
    }
    EXPECT_EQ(sound.GetNextLine(), 0u);
    // All eight playing: the ninth replaces the eighth, the index stays.
    sound.Play(9);
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(sound.GetLine(i)->GetID(), i + 1);
    EXPECT_EQ(sound.GetLine(7)->GetID(), 9u);
    EXPECT_EQ(sound.GetNextLine(), 0u);

    // A silent line is preferred: stop line 3's effect, the next play goes there.
    sound.Stop(4);
    EXPECT_EQ(sound.GetLine(3)->GetID(), 0u);
    sound.Play(4);
    EXPECT_EQ(sound.GetLine(3)->GetID(), 4u);
    EXPECT_EQ(sound.GetNextLine(), 4u);

    // An effect that was never activated plays nowhere.
    sound.Play(77);
    EXPECT_EQ(sound.GetNextLine(), 4u);
}

TEST_F(LoopbackTest, KeepPlayingEffectIsHeardOnceUntilItEnds) {
    ASSERT_EQ(AddSound(5, StereoTone(1000, 0.1, 0.5), false, 1.0f, false, true), 5u);
    sound.Play(5);
    sound.Play(5);
    unsigned busy = 0;
    for (unsigned i = 0; i < 8; ++i) busy += sound.GetLine(i)->GetID() == 5u;
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(sound.GetNextLine(), 1u);
    std::vector<int16_t> out = Render(0.2);
    EXPECT_NEAR(Rms(out, 2, 0, 0, 4000), kMix * 0.5 / sqrt(2.0), 0.02);  // one voice, not two
    EXPECT_LT(Rms(out, 2, 0, 5000, 3000), 0.001);                  // and it ended
    sound.Play(5);
    EXPECT_TRUE(sound.GetLine(1)->IsPlaying());
}

TEST_F(LoopbackTest, BuffersAreFreedEvenWhilePlaying) {
    // Deleting a buffer that a source still holds fails in OpenAL; the
    // manager lets the lines go first.
    ASSERT_EQ(AddSound(1, StereoTone(1000, 1.0, 0.5), false, 1, true), 1u);
    KW::Sound* s = sound.GetSoundByID(1);
    s->AddRef();
    sound.Play(1);
    ALuint buffer = s->GetBuffer();
    ASSERT_TRUE(alIsBuffer(buffer));
    sound.ClearSounds();
    EXPECT_FALSE(alIsBuffer(buffer));
    EXPECT_FALSE(s->IsCreated());
    EXPECT_EQ(sound.SoundCount(), 0u);
    EXPECT_EQ(s->RefCount(), 1);

    // Stop(id) lets go of the buffer as well.
    std::string tone = StereoTone(1000, 1.0, 0.5);
    ASSERT_TRUE(s->CreateFromMemory(reinterpret_cast<const unsigned char*>(tone.data()), tone.size(), false));
    ASSERT_EQ(sound.ActivateSound(s), 1u);
    sound.Play(1);
    sound.Stop(1);
    buffer = s->GetBuffer();
    s->Delete();
    EXPECT_FALSE(alIsBuffer(buffer));

    // And so does Sleep, after which the context is still current for the
    // registry to free its payloads.
    ASSERT_TRUE(s->CreateFromMemory(reinterpret_cast<const unsigned char*>(tone.data()), tone.size(), false));
    sound.Play(1);
    sound.Sleep();
    buffer = s->GetBuffer();
    s->Delete();
    EXPECT_FALSE(alIsBuffer(buffer));
    sound.WakeUp();
    ASSERT_TRUE(s->CreateFromMemory(reinterpret_cast<const unsigned char*>(tone.data()), tone.size(), false));
    sound.Play(1);
    EXPECT_GT(Rms(Render(0.1), 2, 0, 0, 4000), kMix * 0.3);
    sound.ClearSounds();
    s->Release();
}

TEST_F(LoopbackTest, FailedOrMissingSoundsYieldIdZero) {
    EXPECT_EQ(sound.ActivateSoundResource("no_such_sound"), 0u);
    EXPECT_EQ(sound.ActivateSoundResource(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(AddSound(3, "RIFF....WAVEjunk", false), 0u);
    EXPECT_EQ(AddSound(3, std::string(200, 'x'), true), 0u);
    EXPECT_EQ(sound.SoundCount(), 0u);
}

TEST_F(LoopbackTest, EffectAtAPositionIsPannedTowardsIt) {
    ASSERT_EQ(AddSound(1, Wav(Sine(1000, 0.5, kRate, 1, 0.5), 1, kRate, 16), false), 1u);
    const KW::Vector3D<float> right{4.0f, 0.0f, 0.0f};
    sound.Play(1, &right);
    std::vector<int16_t> out = Render(0.3);
    EXPECT_GT(Rms(out, 2, 1, 2205, 8820), 2.0 * Rms(out, 2, 0, 2205, 8820));
}
