// SPDX-License-Identifier: GPL-3.0-or-later
// Particle effects without GL: effect files, configurations, spawning and
// updating single particles with a seeded generator, emitters that cannot
// initialise, and the shared batch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/TempDir.h"
#include "data/TextCrypt.h"
#include "foundation/RandomMT.h"
#include "render/Particle.h"

using namespace KW;

namespace {

// u as the particles draw it from the next number of a generator.
float Fraction(RandomMT& r) {
    // 0x3F800000 is the bit pattern of 1.0f. Putting 23 random bits into the mantissa gives a
    // float in [1, 2), and subtracting 1 gives [0, 1). A replica seeded like the particles'
    // generator thus predicts each of their draws.
    uint32_t bits = 0x3F800000u | (r.Rand() & 0x7FFFFFu);
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

ParticleEffect_Combi* Parse(const char* xml) {
    // The caller owns the effect and must call Release. A failed load is reported through EXPECT,
    // and the effect is still returned.
    ParticleEffect_Combi* effect = new ParticleEffect_Combi(1);
    EXPECT_TRUE(effect->LoadFromString(xml));
    return effect;
}

const ParticleConfiguration& Config(ParticleEffect_Combi& e, unsigned i) { return e.GetEmitter(i)->config; }

void ExpectVector(const Vector3D<float>& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

}  // namespace

TEST(ParticleFile, EveryEmitterElementFillsItsField) {
    ParticleEffect_Combi* e = Parse(R"(<fx>
      <anim_speed value="50"/>
      <particle_emitter>
        <max_particles value="64"/> <priority value="3"/> <anim_speed value="200"/>
        <keep_order/> <replace_when_full/> <local_space/>
        <emitter_particles_per_second value="12.5"/> <emitter_delay value="0.5"/>
        <emitter_life_time value="2"/> <emitter_type value="0"/>
        <emitter_position value="1,2,3"/> <emitter_size value="4,5"/>
        <emitter_direction value="0,0,1"/> <life_time value="0.5" value2="1.5"/>
        <fade_in_duration value="0.1"/> <fade_out_duration value="0.2"/>
        <start_size value="2" value2="3"/> <end_size value="4" value2="5"/>
        <initial_angle value="10" value2="20"/>
        <start_direction value="1,0,0" value2="2,0,0"/> <end_direction value="0,1,0" value2="0,2,0"/>
        <start_acceleration value="0,-1,0"/> <end_acceleration value="0,-2,0" value2="0,-3,0"/>
        <start_speed value="3" value2="4"/> <end_speed value="5" value2="6"/>
        <start_rotation value="30" value2="40"/> <end_rotation value="50" value2="60"/>
        <blend_mode value="1"/> <texture_file value="Sparks.Big.png"/>
        <start_color value="#ff8000" value2="#ff800080"/> <end_color value="#102030"/>
        <tex_aspect_ratio value="2"/> <flicker value="1"/>
        <Max_Particles value="5"/>
        <life_time VALUE="7" Value2="8"/>
      </particle_emitter></fx>)");
    ASSERT_EQ(e->EmitterCount(), 1u);
    // Speeds are given in percent: 50 gives 0.5 and 200 gives 2.0.
    EXPECT_FLOAT_EQ(e->anim_speed, 0.5f);
    const ParticleConfiguration& c = Config(*e, 0);
    EXPECT_EQ(c.max_particles, 64u);  // the name in another case is ignored
    EXPECT_EQ(c.priority, 3);
    EXPECT_FLOAT_EQ(c.anim_speed, 2.0f);
    EXPECT_EQ(c.flags, ParticleFlag_KeepOrder | ParticleFlag_ReplaceWhenFull | ParticleFlag_LocalSpace);
    EXPECT_FLOAT_EQ(c.particles_per_second, 12.0f);  // an integer
    EXPECT_FLOAT_EQ(c.delay, 0.5f);
    EXPECT_FLOAT_EQ(c.emitter_life_time, 2.0f);
    EXPECT_EQ(c.emitter_type, 0);
    ExpectVector(c.emitter_position, 1, 2, 3);
    ExpectVector(c.emitter_size, 4, 5, 0);  // components not given stay 0
    ExpectVector(c.emitter_direction, 0, 0, 1);
    // The second life_time replaces the first one's 0.5 and 1.5, so a repeated element overwrites
    // the earlier one.
    EXPECT_FLOAT_EQ(c.life[0], 7.0f);  // attribute names in any case
    EXPECT_FLOAT_EQ(c.life[1], 8.0f);
    EXPECT_FLOAT_EQ(c.fade_in_duration, 0.1f);
    EXPECT_FLOAT_EQ(c.fade_out_duration, 0.2f);
    EXPECT_FLOAT_EQ(c.start_size[1], 3.0f);
    EXPECT_FLOAT_EQ(c.end_size[0], 4.0f);
    EXPECT_FLOAT_EQ(c.initial_angle[1], 20.0f);
    ExpectVector(c.start_direction[1], 2, 0, 0);
    ExpectVector(c.end_direction[1], 0, 2, 0);
    ExpectVector(c.start_acceleration[0], 0, -1, 0);
    ExpectVector(c.start_acceleration[1], 0, 0, 0);  // missing value2 reads as 0
    ExpectVector(c.end_acceleration[1], 0, -3, 0);
    EXPECT_FLOAT_EQ(c.start_speed[1], 4.0f);
    EXPECT_FLOAT_EQ(c.end_speed[0], 5.0f);
    EXPECT_FLOAT_EQ(c.start_rotation[0], 30.0f);
    EXPECT_FLOAT_EQ(c.end_rotation[1], 60.0f);
    EXPECT_EQ(c.blend_mode, 1);
    EXPECT_STREQ(c.texture_name.c_str(), "Sparks.Big.png");
    // Colours are #rrggbb or #rrggbbaa; 80 in the alpha digits gives 128.
    EXPECT_EQ(c.start_color[0], (ParticleColor{255, 128, 0, 255}));  // six digits: opaque
    EXPECT_EQ(c.start_color[1], (ParticleColor{255, 128, 0, 128}));
    EXPECT_EQ(c.end_color[0], (ParticleColor{16, 32, 48, 255}));
    EXPECT_EQ(c.end_color[1], (ParticleColor{255, 255, 255, 255}));  // missing: all 255
    EXPECT_FLOAT_EQ(c.tex_aspect_ratio, 2.0f);
    EXPECT_EQ(c.flicker, 1u);
    e->Release();
}

TEST(ParticleFile, TopLevelElementsActOnTheEmittersAroundThem) {
    ParticleEffect_Combi* e = Parse(R"(<fx>
      <scale_all value="10"/>
      <particle_emitter><emitter_position value="1,1,1"/><start_size value="1" value2="2"/></particle_emitter>
      <emitter_position value="5,0,0"/>
      <particle_emitter><emitter_position value="1,1,1"/><start_speed value="2"/></particle_emitter>
      <scale_all value="3"/>
      <scale_axis value="1" value2="2"/>
      <swap_axis value="0" value2="2"/>
      <particle_emitter><emitter_position value="1,1,1"/></particle_emitter>
      <scale_axis value="3" value2="100"/> <scale_axis value="-1" value2="100"/>
      <swap_axis value="0" value2="7"/> <swap_axis value="-2" value2="1"/>
      <max_particles value="9"/>
    </fx>)");
    ASSERT_EQ(e->EmitterCount(), 3u);
    // The first, closed before the offset: scaled by 3, y by 2, x and z swapped.
    ExpectVector(Config(*e, 0).emitter_position, 3, 6, 3);
    EXPECT_FLOAT_EQ(Config(*e, 0).start_size[1], 6.0f);
    // The second, closed after the offset (5, 0, 0): (6,1,1) * 3 -> y * 2 -> swap.
    ExpectVector(Config(*e, 1).emitter_position, 3, 6, 18);
    EXPECT_FLOAT_EQ(Config(*e, 1).start_speed[0], 6.0f);
    // The default start direction (0,1,0) is not scaled by scale_all; only scale_axis doubles its
    // y.
    ExpectVector(Config(*e, 1).start_direction[0], 0, 2, 0);  // directions: only the axis ops
    // The third, after every scale: only the offset; out-of-range axes changed nothing.
    ExpectVector(Config(*e, 2).emitter_position, 6, 1, 1);
    EXPECT_EQ(Config(*e, 2).max_particles, 100u);  // max_particles at top level is ignored
    e->Release();
}

TEST(ParticleFile, ANestedEmitterDoesNotCloseTheOuterOne) {
    ParticleEffect_Combi* e = Parse(R"(<fx>
      <particle_emitter>
        <particle_emitter><max_particles value="3"/></particle_emitter>
        <max_particles value="7"/>
        <anim_speed value="300"/>
      </particle_emitter>
      <emitter_position value="1,0,0"/>
      <particle_emitter/>
    </fx>)");
    ASSERT_EQ(e->EmitterCount(), 2u);
    // The inner emitter's closing tag does not end the outer one, so the outer one reads 7 after
    // the inner 3.
    EXPECT_EQ(Config(*e, 0).max_particles, 7u);
    // An anim_speed inside an emitter sets that emitter's speed (300 gives 3.0) and leaves the
    // effect's speed at its default of 1.
    EXPECT_FLOAT_EQ(Config(*e, 0).anim_speed, 3.0f);
    EXPECT_FLOAT_EQ(e->anim_speed, 1.0f);
    // The offset given after the first emitter reaches only the second one.
    ExpectVector(Config(*e, 0).emitter_position, 0, 0, 0);
    ExpectVector(Config(*e, 1).emitter_position, 1, 0, 0);
    e->Release();
}

// An effect's emitters together hold no more particles than one emitter
// may: one that would pass the budget is dropped where it closes (or where
// the text ends inside it), and counts no emitter can hold take nothing.
TEST(ParticleFile, EmittersShareOneParticleBudget) {
    // Each emitter asks for half the budget, so two of them fill it.
    const std::string half = std::to_string(kMaxParticlesPerEffect / 2);
    const std::string emitter = "<particle_emitter><max_particles value=\"" + half + "\"/></particle_emitter>";
    struct Case {
        std::string xml;
        unsigned emitters;
    } cases[] = {
        {"<fx>" + emitter + emitter + "</fx>", 2},
        {"<fx>" + emitter + emitter + emitter + "<particle_emitter/></fx>", 2},
        {"<fx><particle_emitter><max_particles value=\"-1\"/></particle_emitter>" + emitter + emitter + "</fx>", 3},
        {"<fx>" + emitter + emitter + "<particle_emitter><max_particles value=\"1\"/>", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        ParticleEffect_Combi* e = Parse(c.xml.c_str());
        EXPECT_EQ(e->EmitterCount(), c.emitters);
        e->Release();
    }
}

// Runaway macros found by fuzzing (a doubling emitter of 65536 particles):
// a file of a few dozen bytes asked for gigabytes of particles.
TEST(ParticleFile, RunawayEmittersStayWithinTheBudget) {
    // The data file is located through this environment variable, and the test fails when it is
    // not set.
    const char* tree = getenv("PIPWHIRL_SOURCE_DIR");
    ASSERT_NE(tree, nullptr);
    ParticleEffect_Combi* e = new ParticleEffect_Combi(1);
    e->Load((std::string(tree) + "/fuzz/corpus/particles/runaway-emitters.xml").c_str());
    EXPECT_GE(e->EmitterCount(), 1u);
    EXPECT_LE(e->EmitterCount(), kMaxEmittersPerEffect);
    uint64_t particles = 0;
    // The sum is taken in 64 bits so that huge per-emitter counts cannot wrap before the
    // comparison.
    for (unsigned i = 0; i < e->EmitterCount(); ++i) particles += Config(*e, i).max_particles;
    EXPECT_LE(particles, kMaxParticlesPerEffect);
    e->Release();

    // Small emitters stop at the emitter count.
    e = Parse("#define E <particle_emitter><max_particles value=\"1\"/></particle_emitter>E E#enddef<fx>E</fx>");
    EXPECT_GT(e->EmitterCount(), 1u);
    EXPECT_LE(e->EmitterCount(), kMaxEmittersPerEffect);
    e->Release();
}

TEST(ParticleFile, FilesArePlainOrProtectedAndDamageFailsTheLoad) {
    TempDir dir;
    const std::string xml = "<fx><particle_emitter><max_particles value=\"5\"/></particle_emitter></fx>";
    TString secret(xml.c_str());
    // The encrypted file must load like the plain one; the true argument is passed to EnCrypt as
    // given.
    ASSERT_TRUE(TextCrypt::EnCrypt(secret, true));
    dir.Write("plain.xml", xml);
    dir.Write("secret.xml", std::string(secret.c_str(), size_t(secret.Length())));
    // Flipping one bit of an encrypted byte must make the load fail rather than parse damaged
    // text.
    secret[2] = char(secret[2] ^ 1);
    dir.Write("damaged.xml", std::string(secret.c_str(), size_t(secret.Length())));
    dir.Write("empty.xml", "");
    for (const char* name : {"plain.xml", "secret.xml"}) {
        // This constructor loads straight from the path.
        ParticleEffect_Combi e((dir / name).c_str(), 1);
        ASSERT_EQ(e.EmitterCount(), 1u) << name;
        EXPECT_EQ(Config(e, 0).max_particles, 5u);
    }
    for (const char* name : {"damaged.xml", "empty.xml", "missing.xml"}) {
        ParticleEffect_Combi e(1);
        EXPECT_FALSE(e.Load((dir / name).c_str())) << name;
        // A failed load leaves no emitters behind.
        EXPECT_EQ(e.EmitterCount(), 0u);
    }
    ParticleEffect_Combi e(1);
    EXPECT_FALSE(e.Load(nullptr));
}

TEST(ParticleConfig, OptimizeFoldsSpeedsAndSetsFlagsOnce) {
    ParticleConfiguration c;
    c.start_speed[0] = 2.0f;
    c.start_speed[1] = 3.0f;
    c.end_speed[0] = c.end_speed[1] = 0.5f;
    c.start_size[0] = c.start_size[1] = 2.0f;
    c.end_size[0] = c.end_size[1] = 5.0f;  // fixed start, different fixed end
    c.start_rotation[0] = 0.005f;          // within the tolerance
    c.end_acceleration[1] = {0.0f, 0.02f, 0.0f};
    c.fade_in_duration = 0.0005f;
    c.fade_out_duration = 0.25f;
    c.flicker = 1;
    c.emitter_size = {0.003f, 0.003f, 0.003f};
    c.Optimize();
    // The speeds are folded into the default direction (0,1,0): 2 and 3 give (0,2,0) and (0,3,0),
    // and the end speed 0.5 gives (0,0.5,0).
    ExpectVector(c.start_direction[0], 0, 2, 0);
    ExpectVector(c.start_direction[1], 0, 3, 0);
    ExpectVector(c.end_direction[0], 0, 0.5f, 0);
    const uint32_t set = ParticleFlag_RandomStartDirection | ParticleFlag_DirectionChanges | ParticleFlag_RandomEndAcceleration |
                         ParticleFlag_AccelerationChanges | ParticleFlag_HasAcceleration | ParticleFlag_RandomInitialAngle |
                         ParticleFlag_ColorChanges | ParticleFlag_FadeOut;
    EXPECT_EQ(c.flags & set, set);
    // A fixed start size and a different fixed end size still clear SizeChanges. A rotation of
    // 0.005 and a fade-in of 0.0005 count as zero, so they clear Rotates and FadeIn.
    const uint32_t clear = ParticleFlag_SizeChanges | ParticleFlag_RandomStartSize | ParticleFlag_RandomEndSize | ParticleFlag_Rotates |
                           ParticleFlag_FadeIn | ParticleFlag_RandomStartColor | ParticleFlag_RandomLife;
    EXPECT_EQ(c.flags & clear, 0u);
    // A fade-out of 0.25 gives an inverse of 1/0.25 = 4, and the fade-in that counts as zero keeps
    // an inverse of 0.
    EXPECT_FLOAT_EQ(c.inverse_fade_out, 4.0f);
    EXPECT_FLOAT_EQ(c.inverse_fade_in, 0.0f);
    EXPECT_EQ(c.emitter_type, 2);  // too small a volume: a point
    // Flicker 1 raises every alpha by 64, saturating.
    EXPECT_EQ(c.start_color[0].w, 255);
    // The end alpha starts at 0 and gets the +64 from flicker, while the start alpha is already
    // 255 and saturates.
    EXPECT_EQ(c.end_color[0].w, 64);

    // Initialising again must not fold the speeds or the flicker in twice.
    const ParticleConfiguration once = c;
    // A second Optimize must be idempotent: directions, alpha and flags match the first run.
    c.Optimize();
    ExpectVector(c.start_direction[1], 0, 3, 0);
    EXPECT_EQ(c.end_color[0].w, 64);
    EXPECT_EQ(c.flags, once.flags);
}

TEST(ParticleConfig, ScaleTouchesSizesSpeedsAndPlacesButNotDirections) {
    ParticleConfiguration c;
    c.emitter_position = {1, 2, 3};
    c.start_acceleration[1] = {0, -1, 0};
    // Scale(2) doubles position (1,2,3), the default start size 1, the end speed 1 and the
    // acceleration; the default direction (0,1,0) and the life of 1 stay as they are.
    c.Scale(2.0f);
    ExpectVector(c.emitter_position, 2, 4, 6);
    EXPECT_FLOAT_EQ(c.start_size[1], 2.0f);
    EXPECT_FLOAT_EQ(c.end_speed[0], 2.0f);
    ExpectVector(c.start_acceleration[1], 0, -2, 0);
    ExpectVector(c.start_direction[0], 0, 1, 0);
    EXPECT_FLOAT_EQ(c.life[0], 1.0f);
    // ScaleAxis(1, -1) negates y in positions and directions: the position becomes (2,-4,6). Sizes
    // are not touched.
    c.ScaleAxis(1, -1.0f);
    ExpectVector(c.start_direction[1], 0, -1, 0);
    ExpectVector(c.emitter_direction, 0, -2, 0);
    EXPECT_FLOAT_EQ(c.start_size[0], 2.0f);
    c.SwapAxis(1, 2);
    // Swapping y and z turns (2,-4,6) into (2,6,-4), and end direction (0,-1,0) into (0,0,-1).
    ExpectVector(c.emitter_position, 2, 6, -4);
    ExpectVector(c.end_direction[0], 0, 0, -1);
    // Axes beyond z name nothing.
    c.ScaleAxis(3, 10.0f);
    c.SwapAxis(0, 3);
    ExpectVector(c.emitter_position, 2, 6, -4);
    ExpectVector(c.end_direction[0], 0, 0, -1);
}

TEST(ParticleSpawn, PositionsFollowTheEmitterTypeWithTheSeededGenerator) {
    const unsigned seed = 1234;
    for (int type : {0, 1, 5}) {
        ParticleConfiguration c;
        c.emitter_type = type;
        c.emitter_position = {10, 20, 30};
        c.emitter_size = {4, 6, 8};
        // With the angle range fixed, only the position draws use the generator, so the replica's
        // first three numbers are x, y and z.
        c.initial_angle[0] = c.initial_angle[1] = 0.0f;  // no draws besides the position
        c.Optimize();
        Particle p;
        p.SetStaticValues(c);
        // Both generators get the same seed so that Fraction can replay the draws Spawn makes.
        BuiltInRandomGenerator.Seed(seed);
        RandomMT replica(seed);
        p.Spawn(c, Matrix4x4<float>::Identity(), {0, 0, 0});
        const float ux = Fraction(replica), uy = Fraction(replica), uz = Fraction(replica);
        if (type == 0) {
            // Type 0 fills a box: (0.5 - u) times the size, plus the position, on each axis.
            ExpectVector(p.position, (0.5f - ux) * 4 + 10, (0.5f - uy) * 6 + 20, (0.5f - uz) * 8 + 30);
        } else if (type == 1) {
            // Type 1 normalises the same centred draw, so the point lands on the surface of the
            // ellipsoid, not inside it.
            Vector3D<float> v{0.5f - ux, 0.5f - uy, 0.5f - uz};
            v.Normalize();
            ExpectVector(p.position, v.x * 4 + 10, v.y * 6 + 20, v.z * 8 + 30);
            // On the ellipsoid's surface.
            const float ex = (p.position.x - 10) / 4, ey = (p.position.y - 20) / 6, ez = (p.position.z - 30) / 8;
            EXPECT_NEAR(ex * ex + ey * ey + ez * ez, 1.0f, 1e-4f);
        } else {
            // Type 5 is neither a box nor an ellipsoid, and its particles start at the emitter
            // position.
            ExpectVector(p.position, 10, 20, 30);
        }
        // Life and size are both 1 by default.
        EXPECT_FLOAT_EQ(p.remaining_life, 1.0f);
        EXPECT_FLOAT_EQ(p.size, 1.0f);
    }
    // A zero volume spawns at the emitter position whatever the type says.
    ParticleConfiguration point;
    point.emitter_type = 0;
    point.emitter_position = {1, 2, 3};
    point.Optimize();
    Particle p;
    p.SetStaticValues(point);
    p.Spawn(point, Matrix4x4<float>::Identity(), {0, 0, 0});
    ExpectVector(p.position, 1, 2, 3);
}

TEST(ParticleSpawn, RangesAreDrawnInOrderAndWorldSpaceIsRotatedAndMoved) {
    ParticleConfiguration c;
    c.emitter_position = {1, 0, 0};
    c.start_size[0] = 1;
    c.start_size[1] = 3;
    c.life[0] = 2;
    c.life[1] = 4;
    c.start_direction[0] = c.start_direction[1] = {1, 0, 0};
    c.Optimize();
    Particle p;
    p.SetStaticValues(c);
    // A quarter turn about z: x -> y.
    Matrix4x4<float> m = Matrix4x4<float>::Identity();
    m.m[0] = 0;
    m.m[1] = 1;
    m.m[4] = -1;
    m.m[5] = 0;
    BuiltInRandomGenerator.Seed(99);
    RandomMT replica(99);
    p.Spawn(c, m, {100, 200, 300});
    // Spawn draws in this order: start size, angle, then life, each as min + u * (max - min).
    const float u_size = Fraction(replica);
    const float u_angle = Fraction(replica);
    const float u_life = Fraction(replica);
    EXPECT_FLOAT_EQ(p.start_size, 1 + u_size * 2);
    EXPECT_FLOAT_EQ(p.size, p.start_size);
    EXPECT_FLOAT_EQ(p.angle, u_angle * 360);
    EXPECT_FLOAT_EQ(p.life, 2 + u_life * 2);
    EXPECT_FLOAT_EQ(p.remaining_life, p.life);
    EXPECT_FLOAT_EQ(p.inverse_life, 1.0f / p.life);
    // The quarter turn moves (1,0,0) to (0,1,0), and the offset adds (100,200,300).
    ExpectVector(p.position, 100, 201, 300);
    ExpectVector(p.direction, 0, 1, 0);

    // A slot used again starts from the configuration, not from the
    // rotated values of its last particle.
    c.flags &= ~ParticleFlag_RandomStartSize;
    p.Spawn(c, m, {100, 200, 300});
    ExpectVector(p.direction, 0, 1, 0);
    // The default end direction (0,1,0) turns into (-1,0,0).
    ExpectVector(p.end_direction, -1, 0, 0);

    // In local space nothing is rotated or moved.
    c.flags |= ParticleFlag_LocalSpace;
    // With LocalSpace, neither the matrix nor the offset is applied.
    p.Spawn(c, m, {100, 200, 300});
    ExpectVector(p.position, 1, 0, 0);
    ExpectVector(p.direction, 1, 0, 0);
}

TEST(ParticleUpdate, DefaultColoursFadeInThenOutLinearly) {
    ParticleConfiguration c;
    c.life[0] = c.life[1] = 2.0f;
    c.initial_angle[1] = 0.0f;
    c.Optimize();
    Particle p;
    p.SetStaticValues(c);
    p.Spawn(c, Matrix4x4<float>::Identity(), {0, 0, 0});
    const float steps[] = {0.025f, 0.025f, 0.95f, 0.5f, 0.45f};
    // Over a life of 2 the alpha first rises and then falls linearly, for example 0.5 once 1.0
    // second remains; the default red stays at 1 throughout.
    const float alphas[] = {0.5f * (1 - 0.0125f), 1 - 0.025f, 0.5f, 0.25f, 0.025f};
    for (int i = 0; i < 5; ++i) {
        // Update reads remaining_life but does not lower it, so the caller lowers it first, as the
        // emitter has to.
        p.remaining_life -= steps[i];
        p.Update(steps[i], c);
        EXPECT_NEAR(p.color[3], alphas[i], 1e-4f) << "step " << i;
        EXPECT_FLOAT_EQ(p.color[0], 1.0f);
    }
    // Moving up one unit a second all along.
    EXPECT_NEAR(p.position.y, 1.95f, 1e-4f);
}

TEST(ParticleUpdate, SizeMovesOnlyWhenAnEndIsARange) {
    for (float end2 : {5.0f, 6.0f}) {
        ParticleConfiguration c;
        c.start_size[0] = c.start_size[1] = 2.0f;
        c.end_size[0] = 5.0f;
        // end2 = 5 makes the end a fixed value, so the size stays at 2. With the range 5 to 6 the
        // size is interpolated.
        c.end_size[1] = end2;
        c.Optimize();
        Particle p;
        p.SetStaticValues(c);
        p.Spawn(c, Matrix4x4<float>::Identity(), {0, 0, 0});
        const float drawn_end = p.end_size;
        // A quarter of a life of 1 remains, so the size has gone 75% of the way: end * 0.75 +
        // start * 0.25.
        p.remaining_life = 0.25f;
        p.Update(0.0f, c);
        if (end2 == 5.0f)
            EXPECT_FLOAT_EQ(p.size, 2.0f);
        else
            EXPECT_FLOAT_EQ(p.size, drawn_end * 0.75f + 2.0f * 0.25f);
    }
}

TEST(ParticleUpdate, AccelerationRotationAndALifeOfZero) {
    ParticleConfiguration c;
    c.start_acceleration[0] = c.start_acceleration[1] = {0, -10, 0};
    c.start_direction[0] = c.start_direction[1] = {1, 0, 0};
    c.start_rotation[0] = c.start_rotation[1] = 90.0f;
    c.initial_angle[1] = 0.0f;
    c.Optimize();
    Particle p;
    p.SetStaticValues(c);
    p.Spawn(c, Matrix4x4<float>::Identity(), {0, 0, 0});
    p.Update(0.5f, c);
    // The accumulated velocity starts at the acceleration itself.
    EXPECT_FLOAT_EQ(p.acceleration_velocity.y, -15.0f);
    ExpectVector(p.position, 0.5f, -7.5f, 0);
    // Rotation is 90 degrees per second, so 0.5 seconds adds 45.
    EXPECT_FLOAT_EQ(p.angle, 45.0f);

    ParticleConfiguration instant;
    instant.life[0] = instant.life[1] = 0.0f;
    instant.Optimize();
    Particle q;
    q.SetStaticValues(instant);
    q.Spawn(instant, Matrix4x4<float>::Identity(), {0, 0, 0});
    // A life of 0 gives an inverse of 0, not infinity, so Update produces no NaN.
    EXPECT_EQ(q.inverse_life, 0.0f);
    q.Update(0.1f, instant);
    for (float v : q.color) EXPECT_FALSE(std::isnan(v));
    EXPECT_FALSE(std::isnan(q.position.y));
}

TEST(ParticleEmitter, AnEmitterThatCannotInitialiseStaysQuiet) {
    // No registry entry for the texture here, and bad particle counts.
    ParticleEffect_Combi* e = Parse(R"(<fx>
      <particle_emitter><texture_file value="nothing.png"/></particle_emitter>
      <particle_emitter><max_particles value="-1"/></particle_emitter>
      <particle_emitter><max_particles value="2000000000"/></particle_emitter>
    </fx>)");
    ASSERT_EQ(e->EmitterCount(), 3u);
    // Initialize reports the failure, and every later call on the effect has to do nothing.
    EXPECT_FALSE(e->Initialize());
    e->Play();
    e->Restart(false);
    e->ActivateSpawn(true);
    e->Update(0.5f);
    e->MoveTo({1, 2, 3});
    for (unsigned i = 0; i < 3; ++i) {
        ParticleEffect* emitter = e->GetEmitter(i);
        EXPECT_FALSE(emitter->IsInitialized());
        EXPECT_FALSE(emitter->IsActive());
        EXPECT_EQ(emitter->Update(1.0f), 0u);
        int blend = -7;
        emitter->Render(Matrix4x4<float>::Identity(), blend);
        // Render leaves the blend mode untouched when it draws nothing.
        EXPECT_EQ(blend, -7);
    }
    e->Release();
}

TEST(ParticleEmitter, PercentLimits) {
    ParticleEffect emitter(nullptr);
    emitter.config.max_particles = 200;
    const struct {
        float p;
        unsigned limit;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {0.25f, 50}, {0.999f, 199}, {1.0f, 0xFFFFFFFFu}, {7.0f, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        emitter.SetPercentLimit(c.p);
        EXPECT_EQ(emitter.spawn_limit, c.limit) << c.p;
    }
}

TEST(ParticleBatch, FlushAppliesTheMasterAlphaAndAlwaysEmptiesTheBatch) {
    ParticleEffect_Combi effect(1);  // the batch exists from the first effect on
    // Each quad takes six indices over four vertices, so the second quad's indices 6 to 11 run
    // from vertex 4 to vertex 7.
    EXPECT_EQ(target_index_array[6], 4);
    EXPECT_EQ(target_index_array[11], 7);
    const struct {
        float master;
        int alpha;
    } cases[] = {{1.0f, 255}, {2.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-1.0f, 255}};
    for (const auto& c : cases) {
        particles_master_alpha = c.master;
        DrawParticle({5, 6, 7}, 2.0f, {1.0f, 0.5f, 0.0f, 1.0f});
        EXPECT_EQ(target_vertex_idx, 4u);
        EXPECT_EQ(target_index_count, 6u);
        // A quad spans centre ± size: centre (5,6) with size 2 puts vertex 0 at (3,8) and vertex 3
        // at (7,4).
        EXPECT_FLOAT_EQ(target_vertex_array[0].x, 3.0f);
        EXPECT_FLOAT_EQ(target_vertex_array[0].y, 8.0f);
        EXPECT_FLOAT_EQ(target_vertex_array[3].x, 7.0f);
        EXPECT_FLOAT_EQ(target_vertex_array[3].y, 4.0f);
        EXPECT_FLOAT_EQ(target_vertex_array[2].u, 1.0f);
        // Colour channels become bytes by truncation: 0.5 * 255 = 127.5 gives 127.
        EXPECT_EQ(target_vertex_array[1].g, 127);
        FlushParticles();
        EXPECT_EQ(target_vertex_idx, 0u);
        EXPECT_EQ(target_index_count, 0u);
        // The master alpha is applied at flush: 2 clamps to 255, 0.5 gives 127, and -1 is stored
        // as 255.
        EXPECT_EQ(target_vertex_array[3].a, c.alpha) << c.master;
    }
    // The master alpha is shared by every test, so it is put back to 1.
    particles_master_alpha = 1.0f;
}

TEST(ParticleBatch, QueuingPastTheBatchDrawsTheFullBatchFirst) {
    ParticleEffect_Combi effect(1);
    // Once the batch is full, the next quad first draws it, so only the last three quads are left.
    for (unsigned i = 0; i < kParticleBatchQuads + 3; ++i) DrawParticle({float(i), 0, 0}, 1.0f, {1, 1, 1, 1});
    EXPECT_EQ(target_vertex_idx, 3u * 4u);
    // The first quad left is i = kParticleBatchQuads; with size 1, vertex 0 lies at that x minus
    // 1.
    EXPECT_FLOAT_EQ(target_vertex_array[0].x, float(kParticleBatchQuads) - 1.0f);
    FlushParticles();
}
