// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Leaderboards: the game's high-score tables and achievements, their
// save file leaderboards.dat, and the online score service's lists.
//
// Each table keeps a local list, sorted best first, and a second list filled
// from the online score service. Every entry carries a hash over its name
// and score; an entry whose stored hash does not match is dropped when the
// file is read, which keeps casual edits of the (protected) file out.
//
// leaderboards.dat is protected text (compressed) under the program's key.
// Its plain form, without line breaks:
//   <leaderboard>
//     <entry value="TABLE"><score value="N"/><date value="SECS"/>
//       <name value="NAME"/><hash value="H"/></entry>        ... per entry
//     <achievement value="ID"/>                               ... achieved
//     <online_id value="MAIL"/><player value="NAME"/>
//   </leaderboard><salt value="RANDOM"/>
// Replies of the score service use the same vocabulary plus online_entry,
// rank, own_score, no_scores_yet, onlinesync, code and message.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/SimpleXML.h"
#include "foundation/Array.h"
#include "foundation/Closure.h"
#include "foundation/TString.h"

namespace KW {

class ReplayUpload;
struct ReplayVerdict;

class Settings;
class TallyhallCommand;
class Leaderboards;
class Leaderboard_Table;

// How a score is stored, compared and printed.
enum Leaderboard_ScoreFormat : uint32_t {
    Leaderboard_ScoreFormat_UInt32 = 0,     // low word, higher is better, "%u"
    Leaderboard_ScoreFormat_Int64 = 1,      // higher is better, "%lld"
    Leaderboard_ScoreFormat_UInt64 = 2,     // higher is better, "%llu"
    Leaderboard_ScoreFormat_Int64Alt = 3,   // as 1
    Leaderboard_ScoreFormat_Float = 4,      // low word, higher is better, "%f"
    Leaderboard_ScoreFormat_FloatTime = 5,  // low word, lower is better (times)
};

// 0: the local tables; other values pick an online time range.
using Leaderboard_Mode = uint32_t;

struct Leaderboard_Score {
    // Dates that are never replaced by the current time.
    static constexpr uint32_t kNoDate = 0xFFFFFFFFu;       // a new score
    static constexpr uint32_t kDefaultDate = 0xFFFFFFFEu;  // made by FillWithDefaults
    // A date of 0 means the score was entered already.

    uint64_t value = 0;
    uint32_t date = kNoDate;

    // The format every comparison uses; table operations set it first.
    static Leaderboard_ScoreFormat sort_format;

    // A score just made by the game: the value, dated now. (A default
    // constructed score has no date and ranks below equal entries.)
    static Leaderboard_Score FromUnsigned(uint32_t v);
    static Leaderboard_Score FromSigned(int64_t v);
    static Leaderboard_Score FromFloat(float v);
    float AsFloat() const;

    // 1 when this score is better, -1 when worse, 0 when equal (by
    // sort_format).
    int Compare(const Leaderboard_Score& other) const;
    // Stamps the current time unless the date is one of the two markers.
    void ScoreTimeCurrent();
    void ConcatToString(TString& text, Leaderboard_ScoreFormat format) const;
    // Reads decimal text in the format; an empty text gives 0 with no date.
    void FromString(const char* text, Leaderboard_ScoreFormat format);
};

class Leaderboard_TableEntry {
public:
    explicit Leaderboard_TableEntry(Leaderboard_Table& table) : table(table) {}

    // Copies the score and at most limit bytes of the name (all for 0), with
    // double quotes turned into single ones, and computes the hash.
    void Set(const Leaderboard_Score& score, const char* name, uint32_t limit);
    // Same hash and score value.
    bool operator==(const Leaderboard_TableEntry& other) const;

    // Hash of the name plus hash of the score as "%llu", modulo 2^32.
    static uint32_t ComputeHash(const char* name, uint64_t value);

