// SPDX-License-Identifier: GPL-3.0-or-later
// Without a device the game runs silently; OpenAL Soft's null back end (no
// sound card) behaves like a device that nobody hears. Neither may crash.
#include <cstdlib>
#include <gtest/gtest.h>

#include "audio/AudioFixtures.h"
#include "audio/AudioOutput.h"
#include "audio/MusicManager.h"
#include "audio/SoundManager.h"
#include "data/TempDir.h"

using namespace audiotest;

namespace {

// Before OpenAL reads its configuration: the default device is the null one.
const int kNullDriver = setenv("ALSOFT_DRIVERS", "null", 1);

void Exercise(KW::SoundManager& sound, KW::MusicManager& music, const TempDir& dir) {
    std::string wav = Wav(Sine(1000, 0.2, 44100, 1, 0.5), 1, 44100, 16);
    KW::Sound* s = new KW::Sound(1);
    // Decoding still checks the file, so screens that need the effect load.
    EXPECT_TRUE(s->CreateFromMemory(reinterpret_cast<const unsigned char*>(wav.data()), wav.size(), false));
    EXPECT_EQ(sound.ActivateSound(s), 1u);
    s->Release();
    sound.Play(1);
    sound.SetMasterVolume(0.5f);
    sound.Stop(1);
    dir.Write("song.ogg", Ogg(Sine(441, 0.2, 44100, 2, 0.5), 2, 44100));
    EXPECT_EQ(music.ActivateMusicFile(2, (dir / "song.ogg").c_str()), 2u);
    music.Play(2);
    for (int i = 0; i < 5; ++i) {
        music.Update();
        sound.Update();
    }
    music.Sleep();
    sound.Sleep();
    sound.WakeUp();
    music.WakeUp();
    music.ClearSongs();
    sound.ClearSounds();
}

}  // namespace

TEST(NoDevice, GameRunsSilently) {
    ASSERT_EQ(kNullDriver, 0);
    KW::AudioOutput_None none;
    KW::SetAudioOutput(&none);
    KW::SoundManager sound;
    KW::MusicManager music;
    EXPECT_FALSE(sound.Init());
    EXPECT_EQ(sound.GetLine(0), nullptr);
    TempDir dir;
    Exercise(sound, music, dir);
    KW::SetAudioOutput(nullptr);
}

TEST(NoDevice, NullBackEndIsSilentAndSafe) {
    KW::SetAudioOutput(nullptr);
    KW::SoundManager sound;
    KW::MusicManager music;
    ASSERT_TRUE(sound.Init());
    TempDir dir;
    Exercise(sound, music, dir);
    sound.UnInit();
}
