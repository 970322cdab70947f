// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/Replay.h"

#include <cstring>

#include "data/Files.h"
#include "foundation/TString.h"
#include "game/PlayerData.h"

namespace Pipwhirl {

namespace {

// Every replay starts with these eight bytes; ReadReplay rejects any data that does not, before
// reading anything else.
const char kMagic[8] = {'P', 'W', 'R', 'E', 'P', 'L', 'A', 'Y'};
// A recorded frame as EncodeReplay writes it: the 4-byte dt, then one byte of flags and one of
// quality.
constexpr size_t kFrameBytes = 6;
// The fewest bytes a game can take: difficulty and quality bytes, seed, frame count, the six
// result words and the checksum count, 1+1+4+4+24+4 = 38. ReadReplay divides what is left by this
// to bound the game count.
constexpr size_t kGameHeaderBytes = 1 + 1 + 4 + 4 + 6 * 4 + 4;

// Low byte first, whatever the host's byte order; Reader::U32 puts the bytes back together in the
// same order.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// The float's bits are stored unchanged, so a dt read back is the very value recorded and the
// replayed flight steps identically.
void PutF32(std::string& out, float f) {
    uint32_t v;
    memcpy(&v, &f, sizeof v);
    PutU32(out, v);
}

// Reads the file front to back; any read past the end fails the reader.
struct Reader {
    const unsigned char* p;
    size_t left;
    bool ok = true;

    // Once a read fails, ok stays false and every later Take fails without moving, so a run of
    // reads needs one check of ok at the end. A failed Take leaves `out` untouched, which is why
    // U8 and U32 start from zeroes.
    bool Take(void* out, size_t n) {
        if (!ok || n > left) return ok = false;
        memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    uint8_t U8() {
        uint8_t v = 0;
        Take(&v, 1);
        return v;
    }
    uint32_t U32() {
        unsigned char b[4] = {};
        Take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    float F32() {
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, sizeof f);
        return f;
    }
};

}  // namespace

const char* ReplayProgramVersion() { return PIPWHIRL_VERSION; }

// Layout: magic, format version, a length byte and the program's version text, the game count,
// then for each game its header, its checksums and its frames, in the order ReadReplay reads them.
std::string EncodeReplay(const std::vector<ReplayGame>& games) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kReplayFormatVersion);
    const std::string version = ReplayProgramVersion();
    out.push_back(char(uint8_t(version.size())));
    out += version.substr(0, 255);
    PutU32(out, uint32_t(games.size()));
    for (const ReplayGame& g : games) {
        out.push_back(char(g.difficulty));
        out.push_back(char(g.quality));
        PutU32(out, g.seed);
        // The frame count goes before the result and checksums although the frames themselves come
        // last, so the reader can bound the checksum count by it.
        PutU32(out, uint32_t(g.frames.size()));
        PutU32(out, g.result.frames);
        PutU32(out, g.result.score);
        PutF32(out, g.result.energy);
        PutU32(out, g.result.hits);
        PutU32(out, uint32_t(g.result.died));
        PutU32(out, uint32_t(g.result.game_over));
        PutU32(out, uint32_t(g.checksums.size()));
        for (uint32_t c : g.checksums) PutU32(out, c);
        for (const FlightInput& f : g.frames) {
            PutF32(out, f.dt);
            out.push_back(char(f.flags));
            out.push_back(char(f.quality));
        }
    }
    return out;
}

bool SaveReplay(const char* path, const std::vector<ReplayGame>& games) {
    const std::string out = EncodeReplay(games);
    return KW::SaveFile(path, reinterpret_cast<const unsigned char*>(out.data()), unsigned(out.size()),
                        KW::PathID_AsIs);
}

// The list is cleared first, so it is empty whenever this returns false.
bool LoadReplay(const char* path, std::vector<ReplayGame>& games, std::string& error) {
    games.clear();
    KW::TString bytes;
    if (!KW::ReadWholeFile(path, bytes)) {
        error = std::string("cannot read the replay ") + path;
        return false;
    }
    return ReadReplay(bytes.c_str(), size_t(bytes.Length()), path, games, error);
}