    Leaderboard_Score score;
    TString name;
    uint32_t hash = 0;
    Leaderboard_Table& table;
    // Online entries: the service had no scores yet / the player's own.
    bool placeholder = false;
    bool own = false;
};

// A default entry of a table: the score is read by the table's format
// (integers for formats 0 to 3, a float for 4 and 5).
struct Leaderboard_DefaultEntry {
    const char* name;
    double score;
};

// What the service said about one online entry, for the online listener.
struct Leaderboard_OnlineEntryInfo {
    Leaderboard_Table* table;  // null: the connection was (re)made
    const Leaderboard_Score* score;
    const char* name;
    bool own;
    bool placeholder;
};

// A code or message in a reply of the service.
struct Leaderboard_ServiceReply {
    int code;
    const char* message;
};

class Leaderboard_Table {
public:
    Leaderboard_Table(Leaderboards* owner, uint32_t id, const char* name, const char* onlineID,
                      Leaderboard_ScoreFormat format, uint32_t nameLengthLimit);

    // Inserts into the local list and returns the rank (1 = best), or 0 when
    // the score was entered already (date 0) or the same entry exists. The
    // caller's score is stamped and then marked entered (date 0).
    uint32_t InsertScore(Leaderboard_Score& score, const char* name);
    // The rank the score would get (1 for an empty table); stamps the date.
    uint32_t IsHighscore(Leaderboard_Score& score);
    // Local entry (with local, or in mode 0) or online entry at rank; null
    // for rank 0 or past the end. The online list is fetched on first need.
    Leaderboard_TableEntry* GetEntryByRank(uint32_t rank, bool local);
    void RemoveEntryByName(const char* name);
    void DeleteEntry(uint32_t rank);
    // Keeps only the first placeholder of the online list.
    void RemoveNoScoresYetEntries();
    void FillWithDefaults(const Leaderboard_DefaultEntry* entries, uint32_t count);
    void FillWithDefaults(std::initializer_list<Leaderboard_DefaultEntry> entries) {
        FillWithDefaults(entries.begin(), uint32_t(entries.size()));
    }
    // Adds an entry of a service reply (rank 0: the player's own entry
    // outside the list).
    void InsertOnlineScore(uint32_t rank, const Leaderboard_Score& score, const TString& name, bool own,
                           bool placeholder);
    // Sends a non-zero score to the service when the player is logged in.
    void SendOnlineScore(const Leaderboard_Score& score);

    uint32_t LocalCount() const { return local_entries.Count(); }
    uint32_t OnlineCount() const { return online_entries.Count(); }
    void ClearOnlineEntries();

    uint32_t id;
    TString name;
    TString online_id;
    uint32_t name_length_limit;
    Leaderboard_ScoreFormat format;
    uint32_t identity_hash;
    OwnedArray<Leaderboard_TableEntry> local_entries;
    OwnedArray<Leaderboard_TableEntry> online_entries;
    Leaderboards* owner;
    bool online_unsorted = false;

private:
    friend class Leaderboards;
    friend class LeaderboardsXML;

    uint32_t InsertIndex(const Leaderboard_Score& score) const;
    uint32_t Insert(Leaderboard_Score& score, const char* name, bool stamp);
    void SortOnlineEntries();
    // Whether GetEntryByRank may ask the service for the (empty) online list
    // now: once per mode and login, again only after a failure has aged.
    bool MayRequestOnline() const;

    bool online_requested = false;
    bool online_request_failed = false;
    double online_request_time = 0;
    uint32_t online_request_mode = 0;
    TString online_request_mail;
};

class Leaderboard_Achievement {
public:
    Leaderboard_Achievement(Leaderboards* owner, uint32_t id, const char* name, const char* description,
                            const char* onlineID);

    // Marks the achievement reached; with notify it waits for its message
    // (when a message listener is installed).
    void MarkAchieved(bool notify);

