// SPDX-License-Identifier: GPL-3.0-or-later
// The ghost of the best run: the landscape of a difficulty is the same in
// every game, so the player's best game on it can fly beside the bird.
//
// GhostTrack is where that game's bird was while it flew: the recorded
// game played again headless in rules of its own (never the player's, so
// the ghost cuts no holes, collects nothing and changes no result), sampled
// after every frame it flew. Time on the track is flight time, the seconds
// the bird has flown alive (PlayerData::play_time), so waiting for the first
// tap or a pause does not put the ghost ahead of the player.
//
// GhostRuns keeps the best finished game of each difficulty as a replay
// file in the storage directory ("ghost_easy.replay", "ghost_normal.replay",
// "ghost_hard.replay"; mode 0600, replaced atomically through the game's
// save writer and only by a better game). A file is read and its track built
// on a thread of its own when a game on its difficulty begins; one that is
// damaged, of another version or does not play back to its result is
// skipped with one line on stderr, and the games go on without a ghost until
// a new best replaces it.
//
// GhostBird draws the bird of the track as a translucent copy.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "game/Landscape.h"
#include "game/Replay.h"

namespace KW {
class SaveWriter;
class VoxelModel;
}  // namespace KW

namespace Pipwhirl {

class FlightRules;

// The bird of a run at a moment of its flight.
struct GhostSample {
    float time = 0.0f;      // flight time (seconds flown alive)
    float distance = 0.0f;  // FlightRules::DistanceFlown, in terrain voxels
    float height = 0.0f;    // the bird's height in terrain voxels (0.25 y + camera height)
    float tilt = 0.0f;      // FlightRules::SmoothedSpeed, which tilts the bird
    float size = 1.0f;      // PlayerData::size
};

// Where a bird is, in the same terms as a sample, taken from running rules.
GhostSample SampleOf(const FlightRules& rules);

class GhostTrack {
public:
    // Seconds the ghost takes to fade where its run ended.
    static constexpr float kFadeSeconds = 0.75f;

    // Plays the recorded game headless with the assets and keeps where its
    // bird flew. False, with one line in `error` and no track, when the game
    // does not play back to its recorded result.
    bool Build(const LandscapeAssets& assets, const ReplayGame& game, std::string& error);

    bool Empty() const { return samples.empty(); }
    // The flight time at which the run ended.
    float EndTime() const { return samples.empty() ? 0.0f : samples.back().time; }
    const std::vector<GhostSample>& Samples() const { return samples; }

    // The ghost at flight time t, between the samples around it, and how
    // opaque it is (1 during the run, fading to 0 over kFadeSeconds after
    // its end, where it stays). False once it has faded.
    bool PoseAt(float t, GhostSample& pose, float& opacity) const;

private:
    std::vector<GhostSample> samples;
};

class GhostRuns {
public:
    // Files are written through the writer (null: at once, on the calling
    // thread). The storage directory is the program's (PathID_Storage).
    explicit GhostRuns(KW::SaveWriter* writer);
    ~GhostRuns();
    GhostRuns(const GhostRuns&) = delete;
    GhostRuns& operator=(const GhostRuns&) = delete;

    // The file name of a difficulty's best game (0-2).
    static const char* FileName(int difficulty);

    // A game on the difficulty begins: its ghost is read unless it is known.
    void Want(int difficulty);
    // A game ended (games the player left before game over are not runs):
    // kept, and its file written, when it beat the difficulty's best.
    // Returns whether it was kept.
    bool Offer(const ReplayGame& game);
    // Takes what the reading threads have finished (reporting a file that
    // was skipped); call once a frame.
    void Poll();
    // Waits for the difficulty's reading or building to finish.
    void Settle(int difficulty);

    // The ghost to fly on the difficulty, null while there is none (yet).
    const GhostTrack* Track(int difficulty) const;
    // The score of the kept best game (0 for none).
    uint32_t BestScore(int difficulty) const;

private:
    struct Outcome {
        bool have = false;  // a game was kept
        ReplayGame game;
        GhostTrack track;
        std::string error;  // why a file was skipped
    };
    struct Slot {
        bool known = false;  // read (or being read), or replaced by a game
        uint32_t best = 0;
        std::shared_ptr<const GhostTrack> track;
        std::future<Outcome> pending;
    };
    bool AssetsReady();
    void Take(int difficulty);
    void Start(int difficulty, std::function<Outcome()> work);

    KW::SaveWriter* writer;
    // The rules' own models, for the threads that play runs again.
    std::unique_ptr<LandscapeAssets> assets;
    bool assets_failed = false;
    Slot slots[3];
};

// The bird of a track drawn as a translucent copy: the front faces of its
// two wing frames, in the bird model's colours paled towards white.
class GhostBird {
public:
    static constexpr float kOpacity = 0.45f;

    // Made from the bird's wing frames (the same size); false when either
    // is missing.
    bool Build(const KW::VoxelModel* frame1, const KW::VoxelModel* frame2);
    bool Ready() const { return !faces[0].empty(); }
    // Draws the frame with the current model-view matrix placing the
    // model's (0, 0, 0) corner, at opacity times kOpacity, over everything
    // drawn so far and writing no depth.
    void Draw(int frame, float opacity) const;

private:
    struct Vertex {
        float x, y, z;
        uint8_t rgba[4];
    };
    std::vector<Vertex> faces[2];
    // The frame drawn last, at the opacity it was drawn with.
    mutable std::vector<Vertex> shown;
};

}  // namespace Pipwhirl
