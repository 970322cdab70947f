// SPDX-License-Identifier: GPL-3.0-or-later
// Particle emitters with real textures from the resource registry (Mesa
// under Xvfb): the spawning rules over time, the commands, and the quads an
// effect leaves on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/Files.h"
#include "data/TempDir.h"
#include "foundation/RandomMT.h"
#include "render/GLTestWindow.h"
#include "render/ImageFixtures.h"
#include "render/Particle.h"
#include "render/Texture.h"
#include "render/RenderResources.h"
#include "resources/Resources.h"

using namespace KW;
using kwtest::Rgba;

namespace {

class ParticleGL : public kwtest::GLTestWindow {
protected:
    // Shared by every test in the suite; it is created in SetUpTestSuite before any test runs, and
    // Make writes each effect file into it.
    static inline TempDir* dir = nullptr;

    // The base window is set up first. Then an 8x8 PNG whose 8*8*4 bytes are all 255 (white, fully
    // opaque) is written. The render resource types are registered before "dot" is installed as an
    // external texture from that file.
    static void SetUpTestSuite() {
        kwtest::GLTestWindow::SetUpTestSuite();
        dir = new TempDir();
        dir->Write("dot.png", fixtures::MakeRGBAPNG(8, 8, std::vector<unsigned char>(8 * 8 * 4, 255)));
        RegisterRenderResourceTypes(Resources::Access());
        Resources::Access().InstallExternalResource("dot", (*dir / "dot.png").c_str(), ResourceType_Texture);
    }

    // Teardown runs in reverse order: the registry is cleared while the PNG still exists, then the
    // directory is deleted, and the base window goes last.
    static void TearDownTestSuite() {
        Resources::Access().Clear();
        delete dir;
        dir = nullptr;
        kwtest::GLTestWindow::TearDownTestSuite();
    }

    // Every effect Make created is released here, so tests never release their own.
    // particles_master_alpha is reset to 1 so each test starts with that global at 1.
    void TearDown() override {
        for (ParticleEffect_Combi* e : effects) e->Release();
        effects.clear();
        particles_master_alpha = 1.0f;
    }

    // An effect from a file holding the given emitters (each gets the
    // texture "dot" unless it names one).
    ParticleEffect_Combi* Make(const std::string& emitters, bool* result = nullptr) {
        // Each call overwrites effect.xml with the emitters wrapped in an <fx> root. This is safe
        // because the file is read into FileData before Make returns.
        dir->Write("effect.xml", "<fx>" + emitters + "</fx>");
        FileData file((*dir / "effect.xml").c_str(), PathID_AsIs);
        // The effect is pushed onto effects even when CreateFromData fails, so TearDown still
        // releases it; result only reports that outcome.
        ParticleEffect_Combi* e = new ParticleEffect_Combi(7);
        const bool ok = e->CreateFromData(file);
        if (result) *result = ok;
        effects.push_back(e);
        return e;
    }

    static std::string Emitter(const std::string& body) {
        // This is a plain substring check, so any body containing "texture_file" keeps its own
        // texture and gets no dot.png line.
        const bool named = body.find("texture_file") != std::string::npos;
        return "<particle_emitter>" + std::string(named ? "" : "<texture_file value=\"dot.png\"/>") + body +
               "</particle_emitter>";
    }

    // These effects are owned by the fixture and freed in TearDown.
    std::vector<ParticleEffect_Combi*> effects;
};

}  // namespace

// A new effect counts as active but not spawning, so a whole second of updates spawns nothing.
// Play then spawns at once: a 0.001 step at a rate of 1 already yields one particle with serial 1,
// and a further 0.5 s at that rate adds none.
TEST_F(ParticleGL, AFreshEffectWaitsForPlayAndPlaySpawnsAtOnce) {
    ParticleEffect_Combi* e = Make(Emitter("<emitter_particles_per_second value=\"1\"/>"));
    ParticleEffect* emitter = e->GetEmitter(0);
    ASSERT_TRUE(emitter->IsInitialized());
    EXPECT_NE(emitter->GetTexture(), nullptr);
    EXPECT_TRUE(emitter->IsActive());
    EXPECT_FALSE(emitter->IsSpawning());
    e->Update(1.0f);
    EXPECT_EQ(emitter->LiveCount(), 0u);
    e->Play();
    e->Update(0.001f);
    EXPECT_EQ(emitter->LiveCount(), 1u);
    EXPECT_EQ(emitter->GetParticle(0).serial, 1u);
    e->Update(0.5f);
    EXPECT_EQ(emitter->LiveCount(), 1u);
}

