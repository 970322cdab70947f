// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Ghost.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>

#include "core/SaveWriter.h"
#include "data/Files.h"
#include "data/Paths.h"
#include "foundation/Log.h"
#include "game/FlightRules.h"
#include "game/PlayerData.h"
#include "render/RAL.h"
#include "voxel/VoxelModel.h"

namespace Pipwhirl {

namespace {

// Indexed by difficulty 0-2. FileName uses index 1 for any value outside that range, so an invalid
// difficulty names the middle file.
const char* const kFileNames[3] = {"ghost_easy.replay", "ghost_normal.replay", "ghost_hard.replay"};
const char* const kDifficultyNames[3] = {"Easy", "Normal", "Hard"};
// How far the ghost's colours are paled towards white.
constexpr float kPaling = 0.35f;

// This is the range check behind every public entry that takes a difficulty. Start and Take index
// the slots directly and rely on their callers having checked it.
bool ValidDifficulty(int d) { return d >= 0 && d < 3; }

}  // namespace

// Copies the running rules' state into the sample's terms, so the track and a live bird can be
// compared field for field.
GhostSample SampleOf(const FlightRules& rules) {
    GhostSample s;
    s.time = rules.Player().play_time;
    s.distance = rules.DistanceFlown();
    // Scales the bird's y by a quarter and adds the camera height, giving terrain voxels. For
    // example, BirdY 40 with camera height 3 gives a height of 13.
    s.height = 0.25f * rules.BirdY() + rules.CameraHeight();
    s.tilt = rules.SmoothedSpeed();
    s.size = rules.Player().size;
    return s;
}

// ---------------------------------------------------------------------------
// The track

bool GhostTrack::Build(const LandscapeAssets& assets, const ReplayGame& game, std::string& error) {
    // Cleared first so that any failure below leaves an empty track, which Track() then reports as
    // null, rather than the samples of an earlier run.
    samples.clear();
    // A PlayerData and rules of this call's own. Stepping them changes nothing in the live game.
    PlayerData player;
    FlightRules rules(player, assets);
    if (!rules.Ready()) {
        error = rules.error();
        return false;
    }
    // Uses the recorded difficulty, quality and seed, so NewGame lays out the same landscape the
    // recorded game flew through.
    rules.SetNextGame(game.difficulty, game.quality, game.seed);
    rules.NewGame();
    std::vector<GhostSample> flown;
    flown.reserve(game.frames.size() + 1);
    // The pose before any input. The vector is never empty, so flown.back() is valid on the first
    // frame.
    flown.push_back(SampleOf(rules));
    for (const FlightInput& in : game.frames) {
        // Once the rules report a game-over frame, any recorded frames after it are not stepped.
        if (rules.GameOverFrame() >= 0) break;
        rules.Step(in);
        // Frames in which the bird did not fly (waiting, paused, dead) add
        // no flight time and no sample; the frame it died in flew.
        if (player.play_time > flown.back().time) flown.push_back(SampleOf(rules));
    }
    // Compares the replayed outcome with the one recorded in the game. The message starts with "it
    // " because Want prefixes it with the file's path.
    const ReplayCheck check = CompareReplayGame(rules, game);
    if (!check.Agrees()) {
        error = "it " + check.Describe();
        return false;
    }
    // The samples replace the track only after the check has passed.
    samples = std::move(flown);
    return true;
}

// Written as !(t >= 0) so that a NaN time is rejected along with negative times.
bool GhostTrack::PoseAt(float t, GhostSample& pose, float& opacity) const {
    if (samples.empty() || !(t >= 0.0f)) return false;
    const float end = samples.back().time;
    // Past the end the ghost holds its last pose and fades linearly. With kFadeSeconds 0.75, t =
    // end + 0.3 gives opacity 0.6. From end + 0.75 on, opacity is at most 0 and the result is
    // false.
    if (t >= end) {
        opacity = 1.0f - (t - end) / kFadeSeconds;
        pose = samples.back();
        return opacity > 0.0f;
    }
    opacity = 1.0f;
    // Finds the first sample strictly later than t. Samples are pushed only when play_time grew,
    // so their times strictly increase and b.time - a.time below is never zero. Because t < end
    // here, later is never the end iterator.
    auto later = std::upper_bound(samples.begin(), samples.end(), t,
                                  [](float time, const GhostSample& s) { return time < s.time; });
    // t lies before the first sample's time, so the first pose is held unchanged.
    if (later == samples.begin()) {
        pose = samples.front();
        return true;
    }
    const GhostSample& a = *(later - 1);
    const GhostSample& b = *later;
    // This is the fraction of the way from a to b. For example, a.time 1.0, b.time 1.5 and t 1.2
    // give f 0.4, so distances 10 and 20 mix to 14.
    const float f = (t - a.time) / (b.time - a.time);
    auto mix = [f](float x, float y) { return x + (y - x) * f; };
    // The pose's time is t itself; only the other fields are interpolated.
    pose.time = t;
    pose.distance = mix(a.distance, b.distance);
    pose.height = mix(a.height, b.height);
    pose.tilt = mix(a.tilt, b.tilt);
    pose.size = mix(a.size, b.size);
    return true;
}

// ---------------------------------------------------------------------------
// The best runs

GhostRuns::GhostRuns(KW::SaveWriter* save_writer) : writer(save_writer) {}

// The threads use a raw pointer to `assets`, which the member destructors free after this body.
// Waiting on every valid future here keeps that pointer alive while they run.
GhostRuns::~GhostRuns() {
    // The threads read the assets: they end first.
    for (Slot& slot : slots)
        if (slot.pending.valid()) slot.pending.wait();
}

const char* GhostRuns::FileName(int difficulty) {
    return ValidDifficulty(difficulty) ? kFileNames[difficulty] : kFileNames[1];
}

// Loads the assets lazily, once. A failure is logged once and remembered in assets_failed, so it
// is never retried; every later Want then returns without reading a file.
bool GhostRuns::AssetsReady() {
    if (assets) return true;
    if (assets_failed) return false;
    std::unique_ptr<LandscapeAssets> loaded(new LandscapeAssets());
    std::string why;
    // A null data directory leaves the path prefixes and the resource registry as they are.
    if (!loaded->Load(nullptr, why)) {
        assets_failed = true;
        KW::LogWarning("no ghost of the best run: %s", why.c_str());
        return false;
    }
    assets = std::move(loaded);
    return true;
}

// Assigning over a std::async future that has not finished blocks until its task ends. Want and
// Offer start new work only when the slot's earlier future has been taken or never existed.
void GhostRuns::Start(int difficulty, std::function<Outcome()> work) {
    slots[difficulty].pending = std::async(std::launch::async, std::move(work));
}

void GhostRuns::Want(int difficulty) {
    if (!ValidDifficulty(difficulty)) return;
    Slot& slot = slots[difficulty];
    // `known` is set only once the assets exist, so a difficulty is read at most once per
    // GhostRuns.
    if (slot.known || !AssetsReady()) return;
    slot.known = true;
    // The path is built on the calling thread. The task captures copies of the path and
    // difficulty, plus the raw asset pointer that the destructor keeps valid by waiting.
    const std::string path = KW::PathBuilder::Access().BuildCPath(FileName(difficulty), KW::PathID_Storage).c_str();
    const LandscapeAssets* shared = assets.get();
    Start(difficulty, [path, difficulty, shared]() {
        Outcome out;
        struct stat st;
        // Only a missing file means there is no best run yet: `have` stays false and there is no
        // error, so Take does nothing. Any other stat failure falls through to LoadReplay, which
        // reports it.
        if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return out;  // no best run yet
        std::vector<ReplayGame> games;
        std::string why;
        if (!LoadReplay(path.c_str(), games, why)) {
            out.error = why;
            return out;
        }
        // The file must hold exactly one game, recorded on this difficulty, that reached game over
        // (game_over >= 0).
        if (games.size() != 1 || games[0].difficulty != difficulty || games[0].result.game_over < 0) {
            out.error = path + " holds no finished game on " + kDifficultyNames[difficulty];
            return out;
        }
        if (!out.track.Build(*shared, games[0], why)) {
            out.error = path + ": " + why;
            return out;
        }
        out.have = true;
        out.game = std::move(games[0]);
        return out;
    });
}

// get() consumes the future, so `pending` is no longer valid and Poll will not take it twice.
// Neither an error nor an absent run changes best or track.
void GhostRuns::Take(int difficulty) {
    Slot& slot = slots[difficulty];
    Outcome out = slot.pending.get();
    if (!out.error.empty()) {
        KW::LogWarning("%s; no ghost on %s until a better game replaces it", out.error.c_str(),
                       kDifficultyNames[difficulty]);
        return;
    }
    if (!out.have) return;
    // A run read from the file sets the best to beat; one built after a
    // better game was kept only brings its track.
    if (out.game.result.score >= slot.best) {
        // Because the test uses >=, the track that Offer builds for a score it has already made
        // the best still installs (for example, 120 >= 120). A file read finishing with a lower
        // score than a game kept since then is dropped.
        slot.best = out.game.result.score;
        slot.track = std::make_shared<const GhostTrack>(std::move(out.track));
    }
}

// wait_for with zero seconds only tests readiness, so polling never blocks a frame.
void GhostRuns::Poll() {
    for (int d = 0; d < 3; ++d) {
        Slot& slot = slots[d];
        if (slot.pending.valid() && slot.pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            Take(d);
    }
}

// This blocks the caller, because Take's get() waits for the task to finish.
void GhostRuns::Settle(int difficulty) {
    if (ValidDifficulty(difficulty) && slots[difficulty].pending.valid()) Take(difficulty);
}

bool GhostRuns::Offer(const ReplayGame& game) {
    const int difficulty = game.difficulty;
    // Games that never reached game over, and games with no frames, are never kept or written.
    if (!ValidDifficulty(difficulty) || game.result.game_over < 0 || game.frames.empty()) return false;
    // The stored best must be known before it can be beaten.
    Want(difficulty);
    // Makes the read that Want may have started finish, so slot.best holds the file's score before
    // the comparison. The caller waits while the file is read and its track is built.
    Settle(difficulty);
    Slot& slot = slots[difficulty];
    // A tie keeps the stored run.
    if (game.result.score <= slot.best) return false;
    // Set so that a later Want does not read the file back over the best just taken.
    slot.known = true;
    slot.best = game.result.score;
    // The ghost of the old best flies until the new one's track is built.
    const std::string path = KW::PathBuilder::Access().BuildCPath(FileName(difficulty), KW::PathID_Storage).c_str();
    // The game is captured by value, so the lambda carries its own copy of the replay to encode
    // whenever it runs.
    auto write = [path, game](KW::TString& error) {
        const std::string bytes = EncodeReplay({game});
        if (KW::SaveFile(path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()),
                         KW::PathID_AsIs, KW::SaveFile_Private))
            return true;
        error = KW::LastFileError();
        return false;
    };
    // Without a writer the file is written now, on this thread. A failure is only logged, and
    // Offer still returns true because the best score has already been taken.
    if (writer) {
        writer->Submit(FileName(difficulty), write);
    } else {
        KW::TString error;
        if (!write(error)) KW::LogError("cannot save the best run %s: %s", path.c_str(), error.c_str());
    }
    // Without loaded assets the new best is recorded and written, but no track is built for it, so
    // the slot keeps whatever track it had.
    if (assets) {
        const LandscapeAssets* shared = assets.get();
        // Rebuilt from the game itself rather than from the file. Take installs the result because
        // the score equals the best set above.
        Start(difficulty, [shared, game]() {
            Outcome out;
            std::string why;
            if (out.track.Build(*shared, game, why)) {
                out.have = true;
                out.game = game;
            } else {
                out.error = "the best run does not play back: " + why;
            }
            return out;
        });
    }
    return true;
}

// An empty track also gives null, so callers need to test only for null.
const GhostTrack* GhostRuns::Track(int difficulty) const {
    if (!ValidDifficulty(difficulty)) return nullptr;
    const GhostTrack* track = slots[difficulty].track.get();
    return track && !track->Empty() ? track : nullptr;
}

uint32_t GhostRuns::BestScore(int difficulty) const {
    // Out-of-range difficulties report 0, the same value as having no best run.
    return ValidDifficulty(difficulty) ? slots[difficulty].best : 0;
}

// ---------------------------------------------------------------------------
// Drawing

bool GhostBird::Build(const KW::VoxelModel* frame1, const KW::VoxelModel* frame2) {
    // Both wing frames are processed the same way, into faces[0] and faces[1].
    const KW::VoxelModel* frames[2] = {frame1, frame2};
    for (int f = 0; f < 2; ++f) {
        faces[f].clear();
        const KW::VoxelModel* model = frames[f];
        // Clearing faces[0] on any failure makes Ready() false, so Draw never shows half a bird.
        if (!model || model->Count() == 0) {
            faces[0].clear();
            return false;
        }
        const KW::Vector3D<unsigned>& size = model->GetSize();
        // Each (x, y) column is scanned from the highest z down. The first voxel with an
        // identifier gives one quad on its face at z + 1; the voxels behind it add nothing.
        for (unsigned y = 0; y < size.y; ++y)
            for (unsigned x = 0; x < size.x; ++x) {
                // The front face of the column's nearest voxel.
                for (unsigned z = size.z; z-- > 0;) {
                    const uint32_t v = model->Get({x, y, z});
                    if (!KW::VoxelIdOf(v)) continue;
                    // Bytes 0, 1 and 2 of the voxel value give the three colour channels.
                    uint8_t rgb[3] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
                    // Each channel moves towards 255 by kPaling. For example, 100 becomes 100 +
                    // 155 × 0.35 = 154.25, stored as 154.
                    for (uint8_t& c : rgb) c = uint8_t(float(c) + (255.0f - float(c)) * kPaling);
                    const float fx = float(x), fy = float(y), fz = float(z + 1);
                    // Two triangles cover the unit square: (0,0)(1,0)(1,1) and (0,0)(1,1)(0,1).
                    const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
                    for (const float* c : corners)
                        faces[f].push_back({fx + c[0], fy + c[1], fz, {rgb[0], rgb[1], rgb[2], 255}});
                    break;
                }
            }
    }
    // A model whose voxels all lack an identifier yields no faces, and that also fails the build.
    if (faces[0].empty() || faces[1].empty()) {
        faces[0].clear();
        return false;
    }
    return true;
}

void GhostBird::Draw(int frame, float opacity) const {
    using KW::RAL;
    if (!Ready() || !(opacity > 0.0f)) return;
    // `frame & 1` picks a wing frame from any counter: even values draw the first frame, odd
    // values the second.
    const std::vector<Vertex>& source = faces[frame & 1];
    // Opacity is clamped to 1, then scaled by kOpacity and 255, and 0.5 is added to round. At full
    // opacity this gives 115.25, stored as 115.
    const float alpha = std::min(1.0f, opacity) * kOpacity * 255.0f + 0.5f;
    // The copy gives the pointers below a buffer with the new alpha, while faces keeps alpha 255.
    shown = source;
    for (Vertex& v : shown) v.rgba[3] = uint8_t(alpha);

    RAL::DisableRenderFlag(RAL::RenderFlag_Texture2D);
    RAL::DisableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::DisableRenderFlag(RAL::RenderFlag_CullFace);
    RAL::DepthMask(false);
    RAL::EnableRenderFlag(RAL::RenderFlag_Blend);
    RAL::BlendFunc(RAL::BlendFactor_SrcAlpha, RAL::BlendFactor_OneMinusSrcAlpha);
    RAL::EnableArray(RAL::VertexArray_Color);
    RAL::DisableArray(RAL::VertexArray_Normal);
    RAL::DisableArray(RAL::VertexArray_TexCoord);
    // Position and colour are interleaved with stride sizeof(Vertex). `shown` is non-empty here
    // because Ready() was checked.
    RAL::VertexPointer(3, RAL::Attrib_Float, sizeof(Vertex), &shown[0].x);
    RAL::ColorPointer(4, RAL::Attrib_UnsignedByte, sizeof(Vertex), shown[0].rgba);
    RAL::DrawArrays(RAL::VertexMode_Triangles, 0, unsigned(shown.size()));
    // Afterwards depth test, depth writes and texturing are switched on and blending off, whatever
    // the state was before the call.
    RAL::DisableArray(RAL::VertexArray_Color);
    RAL::DisableRenderFlag(RAL::RenderFlag_Blend);
    RAL::DepthMask(true);
    RAL::EnableRenderFlag(RAL::RenderFlag_DepthTest);
    RAL::EnableRenderFlag(RAL::RenderFlag_Texture2D);
}

}  // namespace Pipwhirl