bool ReadReplay(const void* data, size_t size, const char* name, std::vector<ReplayGame>& games,
                std::string& error) {
    games.clear();
    Reader in{static_cast<const unsigned char*>(data), size};
    char magic[sizeof kMagic];
    if (!in.Take(magic, sizeof magic) || memcmp(magic, kMagic, sizeof magic) != 0) {
        error = std::string(name) + " is not a replay";
        return false;
    }
    const uint32_t format = in.U32();
    char version[256] = {};
    // At most 255 bytes go into a zeroed buffer of 256, so the text stays terminated; a length
    // larger than what is left fails the reader.
    in.Take(version, in.U8());
    if (!in.ok) {
        error = std::string("the replay ") + name + " is damaged";
        return false;
    }
    // Checked before any game is read, so a file of another version gets a message naming its
    // version rather than being called damaged.
    if (format != kReplayFormatVersion || strcmp(version, ReplayProgramVersion()) != 0) {
        // The version text comes from the file: shown only as far as it
        // is printable, so the message stays one line.
        for (char* c = version; *c; ++c)
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
        error = std::string("the replay ") + name + " was made by another version (" + version + ", format " +
                std::to_string(format) + ")";
        return false;
    }
    const uint32_t count = in.U32();
    // Example: with 100 bytes left at most 100 / 38 = 2 games fit, so a larger count fails at once
    // instead of looping.
    if (count > kReplayMaxGames || count > in.left / kGameHeaderBytes) in.ok = false;
    for (uint32_t i = 0; in.ok && i < count; ++i) {
        ReplayGame g;
        g.difficulty = in.U8();
        g.quality = in.U8();
        g.seed = in.U32();
        const uint32_t frames = in.U32();
        g.result.frames = in.U32();
        g.result.score = in.U32();
        g.result.energy = in.F32();
        g.result.hits = in.U32();
        g.result.died = int32_t(in.U32());
        g.result.game_over = int32_t(in.U32());
        const uint32_t checksums = in.U32();
        // Sizes are checked against what is left before anything is made.
        if (!in.ok || frames > kReplayMaxFrames || frames > in.left / kFrameBytes || g.difficulty > 2 ||
            g.quality > 4 || checksums > frames / FlightRules::kChecksumInterval) {
            in.ok = false;
            break;
        }
        g.checksums.resize(checksums);
        for (uint32_t& c : g.checksums) c = in.U32();
        // Checked again because reading the checksums used up bytes the first test counted.
        if (!in.ok || size_t(frames) > in.left / kFrameBytes) {
            in.ok = false;
            break;
        }
        g.frames.resize(frames);
        for (FlightInput& f : g.frames) {
            f.dt = in.F32();
            f.flags = in.U8();
            f.quality = in.U8();
            // The test is written negated so that a NaN dt, for which both comparisons are false,
            // is rejected too. Reading goes on after a bad frame, but the game is dropped below.
            if (!(f.dt >= 0.0f && f.dt <= 1.0f) || (f.flags & ~Input_AllFlags) || f.quality > 4) in.ok = false;
        }
        games.push_back(std::move(g));
    }
    // Bytes left over after the last game make the file damaged as well.
    if (!in.ok || in.left != 0) {
        games.clear();
        error = std::string("the replay ") + name + " is damaged";
        return false;
    }
    return true;
}

// Frame_GameEnded is returned while `game` still points at the game just finished; the move to the
// next one waits for the following call.
ReplayPlayer::FrameResult ReplayPlayer::Frame() {
    if (ended) {
        ended = false;
        game += 1;
        frame = 0;
    }
    if (game >= games.size()) return Frame_AllOver;
    const ReplayGame& g = games[game];
    // FinishGame first closes whatever game the rules were holding before the recorded one starts.
    if (frame == 0) {
        rules.FinishGame();
        rules.SetNextGame(g.difficulty, g.quality, g.seed);
        rules.NewGame();
    }
    if (frame < g.frames.size()) rules.Step(g.frames[frame]);
    frame += 1;
    // A game ends when its recording runs out or when the rules reach game over earlier; a game
    // with no frames ends on its first call.
    if (frame >= g.frames.size() || rules.GameOverFrame() >= 0) {
        rules.FinishGame();
        ended = true;
        return Frame_GameEnded;
    }
    return Frame_Played;
}