// Delay 0.5 and rate 10, with a life of 100 so nothing dies. After 0.3 s it is still waiting. At
// 0.6 s the delay is over and the full 0.3 step counts: 3. Then 0.25 adds 2.5, which gives 5 with
// a half carried over.
TEST_F(ParticleGL, RestartHonoursTheDelayAndCountsSpawnsByTheRate) {
    ParticleEffect_Combi* e = Make(Emitter(
        "<emitter_delay value=\"0.5\"/><emitter_particles_per_second value=\"10\"/><life_time value=\"100\" value2=\"100\"/>"));
    ParticleEffect* emitter = e->GetEmitter(0);
    e->Restart(false);
    e->Update(0.3f);
    EXPECT_EQ(emitter->LiveCount(), 0u);  // still waiting
    e->Update(0.3f);
    EXPECT_EQ(emitter->LiveCount(), 3u);  // the whole step counts once the delay is over
    e->Update(0.25f);
    EXPECT_EQ(emitter->LiveCount(), 5u);  // 2.5 more
    e->Update(0.05f);
    EXPECT_EQ(emitter->LiveCount(), 6u);  // the half left over and 0.5
    // The effect's animation speed scales every step.
    e->anim_speed = 2.0f;
    // With anim_speed 2, the 0.05 step counts as 0.1, which spawns exactly one more.
    e->Update(0.05f);
    EXPECT_EQ(emitter->LiveCount(), 7u);
    // Restart(true) keeps the living particles, while Restart(false) clears them.
    e->Restart(true);
    EXPECT_EQ(emitter->LiveCount(), 7u);
    e->Restart(false);
    EXPECT_EQ(emitter->LiveCount(), 0u);
}

TEST_F(ParticleGL, EmitterLifeTimeStopsSpawningAndTheEmitterGoesQuiet) {
    // Both emitters spawn 4 particles a second, each living 0.5 s. The first emitter's life of 2 s
    // allows 8 spawns over the eight quarter-second steps. The second has an emitter life of 0 and
    // is checked to still be spawning 100 s later.
    ParticleEffect_Combi* e = Make(Emitter(
        "<emitter_life_time value=\"2\"/><emitter_particles_per_second value=\"4\"/><life_time value=\"0.5\" value2=\"0.5\"/>") +
        Emitter("<emitter_life_time value=\"0\"/><emitter_particles_per_second value=\"4\"/><life_time value=\"0.5\" value2=\"0.5\"/>"));
    ParticleEffect* limited = e->GetEmitter(0);
    ParticleEffect* endless = e->GetEmitter(1);
    e->Restart(false);
    unsigned spawned = 0;
    for (int i = 0; i < 8; ++i) {  // 2 seconds
        e->Update(0.25f);
        spawned = limited->serial_counter;
    }
    EXPECT_FALSE(limited->IsSpawning());
    EXPECT_EQ(spawned, 8u);
    EXPECT_TRUE(limited->IsActive());
    // Three more quarter seconds (0.75 s) outlast the 0.5 s particle life, so the limited emitter
    // empties and goes inactive.
    for (int i = 0; i < 3; ++i) e->Update(0.25f);
    EXPECT_EQ(limited->LiveCount(), 0u);
    EXPECT_FALSE(limited->IsActive());
    for (int i = 0; i < 400; ++i) e->Update(0.25f);
    EXPECT_TRUE(endless->IsSpawning());
    EXPECT_GT(endless->LiveCount(), 0u);
    // Play makes the quiet one spawn again.
    e->Play();
    e->Update(0.01f);
    EXPECT_TRUE(limited->IsActive());
    EXPECT_EQ(limited->LiveCount(), 1u);
}