    uint32_t id;
    TString name;
    TString description;
    TString online_id;
    uint32_t identity_hash;
    bool achieved = false;
    bool reported_online = false;
    Leaderboards* owner;
};

using Leaderboard_AchievementCallback = ClosureDispatcher_1R<Leaderboard_Achievement*, bool>;
using Leaderboard_NameCallback = ClosureDispatcher_3R<Leaderboard_Table*, uint32_t, const Leaderboard_Score&, bool>;
using Leaderboard_OnlineCallback = ClosureDispatcher_1<const Leaderboard_OnlineEntryInfo&>;
using Leaderboard_ReplyCallback = ClosureDispatcher_1<const Leaderboard_ServiceReply&>;

// The setting that keeps the player's identity on the score service.
extern const char* const kOnlineScoreMail;

class Leaderboards {
public:
    explicit Leaderboards(Settings* settings);
    ~Leaderboards();
    Leaderboards(const Leaderboards&) = delete;
    Leaderboards& operator=(const Leaderboards&) = delete;

    // Both return the existing object when the id is registered already.
    Leaderboard_Table* RegisterTable(uint32_t id, const char* name, const char* onlineID,
                                     Leaderboard_ScoreFormat format, uint32_t nameLengthLimit);
    Leaderboard_Achievement* RegisterAchievement(uint32_t id, const char* name, const char* description,
                                                 const char* onlineID);

    Leaderboard_Table* GetTableByID(uint32_t id) const;
    Leaderboard_Achievement* GetAchievementByID(uint32_t id) const;
    Leaderboard_Table* GetTableByOnlineID(const char* onlineID) const;
    Leaderboard_Achievement* GetAchievementByOnlineID(const char* onlineID) const;
    uint32_t TableCount() const { return tables.Count(); }
    Leaderboard_Table* TableAt(uint32_t i) const { return tables[i]; }
    uint32_t AchievementCount() const { return achievements.Count(); }
    Leaderboard_Achievement* AchievementAt(uint32_t i) const { return achievements[i]; }

    // Enters a finished game's score (sends it online when logged in,
    // unless scores go with replays). A
    // null name asks the name listener, else uses the player name ("You"
    // when there is none). replaceSameName first removes the entries of
    // that name.
    void EnterScore(uint32_t tableID, Leaderboard_Score& score, const char* name, bool replaceSameName);

    bool SetLeaderboardMode(Leaderboard_Mode mode);
    Leaderboard_Mode GetLeaderboardMode() const { return mode; }

    // 0xFFFFFFFF checks every achievement.
    void CheckAchievementConditions(uint32_t id);
    void CheckAchievementConditions(uint32_t firstID, uint32_t lastID);
    void ManuallyTriggerAchievement(uint32_t id);
    void ResetAchievements();
    // Offers the oldest waiting achievement to the message listener.
    void TriggerAchievementMessages();
    uint32_t PendingMessageCount() const { return message_queue.Count(); }
    void RemoveNoScoresYetEntries();

    // Logged in: the online mail is not empty.
    bool IsConnectedToOnlineService() const { return !online_mail.Empty(); }
    void SetOnlineServiceConnectionState(bool connected);
    bool GetOnlineServiceConnectionState() const { return connected; }

