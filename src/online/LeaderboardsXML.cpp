// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "foundation/Encodings.h"
#include "foundation/Hash.h"
#include "foundation/RandomMT.h"
#include "online/Leaderboards.h"

namespace KW {

// Both Save and Load build the storage path from this name, and KeepDamagedFile puts the
// unreadable copy next to it with ".damaged" appended.
const char* const LeaderboardsXML::file_name = "leaderboards.dat";

namespace {

// Parsing stops at the first non-digit, so a value with no leading digits reads as 0, which
// DoEndElement takes as a missing score or date.
uint64_t TextToU64(const TString& text) { return strtoull(text.c_str(), nullptr, 10); }
uint32_t TextToU32(const TString& text) { return uint32_t(strtoul(text.c_str(), nullptr, 10)); }

}  // namespace

// The snapshot is cleared first, so a reused one holds only this copy. All names share one string,
// and each entry keeps the offset of its own name: "Ann" and "Bo" give names "Ann\0Bo\0" and
// offsets 0 and 4.
void LeaderboardsXML::Copy(const Leaderboards& boards, LeaderboardsSnapshot& snapshot) {
    snapshot.entries.clear();
    snapshot.names.clear();
    snapshot.achieved.clear();
    size_t count = 0;
    // Entries are counted first so that the reserve leaves push_back no regrowth to do.
    for (const Leaderboard_Table* table : boards.tables) count += table->local_entries.Count();
    snapshot.entries.reserve(count);
    for (const Leaderboard_Table* table : boards.tables)
        for (const Leaderboard_TableEntry* entry : table->local_entries) {
            // The offset is taken before this name is appended, so it points at the name's first
            // byte.
            snapshot.entries.push_back({table->id, entry->score.date, entry->score.value, entry->hash,
                                        uint32_t(snapshot.names.size())});
            // As the text has it: up to the first NUL.
            snapshot.names.append(entry->name.c_str());
            // The NUL ends each name, so BuildText can read it as the C string at names.c_str()
            // plus its offset.
            snapshot.names.push_back('\0');
        }
    // Only achieved ones are written, because loading can only set achieved to true.
    for (const Leaderboard_Achievement* achievement : boards.achievements)
        if (achievement->achieved) snapshot.achieved.push_back(achievement->id);
    snapshot.online_mail = boards.online_mail;
    snapshot.player_name = boards.player_name;
}

// Writes the document that DoStartElement reads back. The entry's value is the table ID, which is
// what the "entry" case looks up. Numbers are printed directly, and free text (names, mail) is
// escaped.
void LeaderboardsXML::BuildText(const LeaderboardsSnapshot& snapshot, TString& text) {
    text = "<leaderboard>";
    for (const LeaderboardsSnapshot::Entry& entry : snapshot.entries) {
        // The cast makes the value match %llu whatever integer type the entry stores it in.
        text.ConcatPrintf("<entry value=\"%u\"><score value=\"%llu\"/><date value=\"%u\"/><name value=\"",
                          entry.table, static_cast<unsigned long long>(entry.value), entry.date);
        AppendXMLEscaped(text, snapshot.names.c_str() + entry.name);
        text.ConcatPrintf("\"/><hash value=\"%u\"/></entry>", entry.hash);
    }
    for (uint32_t id : snapshot.achieved) text.ConcatPrintf("<achievement value=\"%u\"/>", id);
    // The mail goes under the element name "online_id", which DoStartElement reads back into
    // online_mail.
    text.Append("<online_id value=\"");
    AppendXMLEscaped(text, snapshot.online_mail.c_str());
    text.Append("\"/><player value=\"");
    AppendXMLEscaped(text, snapshot.player_name.c_str());
    text.Append("\"/></leaderboard>");
}

// Unlike WriteProtected, this adds no salt element.
void LeaderboardsXML::BuildText(const Leaderboards& boards, TString& text) {
    LeaderboardsSnapshot snapshot;
    Copy(boards, snapshot);
    BuildText(snapshot, text);
}

// Returns true when no damaged file is waiting. After the copy succeeds, the state becomes Loaded,
// so TakeSnapshot accepts it and the fresh file may overwrite the original. If the copy fails,
// Save stops and the undecodable bytes stay in place.
bool LeaderboardsXML::KeepDamagedFile() {
    if (boards.file_state != Damaged) return true;
    // Keep the bytes of a file we could not decode (another key, a damaged
    // disk) before a fresh file takes its place.
    TString path(PathBuilder::Access().BuildCPath(file_name, PathID_Storage));
    TString kept(path);
    kept.Append(".damaged");
    if (!CopyFile(kept.c_str(), path.c_str())) return false;
    boards.file_state = Loaded;
    return true;
}

bool LeaderboardsXML::TakeSnapshot(LeaderboardsSnapshot& snapshot) {
    // The player's scores are still in a file we could not read: leave it.
    if (boards.file_state == Unreadable || boards.file_state == Damaged) return false;
    Copy(boards, snapshot);
    // Because the salt is random on each save, the same scores give different protected bytes. The
    // parser ignores the salt element on load.
    snapshot.salt = BuiltInRandomGenerator.Rand();
    // Cleared here rather than after writing. Save puts the old value back if the write fails, so
    // a later save tries again.
    boards.modified = false;
    return true;
}

bool LeaderboardsXML::WriteProtected(const char* path, const LeaderboardsSnapshot& snapshot, const char* cryptKey,
                                     TString& error) {
    TString text;
    BuildText(snapshot, text);
    // The salt is appended after the closing </leaderboard>, at the very end of the text that gets
    // encrypted.
    text.ConcatPrintf("<salt value=\"%u\"/>", snapshot.salt);
    if (!TextCrypt::EnCrypt(text, true, cryptKey)) {
        error.Printf("cannot protect '%s': out of memory", path);
        return false;
    }
    if (SaveFile(path, reinterpret_cast<const unsigned char*>(text.c_str()), unsigned(text.Length()), PathID_AsIs,
                 SaveFile_Private))
        return true;
    error = LastFileError();
    return false;
}

// The order matters. The damaged file is kept aside before the snapshot, so by the time
// TakeSnapshot runs, only Unreadable still blocks the save. The error text from WriteProtected is
// not passed on.
bool LeaderboardsXML::Save() {
    if (!KeepDamagedFile()) return false;
    bool wasModified = boards.modified;
    LeaderboardsSnapshot snapshot;
    if (!TakeSnapshot(snapshot)) return false;
    TString path(PathBuilder::Access().BuildCPath(file_name, PathID_Storage));
    TString error;
    if (WriteProtected(path.c_str(), snapshot, TextCrypt::CurrentKey(), error)) return true;
    boards.modified = wasModified;
    return false;
}

bool LeaderboardsXML::Load() {
    TString path(PathBuilder::Access().BuildCPath(file_name, PathID_Storage));
    TString text;
    // An empty file is treated like one that failed to load.
    if (!LoadFile(path.c_str(), text, PathID_AsIs) || text.Empty()) {
        struct stat st;
        // An existing regular file that is empty is Damaged, so the next save keeps it aside and
        // writes a fresh one. Anything else that exists but cannot be read is Unreadable, which
        // blocks saving. ENOENT or ENOTDIR means Missing, and saving may start a new file.
        if (stat(path.c_str(), &st) == 0) load_result = (S_ISREG(st.st_mode) && st.st_size == 0) ? Damaged : Unreadable;
        else load_result = errno == ENOENT || errno == ENOTDIR ? Missing : Unreadable;
        boards.file_state = load_result;
        return false;
    }
    if (!TextCrypt::DeCrypt(text)) {
        load_result = Damaged;
        boards.file_state = load_result;
        return false;
    }
    // A plain text is read as it is; one that is no score file is damaged
    // as much as a protected one that does not decode, and kept aside too.
    bool parsed = LoadFromString(text) && element_count != 0;
    load_result = parsed ? Loaded : Damaged;
    boards.file_state = load_result;
    return parsed;
}

// Entries go into the tables while parsing, so modified is cleared only once the whole text has
// been read.
bool LeaderboardsXML::LoadFromString(const TString& text) {
    if (!ParseDocument(text, false)) return false;
    boards.modified = false;
    return true;
}

// An empty reply counts as failure, so Leaderboards::SendTallyhallCommand returns false for it.
bool LeaderboardsXML::LoadReply(const TString& text) {
    return ParseDocument(text, true) && element_count != 0;
}

// All per-document state is reset here, so one reader can parse several texts. Placeholder entries
// are removed only after the whole document has been read. A reply such as code 0 with no message
// notifies nothing.
bool LeaderboardsXML::ParseDocument(const TString& text, bool reply) {
    reply_mode = reply;
    online_sync = false;
    element_count = 0;
    reply_code = 0;
    reply_message.Clear();
    has_reply_info = false;
    current = nullptr;
    ResetPending();
    if (!Parse(text.c_str())) return false;
    if (online_sync) boards.RemoveNoScoresYetEntries();
    if (has_reply_info && (reply_code != 0 || !reply_message.Empty())) boards.NotifyReply(reply_code, reply_message);
    return true;
}

void LeaderboardsXML::ResetPending() {
    pending_score = Leaderboard_Score();
    // Zeroed explicitly, so an entry without a date element fails the date check in DoEndElement
    // and is dropped.
    pending_score.date = 0;
    pending_name.Clear();
    pending_hash = 0;
    pending_rank = 0;
    pending_own = false;
    pending_placeholder = false;
}

// Every element counts toward element_count, including unknown ones. The "value" attribute is
// looked up without regard to case. Child elements fill the pending fields until their entry
// closes.
bool LeaderboardsXML::DoStartElement(const TString& name, const StringPairs& attributes) {
    element_count += 1;
    const TString& value = attributes.ValueByNameI("value");
    switch (GenerateHashFromString(name.c_str())) {
        case HashConst("entry"):
            // A reply never touches the local tables.
            current = reply_mode ? nullptr : boards.GetTableByID(TextToU32(value));
            current_online = false;
            ResetPending();
            break;
        // Online entries are matched by the table's online ID, in a reply as well as in a file.
        case HashConst("online_entry"):
            current = boards.GetTableByOnlineID(value.c_str());
            current_online = true;
            ResetPending();
            break;
        case HashConst("score"):
            pending_score.value = TextToU64(value);
            break;
        case HashConst("date"):
            pending_score.date = TextToU32(value);
            break;
        case HashConst("name"):
            pending_name = value;
            break;
        case HashConst("hash"):
            pending_hash = TextToU32(value);
            break;
        case HashConst("rank"):
            pending_rank = TextToU32(value);
            break;
        // These two flags are set by the element's presence alone, and its value is ignored.
        case HashConst("own_score"):
            pending_own = true;
            break;
        case HashConst("no_scores_yet"):
            pending_placeholder = true;
            break;
        // The flag is checked as each achievement element opens, so it only affects achievements
        // that come after it.
        case HashConst("onlinesync"):
            online_sync = true;
            break;
        // With onlinesync, an achievement is matched by online ID and marked as reported. In a
        // local file it is matched by numeric ID. In a reply without onlinesync it is ignored.
        case HashConst("achievement"):
            if (online_sync) {
                if (Leaderboard_Achievement* a = boards.GetAchievementByOnlineID(value.c_str())) {
                    a->achieved = true;
                    a->reported_online = true;
                }
            } else if (!reply_mode) {
                if (Leaderboard_Achievement* a = boards.GetAchievementByID(TextToU32(value))) a->achieved = true;
            }
            break;
        // Only the local file sets the name and mail, so a server reply cannot change them.
        case HashConst("player"):
            if (!reply_mode) boards.player_name = value;
            break;
        case HashConst("online_id"):
            if (!reply_mode) boards.online_mail = value;
            break;
        // atoi gives 0 for text that is not a number, and code 0 alone triggers no notification.
        case HashConst("code"):
            reply_code = atoi(value.c_str());
            has_reply_info = true;
            break;
        case HashConst("message"):
            reply_message = value;
            has_reply_info = true;
            break;
        default:
            break;
    }
    return true;
}

bool LeaderboardsXML::DoEndElement(const TString& name) {
    uint32_t hash = GenerateHashFromString(name.c_str());
    if (hash == HashConst("entry") && !current_online) {
        // A score or date of 0, whether missing or unreadable, drops the entry.
        if (current && pending_score.value != 0 && pending_score.date != 0) {
            Leaderboard_Score score = pending_score;
            // The file's date stays: it is when the score was made.
            uint32_t rank = current->Insert(score, pending_name.c_str(), false);
            // Insert returns a 1-based rank, or 0 when nothing was inserted; a rank of 3 checks
            // index 2. If the inserted entry's hash differs from the one in the file, it is taken
            // out again.
            if (rank != 0 && current->local_entries[rank - 1]->hash != pending_hash)
                current->local_entries.Remove(rank - 1);
        }
        current = nullptr;
    } else if (hash == HashConst("online_entry") && current_online) {
        if (current) current->InsertOnlineScore(pending_rank, pending_score, pending_name, pending_own,
                                                pending_placeholder);
        current = nullptr;
        current_online = false;
    }
    return true;
}

}  // namespace KW