// A PlayerData without records, so replaying counts no game and checks no achievement; rules that
// are not ready give a default result.
GameResult PlayReplayGame(const LandscapeAssets& assets, const ReplayGame& game) {
    PlayerData player;
    FlightRules rules(player, assets);
    if (!rules.Ready()) return GameResult();
    return PlayReplayGame(rules, game);
}

GameResult PlayReplayGame(FlightRules& rules, const ReplayGame& game) {
    rules.FinishGame();
    rules.SetNextGame(game.difficulty, game.quality, game.seed);
    rules.NewGame();
    // Frames recorded after game over are not stepped.
    for (const FlightInput& in : game.frames) {
        if (rules.GameOverFrame() >= 0) break;
        rules.Step(in);
    }
    return rules.Result();
}

ReplayCheck CheckReplayGame(FlightRules& rules, const ReplayGame& game) {
    PlayReplayGame(rules, game);
    return CompareReplayGame(rules, game);
}

ReplayCheck CompareReplayGame(const FlightRules& rules, const ReplayGame& game) {
    ReplayCheck check;
    check.result = rules.Result();
    check.same_result = check.result == game.result;
    const std::vector<uint32_t>& played = rules.Checksums();
    // A played list shorter than the recording counts as drift at its first missing checksum;
    // extra played checksums are not compared.
    for (size_t k = 0; k < game.checksums.size(); ++k)
        if (k >= played.size() || played[k] != game.checksums[k]) {
            check.drift = int32_t(k);
            break;
        }
    return check;
}

std::string ReplayCheck::Describe() const {
    if (drift >= 0) {
        // Example: with an interval of N frames, drift 2 names frames 2N to 3N-1 and checksum 3.
        const uint32_t first = uint32_t(drift) * FlightRules::kChecksumInterval;
        return "drifted from the recording in frames " + std::to_string(first) + "-" +
               std::to_string(first + FlightRules::kChecksumInterval - 1) + " (checksum " + std::to_string(drift + 1) +
               ")";
    }
    if (!same_result) return "ended differently than it was played";
    return "";
}

// While replaying, neither listener is used, so replayed games are not reported as new ones;
// otherwise finished_game runs before `also`. Null when there is neither a file nor a listener;
// the recorder is made with new and not kept here.
ReplayRecorder* ReplaySession::MakeRecorder(ReplayRecorder::GameListener also) const {
    ReplayRecorder::GameListener listener = replaying ? nullptr : finished_game;
    if (replaying) also = nullptr;
    if (listener && also)
        listener = [first = std::move(listener), then = std::move(also)](const ReplayGame& game) {
            first(game);
            then(game);
        };
    else if (also)
        listener = std::move(also);
    if (record_file.empty() && !listener) return nullptr;
    return new ReplayRecorder(record_file.c_str(), std::move(listener));
}

ReplaySession& GameReplaySession() {
    // Made on the first call and shared by every later one.
    static ReplaySession session;
    return session;
}

void ReplayRecorder::BeginGame(int difficulty, int quality, uint32_t seed) {
    // Without a file only the game being played is kept.
    if (file.empty()) games.clear();
    ReplayGame g;
    g.difficulty = uint8_t(difficulty);
    g.quality = uint8_t(quality);
    g.seed = seed;
    // A few minutes of frames, so recording rarely grows the list.
    g.frames.reserve(16384);
    games.push_back(std::move(g));
    recording = true;
}

void ReplayRecorder::AddFrame(const FlightInput& in) {
    // Frames past kReplayMaxFrames are not kept, matching the limit ReadReplay enforces.
    if (recording && games.back().frames.size() < kReplayMaxFrames) games.back().frames.push_back(in);
}

void ReplayRecorder::EndGame(const GameResult& result, const std::vector<uint32_t>& checksums) {
    if (!recording) return;
    recording = false;
    // A game left before its first frame was never played.
    if (games.back().frames.empty()) {
        games.pop_back();
        return;
    }
    games.back().result = result;
    games.back().checksums = checksums;
    // SaveReplay runs before the &&, so every game is still saved, while one failed save keeps
    // `written` false from then on.
    if (!file.empty()) written = SaveReplay(file.c_str(), games) && written;
    if (listener) listener(games.back());
}

}  // namespace Pipwhirl