TEST_F(ParticleGL, LimitsZeroRatesAndZeroCapacity) {
    // The percent limit of 0.5 applies to all three emitters. The first has a capacity of 0 and
    // never spawns, not even on Play. The third's capacity of 10 is halved to 5, and its life of
    // 100 keeps those 5 alive.
    ParticleEffect_Combi* e = Make(Emitter("<max_particles value=\"0\"/>") +
                                   Emitter("<emitter_particles_per_second value=\"0\"/><life_time value=\"1\" value2=\"1\"/>") +
                                   Emitter("<max_particles value=\"10\"/><life_time value=\"100\" value2=\"100\"/>"));
    e->SetPercentLimit(0.5f);
    e->Play();
    for (int i = 0; i < 10; ++i) e->Update(0.25f);
    EXPECT_EQ(e->GetEmitter(0)->LiveCount(), 0u);
    EXPECT_EQ(e->GetEmitter(0)->serial_counter, 0u);
    // A rate of 0: Play's one particle, no division by zero, nothing after.
    ParticleEffect* still = e->GetEmitter(1);
    EXPECT_EQ(still->serial_counter, 1u);
    EXPECT_TRUE(std::isfinite(still->timer));
    EXPECT_EQ(e->GetEmitter(2)->LiveCount(), 5u);
}

TEST_F(ParticleGL, ReplaceWhenFullKillsOldParticlesAndRespawnsAnUpdateLater) {
    // Both emitters have capacity 5, a rate of 10 and a life of 100, so 0.5 s fills them. Only the
    // first uses replace_when_full.
    ParticleEffect_Combi* e = Make(Emitter(
        "<max_particles value=\"5\"/><emitter_particles_per_second value=\"10\"/><life_time value=\"100\" value2=\"100\"/>"
        "<replace_when_full/>") +
        Emitter("<max_particles value=\"5\"/><emitter_particles_per_second value=\"10\"/><life_time value=\"100\" value2=\"100\"/>"));
    ParticleEffect* replacing = e->GetEmitter(0);
    ParticleEffect* plain = e->GetEmitter(1);
    e->Restart(false);
    e->Update(0.5f);
    ASSERT_EQ(replacing->LiveCount(), 5u);
    e->Update(0.1f);  // one more wanted: one random particle is marked
    EXPECT_EQ(replacing->LiveCount(), 5u);
    int marked = 0;
    for (unsigned i = 0; i < 5; ++i)
        if (replacing->GetParticle(i).remaining_life <= 0.0f) ++marked;
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(replacing->serial_counter, 5u);
    // The marked particle is removed and its replacement takes serial 6. The plain emitter drops
    // the spawn it wanted, so its serial stays at 5.
    e->Update(0.1f);  // removed, and the new one spawns in its place
    EXPECT_EQ(replacing->LiveCount(), 5u);
    EXPECT_EQ(replacing->serial_counter, 6u);
    EXPECT_EQ(plain->LiveCount(), 5u);
    EXPECT_EQ(plain->serial_counter, 5u);
}

TEST_F(ParticleGL, KeepOrderRemovesTheDeadWithoutReordering) {
    // Seeding makes the random lifetimes between 0.2 and 1 repeatable. Half a second of spawning
    // is followed by 0.45 s without spawning, so some particles die. The bounds check that both
    // dead and living particles remain before the serial order is tested.
    ParticleEffect_Combi* e = Make(Emitter("<keep_order/><max_particles value=\"40\"/>"
                                           "<emitter_particles_per_second value=\"40\"/><life_time value=\"0.2\" value2=\"1\"/>"));
    ParticleEffect* emitter = e->GetEmitter(0);
    BuiltInRandomGenerator.Seed(42);
    e->Restart(false);
    e->Update(0.5f);
    e->ActivateSpawn(false);
    for (int i = 0; i < 3; ++i) e->Update(0.15f);
    ASSERT_GT(emitter->LiveCount(), 1u);
    ASSERT_LT(emitter->LiveCount(), 20u);
    for (unsigned i = 1; i < emitter->LiveCount(); ++i)
        EXPECT_LT(emitter->GetParticle(i - 1).serial, emitter->GetParticle(i).serial);
}

