// SPDX-License-Identifier: GPL-3.0-or-later
// The game's own effects and music as committed in assets/: listed in
// res.xml under the names the flight asks for, loadable, and audible.
#include "audio/Loopback.h"
#include "data/Paths.h"
#include "core/EngineResources.h"
#include "resources/Resources.h"

using namespace audiotest;

namespace {

class GameSoundsTest : public LoopbackTest {
protected:
    void SetUp() override {
        LoopbackTest::SetUp();
        saved_prefix = KW::PathBuilder::Access().Prefix(KW::PathID_Resources).c_str();
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, PIPWHIRL_ASSETS_DIR);
        KW::Resources::Access().Clear();
        KW::RegisterEngineResourceTypes(KW::Resources::Access());
        ASSERT_TRUE(KW::Resources::Access().Initialize());
    }
    void TearDown() override {
        music.ClearSongs();
        sound.ClearSounds();
        KW::Resources::Access().Clear();
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, saved_prefix.c_str());
        LoopbackTest::TearDown();
    }
    std::string saved_prefix;
};

}  // namespace

TEST_F(GameSoundsTest, FlightEffectsAndMusicLoadAndSound) {
    for (const char* name : {"bump1", "energyup", "coin", "flap", "checkpoint", "die", "explode"}) {
        unsigned id = sound.ActivateSoundResource(name);
        ASSERT_NE(id, 0u) << name;
        sound.Play(id);
        std::vector<int16_t> out = Render(0.12);
        EXPECT_GT(Rms(out, 2, 0, 0, 0.1 * kRate), 0.02) << name << " is silent";
        EXPECT_LT(Peak(out), 0.999) << name << " clips";
        sound.StopSounds();
        Render(0.05);
    }
    for (const char* name : {"ingame", "invincible"}) {
        unsigned id = music.ActivateMusicResource(name);
        KW::Song* song = music.GetSongByID(id);
        ASSERT_TRUE(song && song->IsCreated()) << name;
        EXPECT_TRUE(song->Loops());
        music.Play(id);
        // Past the end of the loop (16 and 6 s) without a silent 50 ms.
        std::vector<int16_t> out = Render(17.0, true, 2048);
        for (size_t at = 0; at + 2205 <= out.size() / 2; at += 2205)
            ASSERT_GT(Rms(out, 2, 0, at, 2205), 0.03) << name << " falls silent at frame " << at;
        music.Stop(id, true);
    }
}

// The loudest moments of a flight: the music and every effect the flight
// plays, started in a dense overlapping stream (a bird ploughing through
// coins, flowers and bombs), so that all eight lines sound at once most of
// the time. The mix keeps headroom: no sample reaches full scale, and the
// game is not made quiet to get there.
TEST_F(GameSoundsTest, ABusyFlightNeverReachesFullScale) {
    const char* const effects[] = {"explode", "bump1", "coin", "flap", "checkpoint", "energyup", "die"};
    unsigned ids[sizeof effects / sizeof *effects];
    for (size_t i = 0; i < sizeof effects / sizeof *effects; ++i) {
        ids[i] = sound.ActivateSoundResource(effects[i]);
        ASSERT_NE(ids[i], 0u) << effects[i];
    }
    unsigned song = music.ActivateMusicResource("ingame");
    ASSERT_NE(song, 0u);
    music.Play(song);

    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const unsigned chunk = 512;  // about 12 ms, less than a frame
    const double seconds = 20.0;
    std::vector<int16_t> mix;
    for (double t = 0; t < seconds; t += double(chunk) / kRate) {
        // Two starts a frame on average, the loud ones most often.
        for (uint32_t n = next(3); n > 0; --n) sound.Play(ids[next(4) == 0 ? next(7) : next(3)]);
        std::vector<int16_t> out = Render(double(chunk) / kRate, true, chunk);
        mix.insert(mix.end(), out.begin(), out.end());
    }
    size_t full_scale = 0;
    for (int16_t v : mix) full_scale += v >= 32767 || v <= -32767;
    EXPECT_EQ(full_scale, 0u) << "peak " << Peak(mix);
    EXPECT_GT(Rms(mix, 2, 0, 0, mix.size() / 2), 0.1) << "the busy mix is still loud";
}
