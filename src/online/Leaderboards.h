// KW::Leaderboards: local score tables and achievements, leaderboards.dat.
//
// The tables, the achievements and the file arrive with the score work.
// Until then there is nothing to load or save, and the writer refuses to
// write a file it never read, so an existing leaderboards.dat is never
// replaced by empty tables.
#pragma once

namespace KW {

class Settings;

class Leaderboards {
public:
    explicit Leaderboards(Settings* settings) : settings(settings) {}

    void WakeUp() {}
    bool IsConnectedToOnlineService() const { return false; }
    // True once leaderboards.dat was read (or there was none to read).
    bool WasLoaded() const { return loaded; }
    void MarkLoaded() { loaded = true; }

private:
    [[maybe_unused]] Settings* settings;
    bool loaded = false;
};

// Reads and writes leaderboards.dat.
class LeaderboardsXML {
public:
    explicit LeaderboardsXML(Leaderboards& boards) : boards(boards) {}
    bool Load() { return false; }
    // Writes nothing unless the file was read first.
    bool Save() { return false; }

private:
    [[maybe_unused]] Leaderboards& boards;
};

}  // namespace KW
