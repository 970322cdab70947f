// SPDX-License-Identifier: GPL-3.0-or-later
// Sounds and songs reached through the resource registry, as the game and
// its layouts activate them by name.
#include "audio/AudioResources.h"
#include "audio/Loopback.h"
#include "foundation/Hash.h"
#include "resources/Resources.h"

using namespace audiotest;

namespace {

class RegistryTest : public LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        // Clearing the registry before registering the audio types means each test starts with
        // only the entries it installs itself.
        KW::Resources::Access().Clear();
        KW::RegisterAudioResourceTypes(KW::Resources::Access());
    }
    void TearDown() override {
        // The managers' sound and song lists are emptied before the registry is cleared. The base
        // TearDown then takes down the loopback device.
        music.ClearSongs();
        sound.ClearSounds();
        KW::Resources::Access().Clear();
        LoopbackTest::TearDown();
    }
    // Writes the bytes into the fixture's temporary directory and registers that path as an
    // external resource of the given type under `name`.
    void Install(const char* name, const std::string& file, const std::string& bytes, KW::ResourceType type) {
        KW::Resources::Access().InstallExternalResource(name, WriteFile(file, bytes).c_str(), type);
    }
};

}  // namespace

TEST_F(RegistryTest, SoundsLoadByNameAndFailedOnesYieldZero) {
    Install("coin", "coin.wav", Wav(Sine(1000, 0.5, kRate, 2, 0.5), 2, kRate, 16), KW::ResourceType_Sound);
    // Begins with "RIFF" but holds no WAVE header, so creating the sound fails.
    Install("broken", "broken.wav", "RIFF, but no WAVE in it", KW::ResourceType_Sound);
    // A sound's id is the hash of its name.
    const unsigned coin = KW::GenerateHashFromString("coin");
    EXPECT_EQ(sound.ActivateSoundResource("coin"), coin);
    // Activating "coin" a second time returns the same id without adding another sound, as the
    // count of 1 below shows.
    EXPECT_EQ(sound.ActivateSoundResource("coin"), coin);
    EXPECT_EQ(sound.SoundCount(), 1u);
    // A file that fails to load and a name with no entry both return 0, and neither adds to the
    // count.
    EXPECT_EQ(sound.ActivateSoundResource("broken"), 0u);
    EXPECT_EQ(sound.ActivateSoundResource("absent"), 0u);
    EXPECT_EQ(sound.SoundCount(), 1u);

    sound.Play(coin);
    // Skips the first 441 frames (10 ms), then measures 8000 frames of the left channel. The 1000
    // Hz tone must read within 5 Hz.
    EXPECT_NEAR(Frequency(Render(0.2), 2, 0, 441, 8000, kRate), 1000.0, 5.0);

    // A state change frees the buffer; activating again re-creates it.
    sound.ClearSounds();
    // The registry entry's payload is the Sound object itself, so its state can be checked
    // directly after the manager drops it.
    KW::Sound* payload = static_cast<KW::Sound*>(KW::Resources::Access().Find(coin)->GetPayload());
    ASSERT_NE(payload, nullptr);
    EXPECT_FALSE(payload->IsCreated());
    EXPECT_EQ(payload->RefCount(), 1);  // only the registry's reference is left
    // Activating by hash rather than by name re-creates the same payload.
    EXPECT_EQ(sound.ActivateSoundResource(coin), coin);
    EXPECT_TRUE(payload->IsCreated());
    sound.Play(coin);
    // A 0.5-amplitude sine at the mix level has an RMS of kMix·0.5/√2 ≈ 0.354·kMix. The check only
    // asks for more than 0.3·kMix.
    EXPECT_GT(Rms(Render(0.1), 2, 0, 441, 2000), kMix * 0.3);

    // Sleeping as the game manager does (music, sounds, then the registry)
    // frees the buffer; waking re-creates it.
    music.Sleep();
    sound.Sleep();
    KW::Resources::Access().Sleep();
    EXPECT_FALSE(payload->IsCreated());
    // Waking runs in the reverse order of sleeping: sounds, then music, then the registry.
    sound.WakeUp();
    music.WakeUp();
    EXPECT_TRUE(KW::Resources::Access().WakeUp());
    EXPECT_TRUE(payload->IsCreated());
    sound.Play(coin);
    EXPECT_GT(Rms(Render(0.1), 2, 0, 441, 2000), kMix * 0.3);
}

TEST_F(RegistryTest, SongsOpenTheFileOfTheirEntry) {
    Install("theme", "theme.ogg", Ogg(Sine(441, 0.3, kRate, 2, 0.5), 2, kRate), KW::ResourceType_Music);
    Install("tracker", "tracker.mod", "M.K. not really a module", KW::ResourceType_Music);
    KW::Resources& registry = KW::Resources::Access();
    const unsigned theme = KW::GenerateHashFromString("theme");
    // Sets the entry's "loop" parameter to "false". The song picks it up at activation (checked
    // below).
    registry.Find(theme)->SetParameter(KW::HashConst("loop"), "false");
    // The alias gets its own id but points at the theme entry, so activating it opens the theme's
    // file.
    registry.Add(new KW::Resource_Alias(KW::GenerateHashFromString("title_music"), registry.Find(theme)));

    EXPECT_EQ(music.ActivateMusicResource("theme"), theme);
    EXPECT_EQ(music.ActivateMusicResource(theme), theme);
    EXPECT_EQ(music.SongCount(), 1u);
    KW::Song* song = music.GetSongByID(theme);
    EXPECT_TRUE(song->IsCreated());
    EXPECT_FALSE(song->Loops());  // from the entry's parameters
    // Songs do not become registry payloads.
    EXPECT_EQ(registry.Find(theme)->GetPayload(), nullptr);

    EXPECT_EQ(music.ActivateMusicResource("tracker"), 0u);  // modules are not played
    const unsigned absent = KW::GenerateHashFromString("absent");
    // Unlike a sound, an unknown song name still yields its hash as an id. The song is listed but
    // never created.
    EXPECT_EQ(music.ActivateMusicResource("absent"), absent);  // listed, silent
    EXPECT_FALSE(music.GetSongByID(absent)->IsCreated());

    const unsigned alias = KW::GenerateHashFromString("title_music");
    EXPECT_EQ(music.ActivateMusicResource("title_music"), alias);
    EXPECT_TRUE(music.GetSongByID(alias)->IsCreated());
    music.Play(alias);
    // The alias plays the 441 Hz theme.
    EXPECT_NEAR(Frequency(Render(0.25), 2, 0, 441, 8000, kRate), 441.0, 2.0);
}
