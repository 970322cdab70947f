// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/Leaderboards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "data/Settings.h"
#include "foundation/Encodings.h"
#include "foundation/Hash.h"
#include "foundation/QuickSort.h"
#include "online/ReplayUpload.h"
#include "platform/System.h"

namespace KW {

const char* const kOnlineScoreMail = "online_score_mail";

// Shared by every Compare call. Callers set it to their table's format before comparing or
// inserting, and it stays as the last caller left it.
Leaderboard_ScoreFormat Leaderboard_Score::sort_format = Leaderboard_ScoreFormat_UInt32;

namespace {

// Reads the low 32 bits of value as the bit pattern of a float, the form FromFloat stores.
float LowFloat(uint64_t value) {
    uint32_t bits = uint32_t(value);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

template <typename T>
int ThreeWayCompare(T a, T b) {
    return a > b ? 1 : (a < b ? -1 : 0);
}

// Entry order: better score first, on equal scores the earlier date.
struct EntryBefore {
    // Sorts online entries: a higher Compare result comes first, and on a tie the smaller date
    // comes first.
    bool operator()(const Leaderboard_TableEntry* a, const Leaderboard_TableEntry* b) const {
        int c = a->score.Compare(b->score);
        return c > 0 || (c == 0 && a->score.date < b->score.date);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Scores

Leaderboard_Score Leaderboard_Score::FromUnsigned(uint32_t v) {
    Leaderboard_Score s;
    s.value = v;
    // Each factory stamps the current time. A nonzero date also marks the score as not yet
    // inserted, because Insert refuses a date of 0.
    s.date = uint32_t(time(nullptr));
    return s;
}

Leaderboard_Score Leaderboard_Score::FromSigned(int64_t v) {
    Leaderboard_Score s;
    // Stored as its two's-complement bit pattern. Compare reads it back as signed for the Int64
    // formats.
    s.value = uint64_t(v);
    s.date = uint32_t(time(nullptr));
    return s;
}

Leaderboard_Score Leaderboard_Score::FromFloat(float v) {
    Leaderboard_Score s;
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    s.value = bits;
    s.date = uint32_t(time(nullptr));
    return s;
}

float Leaderboard_Score::AsFloat() const { return LowFloat(value); }

// Compares under the static sort_format, not a format of its own. For FloatTime the result is
// negated so the smaller time ranks higher: 12.5 against 14.0 gives 1.
int Leaderboard_Score::Compare(const Leaderboard_Score& other) const {
    switch (sort_format) {
        case Leaderboard_ScoreFormat_UInt32:
            return ThreeWayCompare(uint32_t(value), uint32_t(other.value));
        case Leaderboard_ScoreFormat_Int64:
        case Leaderboard_ScoreFormat_Int64Alt:
            return ThreeWayCompare(int64_t(value), int64_t(other.value));
        case Leaderboard_ScoreFormat_UInt64:
            return ThreeWayCompare(value, other.value);
        case Leaderboard_ScoreFormat_Float:
            return ThreeWayCompare(LowFloat(value), LowFloat(other.value));
        case Leaderboard_ScoreFormat_FloatTime:
            return -ThreeWayCompare(LowFloat(value), LowFloat(other.value));
    }
    return 0;
}

void Leaderboard_Score::ScoreTimeCurrent() {
    // Default and no-date scores keep their marker dates; any other score is re-stamped with the
    // current time.
    if (date == kNoDate || date == kDefaultDate) return;
    date = uint32_t(time(nullptr));
}

void Leaderboard_Score::ConcatToString(TString& text, Leaderboard_ScoreFormat format) const {
    switch (format) {
        case Leaderboard_ScoreFormat_UInt32:
            text.ConcatPrintf("%u", uint32_t(value));
            break;
        case Leaderboard_ScoreFormat_Int64:
        case Leaderboard_ScoreFormat_Int64Alt:
            text.ConcatPrintf("%lld", static_cast<long long>(value));
            break;
        case Leaderboard_ScoreFormat_UInt64:
            text.ConcatPrintf("%llu", static_cast<unsigned long long>(value));
            break;
        case Leaderboard_ScoreFormat_Float:
        case Leaderboard_ScoreFormat_FloatTime:
            // The float formats print with %f, so 1.5 becomes "1.500000".
            text.ConcatPrintf("%f", double(LowFloat(value)));
            break;
    }
}

void Leaderboard_Score::FromString(const char* text, Leaderboard_ScoreFormat format) {
    // Missing or empty text gives 0 with kNoDate. Otherwise only the value is parsed, stopping at
    // the first character that cannot continue the number, and the date is left as it was.
    if (!text || !*text) {
        value = 0;
        date = kNoDate;
        return;
    }
    switch (format) {
        case Leaderboard_ScoreFormat_UInt32:
            // UInt32 keeps only the low 32 bits of what strtoul returns.
            value = uint32_t(strtoul(text, nullptr, 10));
            break;
        case Leaderboard_ScoreFormat_Int64:
        case Leaderboard_ScoreFormat_Int64Alt:
            value = uint64_t(strtoll(text, nullptr, 10));
            break;
        case Leaderboard_ScoreFormat_UInt64:
            value = strtoull(text, nullptr, 10);
            break;
        case Leaderboard_ScoreFormat_Float:
        case Leaderboard_ScoreFormat_FloatTime:
            value = FromFloat(strtof(text, nullptr)).value;
            break;
    }
}

// ---------------------------------------------------------------------------
// Entries

uint32_t Leaderboard_TableEntry::ComputeHash(const char* name, uint64_t value) {
    char digits[24];
    snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    // The hash adds the name's hash to the hash of the value's decimal digits. Equal names with
    // equal raw values always hash alike, whatever the table format.
    return GenerateHashFromString(name ? name : "") + GenerateHashFromString(digits);
}

void Leaderboard_TableEntry::Set(const Leaderboard_Score& s, const char* text, uint32_t limit) {
    score = s;
    if (!text) text = "";
    uint32_t n = uint32_t(strlen(text));
    // A limit of 0 means no limit. The name is cut to limit bytes and its double quotes become
    // single quotes before hashing, so the hash matches the name as stored.
    if (limit != 0 && n > limit) n = limit;
    name.Assign(text, n);
    char* p = name.Buffer();
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] == '"') p[i] = '\'';
    hash = ComputeHash(name.c_str(), score.value);
}

bool Leaderboard_TableEntry::operator==(const Leaderboard_TableEntry& other) const {
    // The date, the flags and the table are ignored; only the hash and the raw value are compared.
    return hash == other.hash && score.value == other.score.value;
}

// ---------------------------------------------------------------------------
// Tables

Leaderboard_Table::Leaderboard_Table(Leaderboards* owner, uint32_t id, const char* name, const char* onlineID,
                                     Leaderboard_ScoreFormat format, uint32_t nameLengthLimit)
    : id(id),
      name(name),
      online_id(onlineID),
      name_length_limit(nameLengthLimit),
      format(format),
      identity_hash(GenerateHashFromString(name ? name : "") + GenerateHashFromString(onlineID ? onlineID : "")),
      owner(owner) {}

// The local list is kept in entry order, so the place of a score is found
// by bisection: before the first entry it is better than, or equal to with
// a later date.
uint32_t Leaderboard_Table::InsertIndex(const Leaderboard_Score& score) const {
    // Bisection over the entry order. For example, with entries 100(d5), 90(d3), 90(d7), 80, a
    // score of 90 dated 5 lands at index 2, between the two 90s.
    uint32_t lo = 0, hi = local_entries.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        const Leaderboard_Score& other = local_entries[mid]->score;
        int c = score.Compare(other);
        if (c > 0 || (c == 0 && other.date > score.date)) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

uint32_t Leaderboard_Table::Insert(Leaderboard_Score& score, const char* text, bool stamp) {
    // A date of 0 marks a score that was already inserted, so the same score object is entered
    // only once.
    if (score.date == 0) return 0;
    // Set first so that InsertIndex and the equal-score scans below compare in this table's
    // format.
    Leaderboard_Score::sort_format = format;
    if (stamp) score.ScoreTimeCurrent();
    uint32_t index = InsertIndex(score);
    Leaderboard_TableEntry* entry = new Leaderboard_TableEntry(*this);
    entry->Set(score, text, name_length_limit);
    // An entry with the same hash and score has an equal score, and those
    // sit right around the insertion index.
    uint32_t n = local_entries.Count();
    // Walks back from the insertion index while scores stay equal, looking for an entry with the
    // same name and value.
    for (uint32_t i = index; i-- > 0 && local_entries[i]->score.Compare(score) == 0;) {
        if (*local_entries[i] == *entry) {
            delete entry;
            return 0;
        }
    }
    // The same walk forward from the index, since equal scores with later dates sit there.
    for (uint32_t i = index; i < n && local_entries[i]->score.Compare(score) == 0; ++i) {
        if (*local_entries[i] == *entry) {
            delete entry;
            return 0;
        }
    }
    if (!local_entries.Insert(index, entry)) {
        delete entry;
        return 0;
    }
    // Marks the caller's score as used. The returned rank is 1-based, and 0 means nothing was
    // inserted.
    score.date = 0;
    return index + 1;
}

uint32_t Leaderboard_Table::InsertScore(Leaderboard_Score& score, const char* text) {
    return Insert(score, text, true);
}

// Returns the rank the score would get without inserting it, though it still re-stamps the score's
// date.
uint32_t Leaderboard_Table::IsHighscore(Leaderboard_Score& score) {
    Leaderboard_Score::sort_format = format;
    score.ScoreTimeCurrent();
    return InsertIndex(score) + 1;
}

bool Leaderboard_Table::MayRequestOnline() const {
    // No online id, no owner, or a table request already running anywhere means no new request.
    if (online_id.Empty() || !owner || owner->table_request_running) return false;
    if (!online_requested) return true;
    // A change of mode or mail since the last request counts as a new question.
    if (online_request_mode != owner->mode || !online_request_mail.Equals(owner->online_mail)) return true;
    // The same question was answered already; after a failure it may be
    // asked again once the delay has passed.
    return online_request_failed && GetTimeSinceBoot() - online_request_time >= owner->online_retry_delay;
}

Leaderboard_TableEntry* Leaderboard_Table::GetEntryByRank(uint32_t rank, bool local) {
    if (rank == 0) return nullptr;
    // Uses the local list when asked to, when there is no owner, or in mode 0.
    if (local || !owner || owner->mode == 0)
        return rank <= local_entries.Count() ? local_entries[rank - 1] : nullptr;
    // An empty online list may start a request, subject to MayRequestOnline.
    if (online_entries.Empty() && MayRequestOnline()) owner->RequestUpdatedOnlineLeaderboard(this);
    SortOnlineEntries();
    return rank <= online_entries.Count() ? online_entries[rank - 1] : nullptr;
}

void Leaderboard_Table::SortOnlineEntries() {
    // Sorting waits until a rank is read. InsertOnlineScore only marks the list unsorted.
    if (!online_unsorted) return;
    online_unsorted = false;
    Leaderboard_Score::sort_format = format;
    SortPointers(online_entries.Data(), online_entries.Count(), EntryBefore());
}

void Leaderboard_Table::RemoveEntryByName(const char* text) {
    if (!text || !*text) return;
    // Walks backward so that Remove does not shift entries still to be checked. Every
    // case-insensitive match is removed.
    for (uint32_t i = local_entries.Count(); i-- > 0;)
        if (local_entries[i]->name.EqualsI(text)) local_entries.Remove(i);
}

void Leaderboard_Table::DeleteEntry(uint32_t rank) {
    // Rank is 1-based, and 0 removes nothing.
    if (rank != 0) local_entries.Remove(rank - 1);
}

void Leaderboard_Table::RemoveNoScoresYetEntries() {
    // Stops above index 0, so the first entry is kept even when it is a placeholder.
    for (uint32_t i = online_entries.Count(); i-- > 1;)
        if (online_entries[i]->placeholder) online_entries.Remove(i);
}

void Leaderboard_Table::ClearOnlineEntries() {
    online_entries.Clear();
    // Clearing online_requested lets MayRequestOnline allow a new request.
    online_unsorted = false;
    online_requested = false;
}

void Leaderboard_Table::FillWithDefaults(const Leaderboard_DefaultEntry* entries, uint32_t count) {
    // Stops at count or at the first entry with a null name, whichever comes first.
    for (uint32_t i = 0; entries && i < count && entries[i].name; ++i) {
        Leaderboard_Score score;
        switch (format) {
            case Leaderboard_ScoreFormat_UInt32:
            case Leaderboard_ScoreFormat_UInt64:
                score.value = uint32_t(entries[i].score);
                break;
            case Leaderboard_ScoreFormat_Int64:
            case Leaderboard_ScoreFormat_Int64Alt:
                // Signed formats sign-extend the low 32 bits, so a default whose low 32 bits are
                // all ones becomes -1.
                score.value = uint64_t(int64_t(int32_t(entries[i].score)));
                break;
            case Leaderboard_ScoreFormat_Float:
            case Leaderboard_ScoreFormat_FloatTime:
                score = Leaderboard_Score::FromFloat(float(entries[i].score));
                break;
        }
        // InsertScore's re-stamp skips kDefaultDate, so every default keeps this date.
        score.date = Leaderboard_Score::kDefaultDate;
        InsertScore(score, entries[i].name);
    }
}

void Leaderboard_Table::InsertOnlineScore(uint32_t rank, const Leaderboard_Score& score, const TString& text,
                                          bool own, bool placeholder) {
    // A nonzero rank only decides that the entry joins the list, unless an equal entry is already
    // present. The list's order comes from sorting by score later.
    if (rank != 0) {
        Leaderboard_TableEntry* entry = new Leaderboard_TableEntry(*this);
        entry->Set(score, text.c_str(), name_length_limit);
        entry->placeholder = placeholder;
        entry->own = own;
        for (const Leaderboard_TableEntry* other : online_entries) {
            if (*other == *entry) {
                delete entry;
                return;
            }
        }
        if (!online_entries.Add(entry)) {
            delete entry;
            return;
        }
        online_unsorted = true;
        return;
    }
    // The player's own entry outside the returned list.
    if (online_entries.Empty()) {
        Leaderboard_TableEntry* entry = new Leaderboard_TableEntry(*this);
        entry->Set(score, text.c_str(), name_length_limit);
        entry->placeholder = true;
        entry->own = own;
        if (!online_entries.Add(entry)) delete entry;
        online_unsorted = false;
    }
    if (owner) owner->NotifyOnline({this, &score, text.c_str(), own, placeholder});
}

// ---------------------------------------------------------------------------
// Achievements

Leaderboard_Achievement::Leaderboard_Achievement(Leaderboards* owner, uint32_t id, const char* name,
                                                 const char* description, const char* onlineID)
    : id(id),
      name(name),
      description(description),
      online_id(onlineID),
      identity_hash(GenerateHashFromString(name ? name : "") + GenerateHashFromString(description ? description : "") +
                    GenerateHashFromString(onlineID ? onlineID : "")),
      owner(owner) {}

void Leaderboard_Achievement::MarkAchieved(bool notify) {
    // Achieved is set even without notify. The message is queued only when a listener exists, and
    // only once per achievement.
    if (achieved) return;
    achieved = true;
    if (!notify || !owner || !owner->message_listener) return;
    for (Leaderboard_Achievement* queued : owner->message_queue)
        if (queued == this) return;
    owner->message_queue.Add(this);
}

// ---------------------------------------------------------------------------
// Leaderboards

Leaderboards::Leaderboards(Settings* settings) : settings(settings) {
    if (settings) settings->RegisterValue(kOnlineScoreMail, nullptr);
}

Leaderboards::~Leaderboards() {
    // The closures installed through the Set* methods are owned here.
    delete condition_checker;
    delete message_listener;
    delete name_listener;
    delete online_listener;
    delete reply_listener;
}

Leaderboard_Table* Leaderboards::RegisterTable(uint32_t id, const char* name, const char* onlineID,
                                               Leaderboard_ScoreFormat format, uint32_t nameLengthLimit) {
    // The high-score dialogs register their tables each time they are built.
    if (Leaderboard_Table* existing = GetTableByID(id)) return existing;
    Leaderboard_Table* table = new Leaderboard_Table(this, id, name, onlineID, format, nameLengthLimit);
    if (!tables.Add(table)) {
        delete table;
        return nullptr;
    }
    table_by_id.emplace(id, table);
    return table;
}

Leaderboard_Achievement* Leaderboards::RegisterAchievement(uint32_t id, const char* name, const char* description,
                                                           const char* onlineID) {
    if (Leaderboard_Achievement* existing = GetAchievementByID(id)) return existing;
    Leaderboard_Achievement* achievement = new Leaderboard_Achievement(this, id, name, description, onlineID);
    if (!achievements.Add(achievement)) {
        delete achievement;
        return nullptr;
    }
    achievement_by_id.emplace(id, achievement);
    return achievement;
}

Leaderboard_Table* Leaderboards::GetTableByID(uint32_t id) const {
    auto found = table_by_id.find(id);
    return found == table_by_id.end() ? nullptr : found->second;
}

Leaderboard_Achievement* Leaderboards::GetAchievementByID(uint32_t id) const {
    auto found = achievement_by_id.find(id);
    return found == achievement_by_id.end() ? nullptr : found->second;
}

// The first table or achievement with the online id. The service names few
// of them and rarely, so a scan serves.
template <class T>
static T* FindByOnlineID(const OwnedArray<T>& records, const char* online_id) {
    if (!online_id) return nullptr;
    for (T* record : records)
        if (record->online_id.Equals(online_id)) return record;
    return nullptr;
}

Leaderboard_Table* Leaderboards::GetTableByOnlineID(const char* onlineID) const {
    return FindByOnlineID(tables, onlineID);
}

Leaderboard_Achievement* Leaderboards::GetAchievementByOnlineID(const char* onlineID) const {
    return FindByOnlineID(achievements, onlineID);
}

void Leaderboards::EnterScore(uint32_t tableID, Leaderboard_Score& score, const char* name, bool replaceSameName) {
    Leaderboard_Table* table = GetTableByID(tableID);
    if (!table) return;
    Leaderboard_Score::sort_format = table->format;
    score.ScoreTimeCurrent();
    // The rank is taken before anything is inserted, so the name callback sees the place the score
    // would get.
    uint32_t rank = table->InsertIndex(score) + 1;
    // A nonzero score is sent online right away, before any name is known, unless scores travel
    // with replays.
    if (score.value != 0 && !scores_go_with_replays) table->SendOnlineScore(score);
    if (!name) {
        if (name_listener) {
            // The game asks for a name and enters the score again.
            (*name_listener)(table, rank, score);
            return;
        }
        // Without a name callback the player's name is used, or "You" when it is empty.
        name = player_name.Empty() ? "You" : player_name.c_str();
    }
    // Removes every local entry with that name, ignoring case, before inserting the new score.
    if (replaceSameName && *name) table->RemoveEntryByName(name);
    // Modified is set only when the entry was actually inserted, not when it was a duplicate.
    if (table->InsertScore(score, name) != 0) modified = true;
}

bool Leaderboards::SetLeaderboardMode(Leaderboard_Mode newMode) {
    // Returns whether the mode changed. Every online list is cleared so it can be fetched again in
    // the new mode.
    if (newMode == mode) return false;
    mode = newMode;
    for (Leaderboard_Table* table : tables) table->ClearOnlineEntries();
    return true;
}

void Leaderboards::CheckAchievementConditions(uint32_t id) {
    // 0xFFFFFFFF stands for every id.
    if (id == 0xFFFFFFFFu) CheckAchievementConditions(0, 0xFFFFFFFFu);
    else CheckAchievementConditions(id, id);
}

void Leaderboards::CheckAchievementConditions(uint32_t firstID, uint32_t lastID) {
    if (!condition_checker) return;
    for (Leaderboard_Achievement* achievement : achievements) {
        // Achievements outside the id range and ones already achieved are never passed to the
        // checker.
        if (achievement->id < firstID || achievement->id > lastID || achievement->achieved) continue;
        if ((*condition_checker)(achievement)) {
            achievement->MarkAchieved(true);
            modified = true;
        }
    }
}

void Leaderboards::ManuallyTriggerAchievement(uint32_t id) {
    Leaderboard_Achievement* achievement = GetAchievementByID(id);
    if (!achievement || achievement->achieved) return;
    achievement->MarkAchieved(true);
    modified = true;
}

void Leaderboards::ResetAchievements() {
    for (Leaderboard_Achievement* achievement : achievements) {
        // Both flags are cleared, so each achievement can be earned and reported online again.
        achievement->achieved = false;
        achievement->reported_online = false;
    }
    message_queue.Clear();
    modified = true;
}

void Leaderboards::TriggerAchievementMessages() {
    if (message_queue.Empty() || !message_listener) return;
    // Delivers one message per call. The message is removed only when the listener returns true,
    // so a refused message is offered again on the next call.
    if ((*message_listener)(message_queue[0])) message_queue.Remove(0);
}

void Leaderboards::RemoveNoScoresYetEntries() {
    for (Leaderboard_Table* table : tables) table->RemoveNoScoresYetEntries();
}

void Leaderboards::SetOnlineServiceConnectionState(bool on) {
    // Going offline keeps the online lists. Connecting clears them and notifies with an info that
    // has no table.
    connected = on;
    if (!on) return;
    for (Leaderboard_Table* table : tables) table->ClearOnlineEntries();
    NotifyOnline({nullptr, nullptr, "", false, false});
}

void Leaderboards::NotifyOnline(const Leaderboard_OnlineEntryInfo& info) {
    if (online_listener) (*online_listener)(info);
}

void Leaderboards::NotifyReply(int code, const TString& message) {
    if (reply_listener) (*reply_listener)({code, message.c_str()});
}

void Leaderboards::SetConditionChecker(const Leaderboard_AchievementCallback* callback) {
    InstallClosure(condition_checker, callback);
}

void Leaderboards::SetMessageListener(const Leaderboard_AchievementCallback* callback) {
    InstallClosure(message_listener, callback);
}

void Leaderboards::SetNameListener(const Leaderboard_NameCallback* callback) { InstallClosure(name_listener, callback); }

void Leaderboards::SetOnlineListener(const Leaderboard_OnlineCallback* callback) {
    InstallClosure(online_listener, callback);
}

void Leaderboards::SetReplyListener(const Leaderboard_ReplyCallback* callback) {
    InstallClosure(reply_listener, callback);
}

}  // namespace KW