// Particles rising at one unit a second from the origin: each update steps
// every particle exactly once, whether it was born in that update, survived
// beside dying ones (moved into their slots or shifted down) or was marked
// for replacement.
TEST_F(ParticleGL, EveryLivingParticleTakesOneStepPerUpdate) {
    // At 100 spawns a second into 30 slots, with lives of 0.1 to 0.6, there are deaths and
    // full-emitter spawns in nearly every frame. The loop runs the same load under each of the
    // four ordering modes.
    const std::string busy = "<max_particles value=\"30\"/><emitter_particles_per_second value=\"100\"/>"
                             "<life_time value=\"0.1\" value2=\"0.6\"/>";
    for (const char* order : {"", "<keep_order/>", "<replace_when_full/>", "<keep_order/><replace_when_full/>"}) {
        SCOPED_TRACE(order);
        ParticleEffect_Combi* e = Make(Emitter(busy + order));
        ParticleEffect* emitter = e->GetEmitter(0);
        // Each mode is reseeded, so every mode sees the same random sequence.
        BuiltInRandomGenerator.Seed(7);
        e->Restart(false);
        constexpr float kStep = 0.05f;
        for (int frame = 0; frame < 40; ++frame) {
            e->Update(kStep);
            for (unsigned i = 0; i < emitter->LiveCount(); ++i) {
                const Particle& p = emitter->GetParticle(i);
                if (p.remaining_life <= 0.0f) continue;  // marked for replacement
                // Born with its whole life and stepped that update; one step
                // per update after.
                EXPECT_NEAR(p.position.y, p.life - p.remaining_life + kStep, 1e-4f)
                    << "frame " << frame << " particle " << p.serial;
            }
        }
        // The loop covers 40 steps of 0.05, that is 2 s at 100 a second.
        EXPECT_GT(emitter->serial_counter, 60u);  // twice as many born as fit: many died
    }
}

TEST_F(ParticleGL, MoveToCarriesWorldParticlesAndLeavesLocalOnesAlone) {
    // Both emitters have start speed 0, so positions change only through placement. The second
    // emitter keeps local_space positions.
    ParticleEffect_Combi* e = Make(Emitter("<life_time value=\"100\" value2=\"100\"/><start_speed value=\"0\"/>") +
                                   Emitter("<life_time value=\"100\" value2=\"100\"/><start_speed value=\"0\"/><local_space/>"));
    e->PlayAt({10, 20, 0});
    e->Update(0.001f);
    EXPECT_FLOAT_EQ(e->GetEmitter(0)->GetParticle(0).position.x, 10.0f);
    EXPECT_FLOAT_EQ(e->GetEmitter(1)->GetParticle(0).position.x, 0.0f);
    // MoveTo shifts the world-space particle by the 5 units the effect moves, from 10 to 15. The
    // local-space particle stays at 0 because its position is relative to the effect.
    e->MoveTo({15, 20, 0});
    EXPECT_FLOAT_EQ(e->GetEmitter(0)->GetParticle(0).position.x, 15.0f);
    EXPECT_FLOAT_EQ(e->GetEmitter(1)->GetParticle(0).position.x, 0.0f);
    EXPECT_FLOAT_EQ(e->position.x, 15.0f);
}

TEST_F(ParticleGL, AnEmitterWithoutItsTextureStaysOutOfTheWay) {
    bool result = false;
    // The first emitter names a texture file that does not exist. Reading the effect still
    // succeeds, but that emitter stays uninitialized and the effect's Initialize reports false.
    // Play and Update then leave it inactive while its sibling spawns normally.
    ParticleEffect_Combi* e = Make(Emitter("<texture_file value=\"nowhere.png\"/>") +
                                       Emitter("<emitter_particles_per_second value=\"1\"/>"),
                                   &result);
    EXPECT_TRUE(result);  // the file read fine
    EXPECT_FALSE(e->GetEmitter(0)->IsInitialized());
    EXPECT_FALSE(e->Initialize());
    e->Play();
    e->Update(0.01f);
    EXPECT_FALSE(e->GetEmitter(0)->IsActive());
    EXPECT_EQ(e->GetEmitter(1)->LiveCount(), 1u);
}