    // --- The online score service
    // Stores name and mail (the mail also in the setting) and registers
    // them with the service; a failed registration logs out.
    void SetOnlinePlayerName(const TString& name, const TString& mail);
    // Logged in: logs out and returns false; logged out: returns true (the
    // caller asks for mail and name).
    bool ToggleLogin();
    bool RequestUpdatedOnlineLeaderboard(Leaderboard_Table* table);
    // Opens the service's web page of a table in the browser.
    void OpenScoreTablePage(uint32_t tableID, bool unused = false);
    // The style sheet the web page is asked to use (the localised text
    // "tallyhall_css", handed in by the game manager with each language);
    // empty asks for none.
    void SetShowPageStyle(const TString& css) { show_page_css = css; }
    // The language the page is asked to speak (the game's, handed in with
    // each language); the page falls back to the browser's for one it does
    // not know.
    void SetShowPageLanguage(const TString& language) { show_page_language = language; }
    // Builds the address OpenScoreTablePage opens; false without a service or
    // for an unknown table.
    bool BuildScoreTablePageURL(uint32_t tableID, TString& url) const;
    // --- Games sent as replays (ReplayUpload.h)
    // The game sends each finished game as its replay, which the server
    // checks by playing it again; EnterScore then sends no plain score.
    void SetScoresGoWithReplays(bool on) { scores_go_with_replays = on; }
    bool ScoresGoWithReplays() const { return scores_go_with_replays; }
    // Starts sending a finished game's replay (a replay file holding that
    // one game) for the player logged in, and returns its number; 0 when
    // nothing is sent (logged out, no service). Never waits.
    uint32_t SubmitReplay(std::string replay);
    // The verdict on a submission (Outcome_Pending while it runs); false
    // for a number that is not or no longer known (the last few are kept).
    // A verified game makes its table's online list be fetched again.
    bool GetSubmissionVerdict(uint32_t number, ReplayVerdict& verdict);

    // Sends a command to the service; with readReply the reply is read into
    // the online lists. False when the service is not configured, cannot be
    // reached or the reply is no XML.
    bool SendTallyhallCommand(bool readReply, const TallyhallCommand& command);
    // The seconds before an empty online list is asked for again after a
    // failed request (30 by default).
    void SetOnlineRetryDelay(double seconds) { online_retry_delay = seconds; }

    // --- Listeners (each installs a copy; null removes it)
    void SetConditionChecker(const Leaderboard_AchievementCallback* callback);
    void SetMessageListener(const Leaderboard_AchievementCallback* callback);
    void SetNameListener(const Leaderboard_NameCallback* callback);
    void SetOnlineListener(const Leaderboard_OnlineCallback* callback);
    void SetReplyListener(const Leaderboard_ReplyCallback* callback);

    const TString& GetPlayerName() const { return player_name; }
    void SetPlayerName(const char* name) { player_name = name; }
    const TString& GetOnlineMail() const { return online_mail; }
    bool IsModified() const { return modified; }
    void SetModified(bool on) { modified = on; }
    Settings* GetSettings() const { return settings; }

private:
    friend class Leaderboard_Table;
    friend class Leaderboard_Achievement;
    friend class LeaderboardsXML;

    void NotifyOnline(const Leaderboard_OnlineEntryInfo& info);
    void NotifyReply(int code, const TString& message);
    void SetOnlineMail(const TString& mail);

    OwnedArray<Leaderboard_Table> tables;
    OwnedArray<Leaderboard_Achievement> achievements;
    // Both by id, so files naming thousands of them load in linear time.
    std::unordered_map<uint32_t, Leaderboard_Table*> table_by_id;
    std::unordered_map<uint32_t, Leaderboard_Achievement*> achievement_by_id;
    PtrArray<Leaderboard_Achievement> message_queue;
    bool connected = false;
    TString player_name;
    TString online_mail;
    TString show_page_css;
    TString show_page_language;
    Leaderboard_Mode mode = 0;
    Settings* settings;
    bool modified = false;
    Leaderboard_AchievementCallback* condition_checker = nullptr;
    Leaderboard_AchievementCallback* message_listener = nullptr;
    Leaderboard_NameCallback* name_listener = nullptr;
    Leaderboard_OnlineCallback* online_listener = nullptr;
    Leaderboard_ReplyCallback* reply_listener = nullptr;
    // A table request is running: a reply handler asking for entries must
    // not start a second one.
    bool table_request_running = false;
    double online_retry_delay = 30.0;
    // What the last read of leaderboards.dat found (LeaderboardsXML::LoadResult).
    int file_state = 1;
    bool scores_go_with_replays = false;
    // Submissions, oldest first; a finished one is dropped when there are
    // more than kKeptSubmissions.
    struct Submission {
        uint32_t number;
        std::unique_ptr<ReplayUpload> upload;
        bool told = false;  // its table was told about a verified game
    };
    static constexpr size_t kKeptSubmissions = 8;
    std::deque<Submission> submissions;
    uint32_t last_submission = 0;
};

// What leaderboards.dat keeps of the tables, copied out of them so that the
// file's text can be made on another thread: the local entries of every
// table in order, the achievements reached, the mail and the player.
struct LeaderboardsSnapshot {
    struct Entry {
        uint32_t table;
        uint32_t date;
        uint64_t value;
        uint32_t hash;
        uint32_t name;  // offset of the name in names
    };
    std::vector<Entry> entries;
    std::string names;  // every entry's name, each ended by a NUL
    std::vector<uint32_t> achieved;
    TString online_mail;
    TString player_name;
    uint32_t salt = 0;  // drawn with the copy: the random generator is the game thread's
};

// Reads and writes leaderboards.dat, and reads the service's replies.
class LeaderboardsXML : public SimpleXML {
public:
    explicit LeaderboardsXML(Leaderboards& boards) : boards(boards) {}

