// SPDX-License-Identifier: GPL-3.0-or-later
// Particle effects: KW::ParticleEffect_Combi is a set of emitters
// (KW::ParticleEffect), each spawning, moving, recolouring, fading and
// drawing textured quads (KW::Particle) by one parameter record
// (KW::ParticleConfiguration). Effects come from small XML files, plain or
// protected, and reach the screen through layouts.
//
// Particles are plain records in one array per emitter, allocated once when
// the emitter is initialised; nothing is allocated per frame. All emitters
// of all effects draw through one static batch of 8192 quads, handed to the
// render layer with one indexed call per emitter. Colours go only into the
// two vertices that flat shading reads.
//
// Time is in seconds, angles in degrees, rotation speeds in degrees per
// second; positions, sizes and speeds are in the units of the drawing layout.
#pragma once

#include <cstdint>

#include "data/SimpleXML.h"
#include "foundation/Array.h"
#include "foundation/Matrix4x4.h"
#include "foundation/RefCounting.h"
#include "foundation/TString.h"
#include "foundation/Vector.h"

namespace KW {

class FileData;
class Texture2D;
class ParticleEffect_Combi;

// Bits of ParticleConfiguration::flags.
enum ParticleFlag : uint32_t {
    // From the file.
    ParticleFlag_KeepOrder = 1u << 0,
    ParticleFlag_ReplaceWhenFull = 1u << 1,
    ParticleFlag_LocalSpace = 1u << 2,
    // Run state.
    ParticleFlag_Active = 1u << 3,
    ParticleFlag_Spawning = 1u << 4,
    // Set by Optimize: the range draws a value per particle.
    ParticleFlag_RandomStartColor = 1u << 5,
    ParticleFlag_RandomEndColor = 1u << 6,
    ParticleFlag_RandomStartAcceleration = 1u << 7,
    ParticleFlag_RandomEndAcceleration = 1u << 8,
    ParticleFlag_RandomStartDirection = 1u << 9,
    ParticleFlag_RandomEndDirection = 1u << 10,
    ParticleFlag_RandomStartSize = 1u << 11,
    ParticleFlag_RandomEndSize = 1u << 12,
    ParticleFlag_RandomStartRotation = 1u << 13,
    ParticleFlag_RandomEndRotation = 1u << 14,
    ParticleFlag_RandomInitialAngle = 1u << 15,
    ParticleFlag_RandomLife = 1u << 16,
    // Set by Optimize: the quantity moves over the particle's life.
    ParticleFlag_ColorChanges = 1u << 17,
    ParticleFlag_AccelerationChanges = 1u << 18,
    ParticleFlag_DirectionChanges = 1u << 19,
    ParticleFlag_SizeChanges = 1u << 20,
    ParticleFlag_RotationChanges = 1u << 21,
    ParticleFlag_HasAcceleration = 1u << 22,
    ParticleFlag_Rotates = 1u << 23,
    ParticleFlag_FadeIn = 1u << 24,
    ParticleFlag_FadeOut = 1u << 25,
    // The speeds have been folded into the directions and the flicker into
    // the alphas: a second Optimize must not apply them again.
    ParticleFlag_Optimized = 1u << 26,
};

constexpr uint32_t kParticleFileFlags = ParticleFlag_KeepOrder | ParticleFlag_ReplaceWhenFull | ParticleFlag_LocalSpace;
constexpr uint32_t kParticleRunFlags = ParticleFlag_Active | ParticleFlag_Spawning;

// The most particles one emitter may hold; larger (or negative) counts in a
// file fail the emitter instead of asking for gigabytes.
constexpr uint32_t kMaxParticlesPerEmitter = 65536;
// What one effect file may make: this many emitters at most (a small file
// fewer, see ParticleFile.cpp), whose particles together fit in one
// emitter's maximum.
constexpr uint32_t kMaxEmittersPerEffect = 64;
constexpr uint32_t kMaxParticlesPerEffect = kMaxParticlesPerEmitter;
// The shared batch.
constexpr unsigned kParticleBatchQuads = 8192;

typedef Vector4D<unsigned char> ParticleColor;  // red, green, blue, alpha

struct ParticleConfiguration {
    uint32_t max_particles = 100;
    int32_t priority = 0;
    float anim_speed = 1.0f;
    uint32_t flags = 0;
    float particles_per_second = 100.0f;
    float delay = 0.0f;
    float emitter_life_time = 0.0f;  // 0.01 or less: spawns for ever
    int32_t emitter_type = 1;        // 0 box, 1 ellipsoid surface, other: point
    Vector3D<float> emitter_position{0.0f, 0.0f, 0.0f};
    Vector3D<float> emitter_size{0.0f, 0.0f, 0.0f};
    Vector3D<float> emitter_direction{0.0f, 1.0f, 0.0f};
    float life[2] = {1.0f, 1.0f};
    float fade_in_duration = 0.05f;
    float fade_out_duration = 0.0f;
    float start_size[2] = {1.0f, 1.0f};  // half the quad's edge
    float end_size[2] = {1.0f, 1.0f};
    float initial_angle[2] = {0.0f, 360.0f};
    Vector3D<float> start_direction[2] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    Vector3D<float> end_direction[2] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    Vector3D<float> start_acceleration[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    Vector3D<float> end_acceleration[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    float start_speed[2] = {1.0f, 1.0f};
    float end_speed[2] = {1.0f, 1.0f};
    float start_rotation[2] = {0.0f, 0.0f};
    float end_rotation[2] = {0.0f, 0.0f};
    int32_t blend_mode = 0;  // 0 additive, 1 alpha blending, 2 none
    TString texture_name;
    ParticleColor start_color[2] = {{255, 255, 255, 255}, {255, 255, 255, 255}};
    ParticleColor end_color[2] = {{255, 255, 255, 0}, {255, 255, 255, 0}};
    float tex_aspect_ratio = 1.0f;
    uint32_t flicker = 0;
    float inverse_fade_in = 0.0f;
    float inverse_fade_out = 0.0f;

    // Turns the configuration into flags once (and folds the speeds into
    // the directions, the flicker into the alphas).
    void Optimize();
    void Scale(float factor);
    // Axes other than 0, 1 and 2 are ignored.
    void ScaleAxis(unsigned axis, float factor);
    void SwapAxis(unsigned axis_a, unsigned axis_b);

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
};

struct Particle {
    Vector3D<float> position;
    float color[4];  // 0..1
    Vector3D<float> direction;  // velocity
    Vector3D<float> acceleration_velocity;
    float size;
    float angle;
    float remaining_life;
    float life;
    float inverse_life;
    float start_color[4];
    float end_color[4];
    Vector3D<float> start_direction;
    Vector3D<float> end_direction;
    Vector3D<float> start_acceleration;
    Vector3D<float> end_acceleration;
    float start_size;
    float end_size;
    float start_rotation;
    float end_rotation;
    uint32_t serial;

    // The configuration's fixed values, written once per slot.
    void SetStaticValues(const ParticleConfiguration& config);
    // Births the particle: its position in the spawn volume, the drawn
    // values of the random ranges, then (outside local space) rotated by
    // orientation and moved to position.
    void Spawn(const ParticleConfiguration& config, const Matrix4x4<float>& orientation,
               const Vector3D<float>& position);
    void Update(float dt, const ParticleConfiguration& config);
};

// One vertex of the shared batch (24 bytes).
struct ParticleVertex {
    float x, y, z;
    unsigned char r, g, b, a;
    float u, v;
};

// The shared quad batch, sized once for all effects.
extern ParticleVertex target_vertex_array[kParticleBatchQuads * 4];
extern unsigned short target_index_array[kParticleBatchQuads * 6];
extern unsigned target_vertex_idx;
extern unsigned target_index_count;
extern const Vector2D<float> target_uv[4];
extern float particles_master_alpha;

// Draws and empties the batch (a negative master alpha only empties it).
void FlushParticles();
// Queues one unrotated quad (corners at centre ± size in x and y) in the
// colour given (0..1 channels); a full batch is drawn first.
void DrawParticle(const Vector3D<float>& centre, float size, const Vector4D<float>& colour);

class ParticleEffect {
public:
    explicit ParticleEffect(ParticleEffect_Combi* owner);
    ~ParticleEffect();
    ParticleEffect(const ParticleEffect&) = delete;
    ParticleEffect& operator=(const ParticleEffect&) = delete;

    // Optimises the configuration, allocates the particles and finds the
    // texture. False (the emitter stays inactive) when max particles is out
    // of range, memory is short or the texture does not exist.
    bool Initialize();
    void UnInitialize();
    // Returns the live count.
    unsigned Update(float dt);
    void Render(const Matrix4x4<float>& matrix, int& blend_mode);
    void Restart(bool keep_particles);
    void ActivateSpawn(bool on);
    // The per-emitter part of ParticleEffect_Combi::Play.
    void PlayAt();
    void MoveDif(const Vector3D<float>& d);
    void SetPercentLimit(float p);

    bool IsInitialized() const { return particles != nullptr; }
    bool IsActive() const { return config.Has(ParticleFlag_Active); }
    bool IsSpawning() const { return config.Has(ParticleFlag_Spawning); }
    unsigned LiveCount() const { return live_count; }
    const Particle& GetParticle(unsigned i) const { return particles[i]; }
    Texture2D* GetTexture() const { return texture; }

    Particle* particles = nullptr;
    unsigned live_count = 0;
    float spawn_accumulator = 0.0f;
    float timer = 0.0f;
    unsigned serial_counter = 0;
    unsigned frame_counter = 0;
    Texture2D* texture = nullptr;
    ParticleEffect_Combi* owner;
    unsigned spawn_limit = 0xFFFFFFFFu;
    ParticleConfiguration config;

private:
    void ReleaseTexture();
    void RemoveParticle(unsigned index);
};

class ParticleEffect_Combi : public SimpleXML, public RefCounting {
public:
    explicit ParticleEffect_Combi(unsigned id);
    // Loads the file (without initialising) when file is not null.
    ParticleEffect_Combi(const char* file, unsigned id);
    ~ParticleEffect_Combi() override;

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;
    bool DoEndElement(const TString& name) override;

    // Loads and initialises; a fresh effect spawns nothing until Play,
    // Restart or ActivateSpawn(true). False when the text is damaged.
    bool CreateFromData(const FileData& file);
    bool Load(const char* path);
    bool LoadFromString(const TString& text);
    // The AND of the emitters' results; spawning stays on.
    bool Initialize();
    void UnInitialize();

    void Play();
    void PlayAt(const Vector3D<float>& at);
    void MoveTo(const Vector3D<float>& to);
    void Restart(bool keep_particles);
    void ActivateSpawn(bool on);
    void SetPercentLimit(float p);
    void SetSpawnDirectionMatrix(const Matrix4x4<float>& m);
    void Update(float dt);
    void Render();
    void Render(const Matrix4x4<float>& matrix, int& blend_mode);

    unsigned EmitterCount() const { return emitters.Count(); }
    ParticleEffect* GetEmitter(unsigned i) { return i < emitters.Count() ? emitters[i] : nullptr; }
    unsigned GetId() const { return resource_id; }
    // Caps the text the preprocessor may make of a file (0, the default: the
    // product's cap), for harnesses that feed thousands of inputs a second.
    void SetMaxTextLength(unsigned length) { max_text_length = length; }

    OwnedArray<ParticleEffect> emitters;
    float anim_speed = 1.0f;
    ParticleEffect* current_emitter = nullptr;
    Vector3D<float> position{0.0f, 0.0f, 0.0f};
    Matrix4x4<float> orientation = Matrix4x4<float>::Identity();
    Vector3D<float> file_offset{0.0f, 0.0f, 0.0f};
    unsigned resource_id;
    float master_alpha = 1.0f;

private:
    bool ParseText(TString& text);
    bool KeepCurrentEmitter();
    void ReadEmitterElement(uint32_t hash, const StringPairs& attributes);
    void ReadTopLevelElement(uint32_t hash, const StringPairs& attributes);

    // particle_emitter elements opened inside an emitter (ignored).
    int nested_emitters = 0;
    // The emitter list could not grow: its elements are skipped.
    bool skipping_emitter = false;
    // What the file being read may still add (emitters, particle slots).
    uint32_t emitters_left = 0;
    uint32_t particles_left = 0;
    unsigned max_text_length = 0;
};

}  // namespace KW