TEST_F(ParticleGL, DrawnQuadsCoverTheirSizeTurnWithTheirAngleAndFadeWithTheMasterAlpha) {
    // These settings give a motionless particle: no speed, no fade-in, and size 10 from start to
    // end.
    const std::string still =
        "<life_time value=\"100\" value2=\"100\"/><start_speed value=\"0\"/><fade_in_duration value=\"0\"/>"
        "<start_size value=\"10\" value2=\"10\"/><end_size value=\"10\" value2=\"10\"/><blend_mode value=\"1\"/>";
    // The expected results fit a quad reaching 10 pixels from (64, 64) each way. Upright it spans
    // 54..74, so (56, 56) is inside and (64, 52) is outside. Turned 45 degrees, its corners lie
    // about 14.1 away along the axes, so (64, 52), 12 away, is inside, while (56, 56), with
    // |dx|+|dy| = 16, is outside.
    struct Case {
        const char* angle;
        float master;
        int centre;       // expected brightness at (64, 64)
        bool square_edge; // (56, 56): inside the upright square, outside the turned one
        bool diamond_tip; // (64, 52): inside the turned square only
    } cases[] = {{"0", 1.0f, 255, true, false},
                 {"45", 1.0f, 255, false, true},
                 {"0", 0.5f, 127, true, false},
                 {"0", -1.0f, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " master " << c.master);
        RAL::Clear(1);
        ParticleEffect_Combi* e =
            Make(Emitter(still + "<initial_angle value=\"" + c.angle + "\" value2=\"" + c.angle + "\"/>"));
        e->PlayAt({64, 64, 0});
        e->Update(0.001f);
        e->master_alpha = c.master;
        e->Render();
        std::vector<Rgba> image = ReadAll();
        EXPECT_NEAR(At(image, 64, 64).r, c.centre, 3);
        EXPECT_EQ(At(image, 56, 56).r > 100, c.square_edge);
        EXPECT_EQ(At(image, 64, 52).r > 100, c.diamond_tip);
        // The pixel at (40, 64) lies 24 pixels from the centre, outside every shape, so it must
        // stay dark.
        EXPECT_LT(At(image, 40, 64).r, 3);
        // After Render, target_vertex_idx is expected back at 0.
        EXPECT_EQ(target_vertex_idx, 0u);
    }
}

TEST_F(ParticleGL, FlickeringParticlesShowEverySecondFrame) {
    // Flicker 1 with a start colour alpha of 0x40; no speed, no fade-in and a long life keep the
    // particle steady at the centre.
    ParticleEffect_Combi* e = Make(Emitter("<life_time value=\"100\" value2=\"100\"/><start_speed value=\"0\"/>"
                                           "<fade_in_duration value=\"0\"/><start_size value=\"8\" value2=\"8\"/>"
                                           "<flicker value=\"1\"/><start_color value=\"#ffffff40\" value2=\"#ffffff40\"/>"));
    e->PlayAt({64, 64, 0});
    e->Update(0.001f);
    // The stored start alpha is expected to be 0x40 + 64, that is 128, rather than the 0x40
    // written in the file.
    EXPECT_EQ(e->GetEmitter(0)->config.start_color[0].w, 0x40 + 64);
    int lit[2];
    // Two renders with no update between them give the two flicker phases. The first frame shows
    // the particle and the second leaves the centre dark.
    for (int frame = 0; frame < 2; ++frame) {
        RAL::Clear(1);
        e->Render();
        lit[frame] = At(ReadAll(), 64, 64).r;
    }
    EXPECT_GT(lit[0], 40);  // serial 1 matches the first frame's phase
    EXPECT_LT(lit[1], 3);
}
