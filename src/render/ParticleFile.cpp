// SPDX-License-Identifier: GPL-3.0-or-later
// Particle effects as a whole: reading effect files, the commands layouts
// send, and drawing every emitter.
//
// An effect file is an engine XML file (plain or protected, preprocessed)
// listing its emitters; every element carries its data in "value" and
// "value2". Element names are compared by hash, so exactly as written.
#include <cstdio>
#include <cstdlib>

#include "data/Files.h"
#include "data/Preprocess.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "render/Particle.h"
#include "render/RAL.h"

namespace KW {

// Reads particle effect XML text into a list of ParticleEffect emitters owned by
// ParticleEffect_Combi, then passes playback, movement, update and drawing commands on to each
// emitter. Load, LoadFromString and CreateFromData all go through ParseText. ParseText
// preprocesses the text, sets the emitter and particle budgets, and runs the parser. The parser's
// DoStartElement and DoEndElement callbacks send each element either to the open emitter or to the
// top-level settings. The parse state (current_emitter, skipping_emitter, nested_emitters and both
// budgets) is shared by these callbacks and reset at the start of each parse. Top-level scale and
// axis elements change only the emitters read before them, so their place in the file matters.
void InitParticleBatch();

namespace {

// atoi yields 0 for text that does not start with a number, so a bad value reads as 0.
int ReadInt(const StringPairs& a, const char* name) { return atoi(a.ValueByNameI(name).c_str()); }
float ReadReal(const StringPairs& a, const char* name) { return float(atof(a.ValueByNameI(name).c_str())); }

// Any component sscanf cannot read stays 0, so "1,2" gives (1, 2, 0).
Vector3D<float> ReadVector(const StringPairs& a, const char* name) {
    Vector3D<float> v{0.0f, 0.0f, 0.0f};
    sscanf(a.ValueByNameI(name).c_str(), "%f,%f,%f", &v.x, &v.y, &v.z);
    return v;
}

ParticleColor ReadColor(const StringPairs& a, const char* name) {
    ParticleColor c;
    c.SetFromHTML(a.ValueByNameI(name).c_str());
    return c;
}

// Every file may make kMinEmitters emitters, a larger one one emitter for
// each kSourceBytesPerEmitter bytes of its source (after includes), up to
// kMaxEmittersPerEffect: an emitter written out takes about 40 bytes, so only
// runaway macros reach these.
constexpr uint32_t kMinEmitters = 16;
constexpr uint32_t kSourceBytesPerEmitter = 32;

// Example: a 100-byte source gives 3, which is raised to 16. A 3200-byte source gives 100, which
// is then capped at kMaxEmittersPerEffect if that is lower.
uint32_t EmitterBudget(unsigned source) {
    const uint32_t relative = source / kSourceBytesPerEmitter;
    return relative < kMinEmitters ? kMinEmitters : relative > kMaxEmittersPerEffect ? kMaxEmittersPerEffect : relative;
}

// "value" fills index 0 and "value2" fills index 1, each parsed the same way as a single value of
// that type.
void ReadRange(const StringPairs& a, float range[2]) {
    range[0] = ReadReal(a, "value");
    range[1] = ReadReal(a, "value2");
}

void ReadRange(const StringPairs& a, Vector3D<float> range[2]) {
    range[0] = ReadVector(a, "value");
    range[1] = ReadVector(a, "value2");
}

void ReadRange(const StringPairs& a, ParticleColor range[2]) {
    range[0] = ReadColor(a, "value");
    range[1] = ReadColor(a, "value2");
}

}  // namespace

ParticleEffect_Combi::ParticleEffect_Combi(unsigned id) : resource_id(id) { InitParticleBatch(); }

// The effect is loaded only when file is non-null, and the result of Load is not kept.
ParticleEffect_Combi::ParticleEffect_Combi(const char* file, unsigned id) : resource_id(id) {
    InitParticleBatch();
    if (file) Load(file);
}

ParticleEffect_Combi::~ParticleEffect_Combi() { emitters.Clear(); }

// ---------------------------------------------------------------------------
// Reading

bool ParticleEffect_Combi::DoStartElement(const TString& name, const StringPairs& attributes) {
    const uint32_t hash = GenerateHashFromString(name.c_str());
    if (hash == HashConst("particle_emitter")) {
        // An emitter inside an emitter is an element out of place: ignored,
        // with its end tag, so it cannot close the outer one.
        if (current_emitter || skipping_emitter) {
            nested_emitters += 1;
            return true;
        }
        // An emitter is created only while the emitter budget lasts. If the budget is spent or Add
        // fails, the whole element is skipped up to its end tag, and skipping_emitter hides
        // everything inside it.
        ParticleEffect* emitter = emitters_left > 0 ? new ParticleEffect(this) : nullptr;
        if (!emitter || !emitters.Add(emitter)) {
            delete emitter;
            skipping_emitter = true;
            return true;
        }
        // Only emitters that were actually added are charged to the budget.
        emitters_left -= 1;
        current_emitter = emitter;
        return true;
    }
    if (skipping_emitter) return true;
    if (current_emitter)
        ReadEmitterElement(hash, attributes);
    else
        ReadTopLevelElement(hash, attributes);
    return true;
}

// An emitter's particles are known once it closes: one that would take the
// effect past its particle budget is dropped. Counts no emitter can hold fail
// at initialisation instead and take nothing.
bool ParticleEffect_Combi::KeepCurrentEmitter() {
    // Example: with 1000 particles left, an emitter wanting 300 is kept and leaves 700. A later
    // emitter wanting 800 is removed. Counts above kMaxParticlesPerEmitter are kept without
    // charging the budget.
    const uint32_t wanted = current_emitter->config.max_particles;
    if (wanted > kMaxParticlesPerEmitter) return true;
    if (wanted > particles_left) {
        // The open emitter is always the last one added, because nested emitter elements never add
        // one, so removing the last index removes it.
        emitters.Remove(emitters.Count() - 1);
        current_emitter = nullptr;
        return false;
    }
    particles_left -= wanted;
    return true;
}

bool ParticleEffect_Combi::DoEndElement(const TString& name) {
    if (GenerateHashFromString(name.c_str()) != HashConst("particle_emitter")) return true;
    if (nested_emitters > 0) {
        nested_emitters -= 1;
        return true;
    }
    if (skipping_emitter) {
        skipping_emitter = false;
        return true;
    }
    // The top-level offset is applied when the emitter closes, so a top-level emitter_position
    // only moves emitters that end after it. Dropped emitters are not moved.
    if (current_emitter && KeepCurrentEmitter()) current_emitter->config.emitter_position += file_offset;
    current_emitter = nullptr;
    return true;
}

void ParticleEffect_Combi::ReadTopLevelElement(uint32_t hash, const StringPairs& a) {
    switch (hash) {
    case HashConst("anim_speed"):
        // Speeds are written as percentages: 100 becomes 1.0. Update multiplies each dt by this
        // value.
        anim_speed = ReadReal(a, "value") * 0.01f;
        break;
    case HashConst("emitter_position"):
        file_offset = ReadVector(a, "value");
        break;
    case HashConst("scale_all"): {
        const float f = ReadReal(a, "value");
        // Only emitters read so far are scaled.
        for (ParticleEffect* e : emitters) e->config.Scale(f);
        break;
    }
    case HashConst("scale_axis"): {
        // Axes other than x, y and z (0..2) name nothing: ignored.
        const int axis = ReadInt(a, "value");
        const float f = ReadReal(a, "value2");
        if (axis < 0 || axis > 2) break;
        for (ParticleEffect* e : emitters) e->config.ScaleAxis(unsigned(axis), f);
        break;
    }
    case HashConst("swap_axis"): {
        // Both axes must be 0..2, or the element is ignored. Equal axes are still passed to
        // SwapAxis.
        const int axis_a = ReadInt(a, "value"), axis_b = ReadInt(a, "value2");
        if (axis_a < 0 || axis_a > 2 || axis_b < 0 || axis_b > 2) break;
        for (ParticleEffect* e : emitters) e->config.SwapAxis(unsigned(axis_a), unsigned(axis_b));
        break;
    }
    default:
        break;
    }
}

void ParticleEffect_Combi::ReadEmitterElement(uint32_t hash, const StringPairs& a) {
    ParticleConfiguration& c = current_emitter->config;
    switch (hash) {
    case HashConst("max_particles"):
        // Negative counts wrap to huge ones, which Initialize refuses.
        c.max_particles = uint32_t(ReadInt(a, "value"));
        break;
    case HashConst("priority"):
        c.priority = ReadInt(a, "value");
        break;
    case HashConst("anim_speed"):
        c.anim_speed = ReadReal(a, "value") * 0.01f;
        break;
    // These flag elements only set their bit. Any attributes are ignored, and no element clears
    // the bit.
    case HashConst("keep_order"):
        c.flags |= ParticleFlag_KeepOrder;
        break;
    case HashConst("replace_when_full"):
        c.flags |= ParticleFlag_ReplaceWhenFull;
        break;
    case HashConst("local_space"):
        c.flags |= ParticleFlag_LocalSpace;
        break;
    case HashConst("emitter_particles_per_second"):
        // The rate is read as an integer, so "2.5" gives 2.0, because atoi stops at the '.'.
        c.particles_per_second = float(ReadInt(a, "value"));
        break;
    case HashConst("emitter_delay"):
        c.delay = ReadReal(a, "value");
        break;
    case HashConst("emitter_life_time"):
        c.emitter_life_time = ReadReal(a, "value");
        break;
    case HashConst("emitter_type"):
        c.emitter_type = ReadInt(a, "value");
        break;
    case HashConst("emitter_position"):
        c.emitter_position = ReadVector(a, "value");
        break;
    case HashConst("emitter_size"):
        c.emitter_size = ReadVector(a, "value");
        break;
    case HashConst("emitter_direction"):
        c.emitter_direction = ReadVector(a, "value");
        break;
    case HashConst("life_time"):
        ReadRange(a, c.life);
        break;
    case HashConst("fade_in_duration"):
        c.fade_in_duration = ReadReal(a, "value");
        break;
    case HashConst("fade_out_duration"):
        c.fade_out_duration = ReadReal(a, "value");
        break;
    case HashConst("start_size"):
        ReadRange(a, c.start_size);
        break;
    case HashConst("end_size"):
        ReadRange(a, c.end_size);
        break;
    case HashConst("initial_angle"):
        ReadRange(a, c.initial_angle);
        break;
    case HashConst("start_direction"):
        ReadRange(a, c.start_direction);
        break;
    case HashConst("end_direction"):
        ReadRange(a, c.end_direction);
        break;
    case HashConst("start_acceleration"):
        ReadRange(a, c.start_acceleration);
        break;
    case HashConst("end_acceleration"):
        ReadRange(a, c.end_acceleration);
        break;
    case HashConst("start_speed"):
        ReadRange(a, c.start_speed);
        break;
    case HashConst("end_speed"):
        ReadRange(a, c.end_speed);
        break;
    case HashConst("start_rotation"):
        ReadRange(a, c.start_rotation);
        break;
    case HashConst("end_rotation"):
        ReadRange(a, c.end_rotation);
        break;
    case HashConst("blend_mode"):
        c.blend_mode = ReadInt(a, "value");
        break;
    case HashConst("texture_file"):
        // The texture name is stored as written; it is not opened here.
        c.texture_name = a.ValueByNameI("value");
        break;
    case HashConst("start_color"):
        ReadRange(a, c.start_color);
        break;
    case HashConst("end_color"):
        ReadRange(a, c.end_color);
        break;
    case HashConst("tex_aspect_ratio"):
        c.tex_aspect_ratio = ReadReal(a, "value");
        break;
    case HashConst("flicker"):
        // As with max_particles, a negative number wraps to a large unsigned value.
        c.flicker = uint32_t(ReadInt(a, "value"));
        break;
    default:
        break;
    }
}

bool ParticleEffect_Combi::ParseText(TString& text) {
    // Parse state is reset, but emitters from an earlier parse stay in the list. The budgets
    // restart for this text only.
    current_emitter = nullptr;
    nested_emitters = 0;
    skipping_emitter = false;
    // The budget comes from the source length that PreprocessString returns.
    const unsigned source = PreprocessString(text, max_text_length);
    emitters_left = EmitterBudget(source);
    particles_left = kMaxParticlesPerEffect;
    // The result reports only the parse. Emitters read before a failure stay in the list.
    const bool result = Parse(text.c_str());
    Free();
    // A text that ends inside an emitter keeps it, within the budget.
    if (current_emitter) KeepCurrentEmitter();
    current_emitter = nullptr;
    return result;
}

bool ParticleEffect_Combi::LoadFromString(const TString& text) {
    // ParseText rewrites the text while preprocessing, so a const input needs a copy.
    TString copy(text);
    return ParseText(copy);
}

bool ParticleEffect_Combi::Load(const char* path) {
    if (!path) return false;
    TString text;
    // Empty files, unreadable files and files that fail to decrypt all return false before any
    // parsing.
    if (!LoadFile(path, text, PathID_AsIs, kPreprocessMaxLength) || text.Empty()) return false;
    if (!TextCrypt::DeCrypt(text)) return false;
    return ParseText(text);
}

bool ParticleEffect_Combi::CreateFromData(const FileData& file) {
    current_emitter = nullptr;
    bool result = false;
    TString text;
    // Data is rejected if it is null, empty or longer than kPreprocessMaxLength. The steps after
    // this run either way.
    if (file.data && file.size > 0 && file.size <= kPreprocessMaxLength && text.Assign(reinterpret_cast<const char*>(file.data), file.size) &&
        TextCrypt::DeCrypt(text))
        result = ParseText(text);
    // Position and orientation are reset and every listed emitter is initialized even when parsing
    // failed. The results of Initialize are ignored here.
    position = {0.0f, 0.0f, 0.0f};
    orientation = Matrix4x4<float>::Identity();
    for (ParticleEffect* e : emitters) e->Initialize();
    // Clearing ParticleFlag_Spawning leaves each emitter initialized but not spawning.
    for (ParticleEffect* e : emitters) e->config.flags &= ~ParticleFlag_Spawning;
    return result;
}

bool ParticleEffect_Combi::Initialize() {
    bool all = true;
    // Initialize is called before the && so every emitter is initialized even after one of them
    // fails. The return value is true only if every call succeeded.
    for (ParticleEffect* e : emitters) all = e->Initialize() && all;
    return all;
}

void ParticleEffect_Combi::UnInitialize() {
    for (ParticleEffect* e : emitters) e->UnInitialize();
}

// ---------------------------------------------------------------------------
// Commands

void ParticleEffect_Combi::Play() {
    // Each emitter's PlayAt is called with no argument. The effect's position is not passed here.
    for (ParticleEffect* e : emitters) e->PlayAt();
}

void ParticleEffect_Combi::PlayAt(const Vector3D<float>& at) {
    position = at;
    // Playing at a point resets any spawn direction set earlier.
    orientation = Matrix4x4<float>::Identity();
    Play();
}

void ParticleEffect_Combi::MoveTo(const Vector3D<float>& to) {
    // Emitters are moved by the difference, so moving from (1,0,0) to (3,0,0) shifts each emitter
    // by (2,0,0).
    const Vector3D<float> d = to - position;
    for (ParticleEffect* e : emitters) e->MoveDif(d);
    position = to;
}

void ParticleEffect_Combi::Restart(bool keep_particles) {
    for (ParticleEffect* e : emitters) e->Restart(keep_particles);
}

void ParticleEffect_Combi::ActivateSpawn(bool on) {
    for (ParticleEffect* e : emitters) e->ActivateSpawn(on);
}

void ParticleEffect_Combi::SetPercentLimit(float p) {
    for (ParticleEffect* e : emitters) e->SetPercentLimit(p);
}

// The matrix is only stored here. It is used when the effect is drawn.
void ParticleEffect_Combi::SetSpawnDirectionMatrix(const Matrix4x4<float>& m) { orientation = m; }

void ParticleEffect_Combi::Update(float dt) {
    // Example: anim_speed 0.5 with dt 0.02 advances each emitter by 0.01.
    for (ParticleEffect* e : emitters) e->Update(dt * anim_speed);
}

// ---------------------------------------------------------------------------
// Drawing

void ParticleEffect_Combi::Render() {
    // The effect's alpha is copied into particles_master_alpha before any emitter draws. The
    // render state that follows is set once for all emitters.
    particles_master_alpha = master_alpha;
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DisableRenderFlag(RAL::RenderFlag_Lighting);
    RAL::DepthMask(false);
    RAL::ShadeModel(RAL::Shade_Flat);
    // blend_mode starts at -1 and is passed by reference through each emitter's Render in turn, so
    // each emitter sees the mode left by the one before it.
    int blend_mode = -1;
    Render(orientation, blend_mode);
}

void ParticleEffect_Combi::Render(const Matrix4x4<float>& matrix, int& blend_mode) {
    for (ParticleEffect* e : emitters) {
        // Both counters go back to zero before each emitter, so every emitter starts its batch
        // empty.
        target_vertex_idx = 0;
        target_index_count = 0;
        e->Render(matrix, blend_mode);
    }
}

}  // namespace KW
