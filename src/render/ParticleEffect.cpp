// SPDX-License-Identifier: GPL-3.0-or-later
// Particle configurations, particles, emitters and the shared quad batch.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/Hash.h"
#include "foundation/RandomMT.h"
#include "render/Particle.h"
#include "render/RAL.h"
#include "render/Texture.h"
#include "resources/Resources.h"

namespace KW {

// Runs the particle system on the CPU and feeds one static quad batch. Optimize turns a
// configuration into flags once; Initialize then allocates max_particles + 1 slots, writes the
// fixed values into every slot and acquires the texture. Each Update ages, removes and steps
// particles and spawns new ones at the owner's position and orientation. Render appends the live
// particles as rotated quads after whatever is already queued and flushes the batch, whose index
// pattern InitParticleBatch writes once. target_vertex_idx and target_index_count grow together, 4
// vertices and 6 indices per quad, and FlushParticles resets both.
ParticleVertex target_vertex_array[kParticleBatchQuads * 4];
unsigned short target_index_array[kParticleBatchQuads * 6];
unsigned target_vertex_idx = 0;
unsigned target_index_count = 0;
// Corner order shared by DrawParticle and Render: left-top, left-bottom, right-top, right-bottom,
// matching the index pattern's triangles (0,1,2) and (2,1,3).
const Vector2D<float> target_uv[4] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
// Scales every queued alpha at flush time; a negative value makes FlushParticles discard the batch
// without drawing.
float particles_master_alpha = 1.0f;

namespace {

// Differences of 0.01 or less, summed over axes for vectors, count as equal when Optimize decides
// which ranges and changes exist.
constexpr float kTolerance = 0.01f;
constexpr float kDegreesToRadians = 0.017453292f;

// 0 <= u < 1 with 23 random bits: the generator's bits as a float mantissa
// in [1, 2), less one.
inline float RandomFraction() {
    uint32_t bits = 0x3F800000u | (BuiltInRandomGenerator.Rand() & 0x7FFFFFu);
    float f;
    // memcpy reinterprets the bits as a float without breaking the aliasing rules that a pointer
    // cast would.
    memcpy(&f, &bits, sizeof(f));
    return f - 1.0f;
}

// Uniform between the ends in either order; equal ends give range[0]. Range {1, 3} with fraction
// 0.5 gives 2.
inline float Draw(const float range[2]) { return range[0] + RandomFraction() * (range[1] - range[0]); }

// Each axis draws its own fraction, so the result lies anywhere in the box the two ends span, not
// only on the line between them.
inline Vector3D<float> Draw(const Vector3D<float> range[2]) {
    Vector3D<float> v;
    v.x = range[0].x + RandomFraction() * (range[1].x - range[0].x);
    v.y = range[0].y + RandomFraction() * (range[1].y - range[0].y);
    v.z = range[0].z + RandomFraction() * (range[1].z - range[0].z);
    return v;
}

inline void ColorToFloats(const ParticleColor& c, float out[4]) {
    out[0] = float(c.x) / 255.0f;
    out[1] = float(c.y) / 255.0f;
    out[2] = float(c.z) / 255.0f;
    out[3] = float(c.w) / 255.0f;
}

// Each channel, alpha included, draws its own fraction, so the colour is not confined to the
// straight blend of the two ends.
inline void Draw(const ParticleColor range[2], float out[4]) {
    float a[4], b[4];
    ColorToFloats(range[0], a);
    ColorToFloats(range[1], b);
    for (int i = 0; i < 4; ++i) out[i] = a[i] + RandomFraction() * (b[i] - a[i]);
}

inline float AbsSum(const Vector3D<float>& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

inline bool Differs(float a, float b) { return std::fabs(a - b) > kTolerance; }
inline bool Differs(const Vector3D<float>& a, const Vector3D<float>& b) { return AbsSum(a - b) > kTolerance; }
inline bool Differs(const ParticleColor& a, const ParticleColor& b) { return a != b; }

// Any axis above 1 selects z; the callers reject axes above 2 first.
inline float& Component(Vector3D<float>& v, unsigned axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The upper 3 x 3 of m (storage order m0..m15) applied to v.
inline Vector3D<float> Rotate(const Matrix4x4<float>& m, const Vector3D<float>& v) {
    return m.TransformDirection(v);
}

// NaN and negative channels give 0, 1 or more gives 255, and the rest truncates: 0.5 gives 127.5,
// stored as 127.
inline unsigned char ColorByte(float channel) {
    float v = channel * 255.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return (unsigned char)int(v);
}

// Zero or negative values give 0 rather than dividing, so a zero life or rate yields an inverse of
// 0.
inline float InverseOf(float value) { return value > 0.0f ? 1.0f / value : 0.0f; }

// Quad k uses vertices 4k to 4k+3 as triangles (b, b+1, b+2) and (b+2, b+1, b+3); 8192 quads need
// indices up to 32767, which fit in unsigned short.
struct BatchInit {
    BatchInit() {
        for (unsigned k = 0; k < kParticleBatchQuads; ++k) {
            unsigned short b = (unsigned short)(4 * k);
            unsigned short* i = target_index_array + 6 * k;
            i[0] = b;
            i[1] = (unsigned short)(b + 1);
            i[2] = (unsigned short)(b + 2);
            i[3] = (unsigned short)(b + 2);
            i[4] = (unsigned short)(b + 1);
            i[5] = (unsigned short)(b + 3);
        }
    }
};

// The emitter's texture: the registry entry named by the texture name up to
// its first '.', loaded on demand and held by a counted reference.
Texture2D* AcquireParticleTexture(const char* name) {
    // A null or empty name yields no texture, which makes Initialize fail.
    if (!name || !*name) return nullptr;
    return Resources::Access().Acquire<Texture2D>(GenerateHashFromString_StopAtChar(name, 0, '.'));
}

void ReleaseParticleTexture(Texture2D* texture) {
    if (texture) texture->Release();
}

void BindParticleTexture(Texture2D* texture) {
    if (texture) texture->Bind();
}

}  // namespace

// The index pattern never changes; it is written once, before the first
// effect can draw.
void InitParticleBatch() { static BatchInit once; }

// ---------------------------------------------------------------------------
// Configuration

void ParticleConfiguration::Optimize() {
    // Without this guard a second call would multiply again: speed 2 turns direction (0,1,0) into
    // (0,2,0), and a repeat would give (0,4,0).
    if (!Has(ParticleFlag_Optimized)) {
        for (int i = 0; i < 2; ++i) {
            start_direction[i] *= start_speed[i];
            end_direction[i] *= end_speed[i];
        }
    }
    // Clears every derived flag, keeping only the file, run and Optimized bits, so the flags below
    // are rebuilt from the current values, for instance after Scale.
    flags &= kParticleFileFlags | kParticleRunFlags | ParticleFlag_Optimized;

    struct RangeFlag {
        bool differs;
        uint32_t flag;
    };
    // A range counts as random when its two ends differ beyond the tolerance; otherwise particles
    // keep the fixed first value written by SetStaticValues.
    const RangeFlag ranges[] = {
        {Differs(start_color[0], start_color[1]), ParticleFlag_RandomStartColor},
        {Differs(end_color[0], end_color[1]), ParticleFlag_RandomEndColor},
        {Differs(start_acceleration[0], start_acceleration[1]), ParticleFlag_RandomStartAcceleration},
        {Differs(end_acceleration[0], end_acceleration[1]), ParticleFlag_RandomEndAcceleration},
        {Differs(start_direction[0], start_direction[1]), ParticleFlag_RandomStartDirection},
        {Differs(end_direction[0], end_direction[1]), ParticleFlag_RandomEndDirection},
        {Differs(start_size[0], start_size[1]), ParticleFlag_RandomStartSize},
        {Differs(end_size[0], end_size[1]), ParticleFlag_RandomEndSize},
        {Differs(start_rotation[0], start_rotation[1]), ParticleFlag_RandomStartRotation},
        {Differs(end_rotation[0], end_rotation[1]), ParticleFlag_RandomEndRotation},
        {Differs(initial_angle[0], initial_angle[1]), ParticleFlag_RandomInitialAngle},
        {Differs(life[0], life[1]), ParticleFlag_RandomLife},
    };
    for (const RangeFlag& r : ranges)
        if (r.differs) flags |= r.flag;

    // Colour also changes when the fixed start and end colours differ.
    if (Has(ParticleFlag_RandomStartColor | ParticleFlag_RandomEndColor) || Differs(start_color[0], end_color[0]))
        flags |= ParticleFlag_ColorChanges;
    // Acceleration, direction, size and rotation count as changing only when one of their ends is
    // random.
    if (Has(ParticleFlag_RandomStartAcceleration | ParticleFlag_RandomEndAcceleration)) flags |= ParticleFlag_AccelerationChanges;
    if (Has(ParticleFlag_RandomStartDirection | ParticleFlag_RandomEndDirection)) flags |= ParticleFlag_DirectionChanges;
    if (Has(ParticleFlag_RandomStartSize | ParticleFlag_RandomEndSize)) flags |= ParticleFlag_SizeChanges;
    if (Has(ParticleFlag_RandomStartRotation | ParticleFlag_RandomEndRotation)) flags |= ParticleFlag_RotationChanges;

    // Acceleration and rotation are applied at all only when one of their values is non-zero
    // beyond the tolerance.
    for (int i = 0; i < 2; ++i)
        if (AbsSum(start_acceleration[i]) > kTolerance || AbsSum(end_acceleration[i]) > kTolerance)
            flags |= ParticleFlag_HasAcceleration;
    for (int i = 0; i < 2; ++i)
        if (std::fabs(start_rotation[i]) > kTolerance || std::fabs(end_rotation[i]) > kTolerance)
            flags |= ParticleFlag_Rotates;

    // Durations within 0.001 of zero disable the fade, so the inverses below never divide by
    // nearly nothing.
    if (std::fabs(fade_in_duration) > 0.001f) flags |= ParticleFlag_FadeIn;
    if (std::fabs(fade_out_duration) > 0.001f) flags |= ParticleFlag_FadeOut;
    inverse_fade_in = Has(ParticleFlag_FadeIn) ? 1.0f / fade_in_duration : 0.0f;
    inverse_fade_out = Has(ParticleFlag_FadeOut) ? 1.0f / fade_out_duration : 0.0f;

    // A spawn volume whose size sums below the tolerance becomes a point, so Spawn draws no
    // position.
    if (AbsSum(emitter_size) < kTolerance) emitter_type = 2;

    if (!Has(ParticleFlag_Optimized)) {
        // Flickering particles are drawn every second (or fourth) frame;
        // more opaque colours make up for the lost coverage.
        const unsigned raise = 64u * (flicker > 3 ? 4u : flicker);
        ParticleColor* colours[4] = {&start_color[0], &start_color[1], &end_color[0], &end_color[1]};
        for (ParticleColor* c : colours) {
            const unsigned a = c->w + raise;
            c->w = (unsigned char)(a > 255 ? 255 : a);
        }
    }
    // Set last, so the folding above happens on the first call only.
    flags |= ParticleFlag_Optimized;
}

// Speeds reach the directions only when Optimize folds them, and Optimize folds only once, so
// Scale changes particle velocity only if it runs before the first Optimize.
void ParticleConfiguration::Scale(float f) {
    emitter_position *= f;
    emitter_size *= f;
    emitter_direction *= f;
    for (int i = 0; i < 2; ++i) {
        start_size[i] *= f;
        end_size[i] *= f;
        start_speed[i] *= f;
        end_speed[i] *= f;
        start_acceleration[i] *= f;
        end_acceleration[i] *= f;
    }
}

namespace {

// The eleven vectors the axis operations act on.
template <typename F>
void ForEachAxisVector(ParticleConfiguration& c, F f) {
    // The scalar sizes, speeds and rotations are not in this list and are left alone by the axis
    // operations.
    Vector3D<float>* vectors[11] = {&c.emitter_position,      &c.emitter_size,          &c.emitter_direction,
                                    &c.start_direction[0],    &c.start_direction[1],    &c.end_direction[0],
                                    &c.end_direction[1],      &c.start_acceleration[0], &c.start_acceleration[1],
                                    &c.end_acceleration[0],   &c.end_acceleration[1]};
    for (Vector3D<float>* v : vectors) f(*v);
}

}  // namespace

void ParticleConfiguration::ScaleAxis(unsigned axis, float f) {
    if (axis > 2) return;
    ForEachAxisVector(*this, [&](Vector3D<float>& v) { Component(v, axis) *= f; });
}

void ParticleConfiguration::SwapAxis(unsigned a, unsigned b) {
    // Equal axes leave every vector unchanged.
    if (a > 2 || b > 2) return;
    ForEachAxisVector(*this, [&](Vector3D<float>& v) {
        const float t = Component(v, a);
        Component(v, a) = Component(v, b);
        Component(v, b) = t;
    });
}

// ---------------------------------------------------------------------------
// Particle

void Particle::SetStaticValues(const ParticleConfiguration& c) {
    // Spawn overwrites only the random values of colour, size, rotation and life, so the fixed
    // values must already be in every slot; Initialize calls this for each one.
    ColorToFloats(c.start_color[0], start_color);
    ColorToFloats(c.end_color[0], end_color);
    start_acceleration = c.start_acceleration[0];
    end_acceleration = c.end_acceleration[0];
    start_direction = c.start_direction[0];
    end_direction = c.end_direction[0];
    start_size = c.start_size[0];
    end_size = c.end_size[0];
    start_rotation = c.start_rotation[0];
    end_rotation = c.end_rotation[0];
    angle = c.initial_angle[0];
    life = c.life[0];
    // A life of 0 (or less) ends the particle at its first update; it has
    // no span to interpolate over.
    inverse_life = InverseOf(life);
}

void Particle::Spawn(const ParticleConfiguration& c, const Matrix4x4<float>& m,
                     const Vector3D<float>& p) {
    // Box: 0.5 minus a fraction lies in (-0.5, 0.5], so a size of 10 on x places x within 5 of the
    // emitter position.
    if (c.emitter_type == 0) {
        position.x = (0.5f - RandomFraction()) * c.emitter_size.x + c.emitter_position.x;
        position.y = (0.5f - RandomFraction()) * c.emitter_size.y + c.emitter_position.y;
        position.z = (0.5f - RandomFraction()) * c.emitter_size.z + c.emitter_position.z;
    } else if (c.emitter_type == 1) {
        Vector3D<float> v;
        v.x = 0.5f - RandomFraction();
        v.y = 0.5f - RandomFraction();
        v.z = 0.5f - RandomFraction();
        v.Normalize();  // a zero vector stays zero: the particle starts at the centre
        position = {v.x * c.emitter_size.x + c.emitter_position.x, v.y * c.emitter_size.y + c.emitter_position.y,
                    v.z * c.emitter_size.z + c.emitter_position.z};
    } else {
        // Any other type spawns at the emitter position itself.
        position = c.emitter_position;
    }

    if (c.Has(ParticleFlag_RandomStartColor)) Draw(c.start_color, start_color);
    if (c.Has(ParticleFlag_RandomEndColor)) Draw(c.end_color, end_color);
    // The vectors are rotated in place below, so a slot used again takes
    // even the fixed ones afresh from the configuration.
    start_acceleration = c.Has(ParticleFlag_RandomStartAcceleration) ? Draw(c.start_acceleration) : c.start_acceleration[0];
    end_acceleration = c.Has(ParticleFlag_RandomEndAcceleration) ? Draw(c.end_acceleration) : c.end_acceleration[0];
    start_direction = c.Has(ParticleFlag_RandomStartDirection) ? Draw(c.start_direction) : c.start_direction[0];
    end_direction = c.Has(ParticleFlag_RandomEndDirection) ? Draw(c.end_direction) : c.end_direction[0];
    if (c.Has(ParticleFlag_RandomStartSize)) start_size = Draw(c.start_size);
    if (c.Has(ParticleFlag_RandomEndSize)) end_size = Draw(c.end_size);
    // The angle is reset at every birth because Update turns it in place.
    angle = c.Has(ParticleFlag_RandomInitialAngle) ? Draw(c.initial_angle) : c.initial_angle[0];
    if (c.Has(ParticleFlag_RandomStartRotation)) start_rotation = Draw(c.start_rotation);
    if (c.Has(ParticleFlag_RandomEndRotation)) end_rotation = Draw(c.end_rotation);
    // Life and its inverse are drawn together so the interpolation factor still runs from 1 to 0.
    if (c.Has(ParticleFlag_RandomLife)) {
        life = Draw(c.life);
        inverse_life = InverseOf(life);
    }
    // Starting remaining_life at life makes the interpolation factor 1 at birth.
    remaining_life = life;

    // World space: spawn values are rotated by the owner's orientation and offset by its position
    // now. Local-space particles stay relative and are transformed at Render.
    if (!c.Has(ParticleFlag_LocalSpace)) {
        position = Rotate(m, position) + p;
        start_direction = Rotate(m, start_direction);
        end_direction = Rotate(m, end_direction);
        start_acceleration = Rotate(m, start_acceleration);
        end_acceleration = Rotate(m, end_acceleration);
    }
    // The accumulated acceleration velocity starts at the start acceleration, not at zero.
    acceleration_velocity = start_acceleration;
    direction = start_direction;
    size = start_size;
}

namespace {

// The step of one particle, inlined into both of the emitter's loops, where
// its flag tests do not change from one particle to the next.
__attribute__((always_inline)) inline void StepParticle(Particle& p, float t, const ParticleConfiguration& c) {
    // Life 2 with 0.5 remaining gives f = 0.25 and g = 0.75, so size becomes 0.75 of the end size
    // plus 0.25 of the start.
    const float f = p.remaining_life * p.inverse_life;  // 1 at birth, 0 at death
    const float g = 1.0f - f;
    if (c.Has(ParticleFlag_SizeChanges)) p.size = p.end_size * g + p.start_size * f;
    if (c.Has(ParticleFlag_ColorChanges)) {
        for (int i = 0; i < 4; ++i) p.color[i] = p.end_color[i] * g + p.start_color[i] * f;
    } else {
        // The colour is rewritten every step because the fades below scale color[3] in place;
        // without the reset the alpha would shrink from frame to frame.
        for (int i = 0; i < 4; ++i) p.color[i] = p.start_color[i];
    }
    if (c.Has(ParticleFlag_DirectionChanges)) p.direction = p.end_direction * g + p.start_direction * f;
    if (c.Has(ParticleFlag_HasAcceleration)) {
        const Vector3D<float> a = c.Has(ParticleFlag_AccelerationChanges)
                                      ? p.end_acceleration * g + p.start_acceleration * f
                                      : p.start_acceleration;
        // The velocity gains acceleration before the position moves, and the interpolated
        // direction adds on top of it.
        p.acceleration_velocity += a * t;
        p.position += (p.acceleration_velocity + p.direction) * t;
    } else {
        p.position += p.direction * t;
    }
    if (c.Has(ParticleFlag_Rotates))
        p.angle += (c.Has(ParticleFlag_RotationChanges) ? p.end_rotation * g + p.start_rotation * f : p.start_rotation) * t;
    const float age = p.life - p.remaining_life;
    // Fade-in wins over fade-out. With a fade-in of 0.05 at age 0.025 the alpha halves; 0.1 left
    // of a 0.2 fade-out also halves it.
    if (c.Has(ParticleFlag_FadeIn) && age < c.fade_in_duration)
        p.color[3] *= age * c.inverse_fade_in;
    else if (c.Has(ParticleFlag_FadeOut) && p.remaining_life < c.fade_out_duration)
        p.color[3] *= p.remaining_life * c.inverse_fade_out;
}

}  // namespace

void Particle::Update(float t, const ParticleConfiguration& c) { StepParticle(*this, t, c); }

// ---------------------------------------------------------------------------
// The shared batch

void FlushParticles() {
    // Nothing is drawn when the batch is empty or the master alpha is negative, but both counters
    // are reset either way.
    if (target_index_count > 0 && particles_master_alpha >= 0.0f) {
        // Alpha 200 with master alpha 0.5 becomes 100; the batch is changed in place, which is
        // harmless because it is emptied right after.
        if (particles_master_alpha < 1.0f) {
            for (unsigned i = 0; i < target_vertex_idx; ++i)
                target_vertex_array[i].a =
                    (unsigned char)int(particles_master_alpha * float(target_vertex_array[i].a));
        }
        RAL::EnableArray(RAL::VertexArray_Color);
        RAL::EnableArray(RAL::VertexArray_TexCoord);
        RAL::DisableArray(RAL::VertexArray_Normal);
        RAL::VertexPointer(3, RAL::Attrib_Float, sizeof(ParticleVertex), &target_vertex_array[0].x);
        RAL::ColorPointer(4, RAL::Attrib_UnsignedByte, sizeof(ParticleVertex), &target_vertex_array[0].r);
        RAL::TexCoordPointer(2, RAL::Attrib_Float, sizeof(ParticleVertex), &target_vertex_array[0].u);
        // The index count always matches the queued quads, so the draw reads only the part of the
        // fixed index pattern those quads use.
        RAL::DrawIndices(RAL::VertexMode_Triangles, target_index_count, RAL::Attrib_UnsignedShort, target_index_array);
    }
    target_vertex_idx = 0;
    target_index_count = 0;
}

void DrawParticle(const Vector3D<float>& centre, float size, const Vector4D<float>& colour) {
    // Makes sure the index pattern exists before the first quad can be drawn.
    InitParticleBatch();
    // Flushes when four more vertices would not fit. Unlike Render, this fills the colour of all
    // four vertices.
    if (target_vertex_idx + 4 > kParticleBatchQuads * 4) FlushParticles();
    ParticleVertex* v = target_vertex_array + target_vertex_idx;
    const float xs[4] = {centre.x - size, centre.x - size, centre.x + size, centre.x + size};
    const float ys[4] = {centre.y + size, centre.y - size, centre.y + size, centre.y - size};
    for (int i = 0; i < 4; ++i) {
        v[i].x = xs[i];
        v[i].y = ys[i];
        v[i].z = centre.z;
        v[i].u = target_uv[i].x;
        v[i].v = target_uv[i].y;
        v[i].r = ColorByte(colour.x);
        v[i].g = ColorByte(colour.y);
        v[i].b = ColorByte(colour.z);
        v[i].a = ColorByte(colour.w);
    }
    target_vertex_idx += 4;
    target_index_count += 6;
}

// ---------------------------------------------------------------------------
// Emitter

ParticleEffect::ParticleEffect(ParticleEffect_Combi* owner_effect) : owner(owner_effect) {}

ParticleEffect::~ParticleEffect() { UnInitialize(); }

void ParticleEffect::ReleaseTexture() {
    ReleaseParticleTexture(texture);
    texture = nullptr;
}

void ParticleEffect::UnInitialize() {
    // free of null does nothing. Clearing the run flags makes Update and Render skip the emitter
    // until it is initialised again.
    free(particles);
    particles = nullptr;
    live_count = 0;
    ReleaseTexture();
    config.flags &= ~kParticleRunFlags;
}

bool ParticleEffect::Initialize() {
    // Running UnInitialize first keeps a repeated Initialize from leaking the old slots or holding
    // the old texture.
    UnInitialize();
    config.Optimize();
    // Checked after Optimize. A count above 65536 fails with particles still null.
    if (config.max_particles > kMaxParticlesPerEmitter) return false;
    const size_t slots = size_t(config.max_particles) + 1;
    // calloc zero-fills at most 65537 slots, so serials and positions start at zero.
    particles = static_cast<Particle*>(calloc(slots, sizeof(Particle)));
    if (!particles) return false;
    for (size_t i = 0; i < slots; ++i) particles[i].SetStaticValues(config);

    texture = AcquireParticleTexture(config.texture_name.c_str());
    // Without a texture the slots are freed again, so IsInitialized reports false.
    if (!texture) {
        free(particles);
        particles = nullptr;
        return false;
    }
    live_count = 0;
    serial_counter = 0;
    frame_counter = 0;
    spawn_accumulator = 0.0f;
    // A negative timer holds off ageing and spawning until the delay has passed.
    timer = -config.delay;
    config.flags |= kParticleRunFlags;
    return true;
}

void ParticleEffect::RemoveParticle(unsigned i) {
    live_count -= 1;
    // Removing the last live particle needs no move.
    if (i == live_count) return;
    // KeepOrder shifts the rest down to keep spawn order. Otherwise the last particle fills the
    // hole: with 5 live, removing slot 1 copies slot 4 into it.
    if (config.Has(ParticleFlag_KeepOrder))
        memmove(particles + i, particles + i + 1, sizeof(Particle) * (live_count - i));
    else
        particles[i] = particles[live_count];
}

unsigned ParticleEffect::Update(float dt) {
    // An emitter that could not be initialised has no particles to update.
    if (!config.Has(ParticleFlag_Active) || !particles) return live_count;
    // Everything below runs on the scaled time.
    const float t = dt * config.anim_speed;
    // The frame that crosses zero goes on with its full t. With a delay of 0.5 and steps of 0.2,
    // the timer goes -0.3, -0.1, then 0.1 and proceeds.
    if (timer >= 0.0f) {
        timer += t;
    } else {
        timer += t;
        if (timer <= 0.0f) return live_count;
    }
    // Clamps the live count if max_particles has been lowered since the particles spawned.
    if (live_count > config.max_particles) live_count = config.max_particles;

    // Ageing and the step share one pass over the particles, except when a
    // full emitter may replace particles: those die (at random) after the
    // ageing and still take this frame's step at the end of their life.
    const bool may_replace = config.Has(ParticleFlag_Spawning) && config.Has(ParticleFlag_ReplaceWhenFull);
    // Going downward means the particle RemoveParticle moves in from the end has already been
    // visited.
    for (unsigned i = live_count; i-- > 0;) {
        Particle& p = particles[i];
        p.remaining_life -= t;
        if (p.remaining_life <= 0.0f)
            RemoveParticle(i);  // the particle moved into i has had its step
        else if (!may_replace)
            StepParticle(p, t, config);
    }
    // Marks where the final step loop stops. Without replacement every survivor has already
    // stepped; with it, the final loop steps them all.
    const unsigned stepped = may_replace ? 0 : live_count;

    if (config.Has(ParticleFlag_Spawning)) {
        // Spawning stops once the timer reaches the emitter's life time, but this frame still
        // spawns.
        if (config.emitter_life_time > 0.01f && timer >= config.emitter_life_time)
            config.flags &= ~ParticleFlag_Spawning;
        // A rate of 100 per second with t = 0.016 adds 1.6, which spawns one and keeps 0.6.
        spawn_accumulator += t * config.particles_per_second;
        if (spawn_accumulator >= 1.0f) {
            const float whole = std::floor(spawn_accumulator);
            spawn_accumulator -= whole;
            // The limit is the smaller of the percentage limit and max_particles.
            const unsigned limit = spawn_limit < config.max_particles ? spawn_limit : config.max_particles;
            // More than the limit can never be spawned at once; the cap keeps
            // a huge rate from overflowing the count.
            int64_t n = whole >= float(limit) ? int64_t(limit) : int64_t(whole);
            // With limit 100, 98 live and 5 due, the excess is 3. With ReplaceWhenFull, 3 random
            // draws end particles (the same one may be hit twice) and 2 are spawned. These
            // particles are removed in the next frame's ageing.
            const int64_t excess = n + int64_t(live_count) - int64_t(limit);
            if (excess > 0) {
                if (config.Has(ParticleFlag_ReplaceWhenFull) && live_count > 0)
                    for (int64_t k = 0; k < excess; ++k)
                        particles[BuiltInRandomGenerator.Rand() % live_count].remaining_life = 0.0f;
                // When the live count already exceeds a lowered limit, n goes negative and nothing
                // spawns.
                n -= excess;
            }
            // New particles are appended at the end. Serials count up from 1 and drive the flicker
            // in Render.
            for (int64_t k = 0; k < n; ++k) {
                Particle& p = particles[live_count++];
                p.Spawn(config, owner->orientation, owner->position);
                serial_counter += 1;
                p.serial = serial_counter;
            }
        }
        // An emitter that is still spawning stays active even while it holds no particles.
        if (live_count == 0) return 0;
    }
    // Once spawning has stopped and the last particle has died, the emitter deactivates until
    // Restart, PlayAt or ActivateSpawn.
    if (!config.Has(ParticleFlag_Spawning) && live_count == 0) {
        config.flags &= ~ParticleFlag_Active;
        return 0;
    }
    // Covers the particles spawned this frame, and all of them when replacing, so newborns take a
    // full step in their birth frame.
    for (unsigned i = live_count; i-- > stepped;) StepParticle(particles[i], t, config);
    return live_count;
}

// The matrix is unused; blend_mode reports the mode this emitter set.
void ParticleEffect::Render(const Matrix4x4<float>&, int& blend_mode) {
    if (!config.Has(ParticleFlag_Active) || !particles || live_count == 0) return;
    InitParticleBatch();
    blend_mode = config.blend_mode;
    // Mode 0 is additive, 1 is alpha blending and 2 turns blending off; any other value leaves the
    // blend state as it was.
    switch (config.blend_mode) {
    case 0:
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_One);
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
        break;
    case 1:
        RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
        RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
        break;
    case 2:
        RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
        break;
    default:
        break;
    }
    BindParticleTexture(texture);

    frame_counter += 1;
    const unsigned mask = config.flicker;
    // Flicker acts as a mask on serial and frame counter: with 1, even serials draw on even frames
    // and odd serials on odd frames; with 3, each particle draws every fourth frame.
    const unsigned phase = frame_counter & mask;
    const unsigned queued = target_vertex_idx / 4;
    unsigned count = live_count;
    // Caps the quads at what the batch can still take: with 8000 queued and 500 live, only slots 0
    // to 191 are drawn.
    if (queued + count > kParticleBatchQuads - 1) count = queued < kParticleBatchQuads ? kParticleBatchQuads - queued : 0;

    const bool local = config.Has(ParticleFlag_LocalSpace);
    for (unsigned i = count; i-- > 0;) {
        const Particle& p = particles[i];
        if (mask != 0 && (p.serial & mask) != phase) continue;
        Vector3D<float> c = p.position;
        // Local-space particles follow the owner's current orientation and position at draw time.
        if (local) c = Rotate(owner->orientation, c) + owner->position;
        const float a = p.angle * kDegreesToRadians;
        // At angle 0, co is the size and si is 0, so the corners land at centre ± size, in the
        // same order as DrawParticle.
        const float co = std::cos(a) * p.size, si = std::sin(a) * p.size;
        ParticleVertex* v = target_vertex_array + target_vertex_idx;
        v[0].x = c.x + si - co;
        v[0].y = c.y + si + co;
        v[1].x = c.x - co - si;
        v[1].y = c.y + si - co;
        v[2].x = c.x + si + co;
        v[2].y = c.y + co - si;
        v[3].x = c.x + co - si;
        v[3].y = c.y - si - co;
        for (int k = 0; k < 4; ++k) {
            v[k].z = c.z;
            v[k].u = target_uv[k].x;
            v[k].v = target_uv[k].y;
        }
        const unsigned char r = ColorByte(p.color[0]), g = ColorByte(p.color[1]), b = ColorByte(p.color[2]),
                            al = ColorByte(p.color[3]);
        // Each of the quad's triangles, (b, b+1, b+2) and (b+2, b+1, b+3), ends on vertex 2 or 3,
        // the two vertices that take the colour.
        for (int k = 2; k < 4; ++k) {
            v[k].r = r;
            v[k].g = g;
            v[k].b = b;
            v[k].a = al;
        }
        target_vertex_idx += 4;
        target_index_count += 6;
    }
    // Each emitter flushes its own quads, so its blend mode and texture apply to them.
    FlushParticles();
}

void ParticleEffect::Restart(bool keep_particles) {
    if (!particles) return;
    // Without keep_particles every live particle is dropped and the serial and frame counters
    // restart. The delay and both run flags are reapplied either way.
    if (!keep_particles) {
        live_count = 0;
        serial_counter = 0;
        frame_counter = 0;
    }
    spawn_accumulator = 0.0f;
    timer = -config.delay;
    config.flags |= kParticleRunFlags;
}

void ParticleEffect::ActivateSpawn(bool on) {
    // Only spawning stops; live particles play out, and Update clears Active when the last one
    // dies.
    if (!on) {
        config.flags &= ~ParticleFlag_Spawning;
        return;
    }
    // Turning spawning on needs allocated slots; an emitter that failed to initialise stays
    // inactive.
    if (particles) config.flags |= kParticleRunFlags;
}

void ParticleEffect::PlayAt() {
    if (!particles) return;
    // With a full accumulator and the timer at one spawn interval (a rate of 50 gives 0.02), the
    // next Update spawns at least one particle with no delay. Live particles are kept.
    spawn_accumulator = 1.0f;
    serial_counter = 0;
    frame_counter = 0;
    timer = InverseOf(config.particles_per_second);
    config.flags |= kParticleRunFlags;
}

void ParticleEffect::MoveDif(const Vector3D<float>& d) {
    // Local-space particles already follow the owner at Render, so only world-space ones are
    // shifted.
    if (config.Has(ParticleFlag_LocalSpace) || !particles) return;
    for (unsigned i = 0; i < live_count; ++i) particles[i].position += d;
}

// A share of max_particles taken when called: 0.25 of 100 allows 25. Zero or less stops new
// spawns, and 1 or more removes the cap.
void ParticleEffect::SetPercentLimit(float p) {
    if (p <= 0.0f)
        spawn_limit = 0;
    else if (p >= 1.0f)
        spawn_limit = 0xFFFFFFFFu;
    else
        spawn_limit = unsigned(float(config.max_particles) * p);
}

}  // namespace KW