    // The file name in the storage directory.
    static const char* const file_name;

    // Reads leaderboards.dat. False for a missing, unreadable or damaged
    // file (the tables keep what they had).
    bool Load();
    // Writes leaderboards.dat atomically with mode 0600 (it holds the mail
    // address); clears the modified flag. Refuses (false) to replace a file
    // that exists but could not be read.
    bool Save();

    // Saving in two halves, for a writer on another thread. The first half
    // runs where the tables live and only copies: it takes what the file is
    // to hold and clears the modified flag; false when the file must not be
    // replaced (it exists but could not be read, or a damaged one is not
    // yet kept aside), and draws a fresh salt. The second half touches no
    // tables: it makes the plain text with that salt, protects it with the key and writes
    // it atomically to path.
    bool TakeSnapshot(LeaderboardsSnapshot& snapshot);
    static bool WriteProtected(const char* path, const LeaderboardsSnapshot& snapshot, const char* cryptKey,
                               TString& error);
    // A file that could not be decoded is copied to leaderboards.dat.damaged
    // before a fresh one may take its place; true when that is done (or
    // there was nothing to keep).
    bool KeepDamagedFile();
    // Parses an already decoded leaderboards.dat text.
    bool LoadFromString(const TString& text);
    // Parses a reply of the score service: only online entries, achievements
    // by online id after onlinesync, code and message are taken; local
    // entries, player and mail in it are ignored. A reply without a single
    // element is no reply (false).
    bool LoadReply(const TString& text);
    // The plain text Save protects (without the salt).
    static void BuildText(const Leaderboards& boards, TString& text);
    static void BuildText(const LeaderboardsSnapshot& snapshot, TString& text);
    static void Copy(const Leaderboards& boards, LeaderboardsSnapshot& snapshot);

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;
    bool DoEndElement(const TString& name) override;

    // The outcome of the last Load for tools: whether the file existed and
    // why it could not be used.
    enum LoadResult { Loaded, Missing, Unreadable, Damaged };
    LoadResult GetLoadResult() const { return load_result; }

private:
    bool ParseDocument(const TString& text, bool reply);
    void ResetPending();

    Leaderboards& boards;
    LoadResult load_result = Missing;
    bool reply_mode = false;
    bool online_sync = false;
    uint32_t element_count = 0;
    int reply_code = 0;
    TString reply_message;
    bool has_reply_info = false;

    Leaderboard_Table* current = nullptr;
    bool current_online = false;
    Leaderboard_Score pending_score;
    TString pending_name;
    uint32_t pending_hash = 0;
    uint32_t pending_rank = 0;
    bool pending_own = false;
    bool pending_placeholder = false;
};

}  // namespace KW
