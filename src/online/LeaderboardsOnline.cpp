// SPDX-License-Identifier: GPL-3.0-or-later
// The leaderboards' side of the online score service: logging in, sending
// scores, fetching a table's online list and reading the replies.
#include "data/Settings.h"
#include "foundation/Encodings.h"
#include "online/Leaderboards.h"
#include "online/ReplayUpload.h"
#include "online/ScoreService.h"
#include "platform/System.h"

namespace KW {

bool Leaderboards::SendTallyhallCommand(bool readReply, const TallyhallCommand& command) {
    TString reply;
    if (!KW::SendTallyhallCommand(command, readReply, reply)) return false;
    if (!readReply) return true;
    LeaderboardsXML reader(*this);
    return reader.LoadReply(reply);
}

void Leaderboards::SetOnlineMail(const TString& mail) {
    online_mail = mail;
    if (settings) settings->Set(kOnlineScoreMail, mail);
}

void Leaderboards::SetOnlinePlayerName(const TString& givenName, const TString& givenMail) {
    // The arguments may be our own fields.
    TString name(givenName), mail(givenMail);
    if (name.Equals(player_name) && mail.Equals(online_mail)) {
        MakeXMLConform(player_name);
        MakeXMLConform(online_mail);
        return;
    }
    if (!name.Equals(player_name)) player_name = name;
    SetOnlineMail(mail);
    MakeXMLConform(player_name);
    MakeXMLConform(online_mail);
    if (online_mail.Empty()) return;
    if (!SendTallyhallCommand(true, TallyhallCommand::Register(online_mail.c_str(), player_name.c_str())))
        SetOnlineMail(TString());
}

bool Leaderboards::ToggleLogin() {
    if (!IsConnectedToOnlineService()) return true;
    SetOnlinePlayerName(player_name, TString());
    return false;
}

bool Leaderboards::RequestUpdatedOnlineLeaderboard(Leaderboard_Table* table) {
    if (!table || table_request_running || table->online_id.Empty()) return false;
    table->online_unsorted = true;
    table_request_running = true;
    bool ok = SendTallyhallCommand(
        true, TallyhallCommand::Table(table->online_id.c_str(), mode == 0 ? 1 : mode, online_mail.c_str()));
    table_request_running = false;
    table->online_requested = true;
    table->online_request_failed = !ok;
    table->online_request_time = GetTimeSinceBoot();
    table->online_request_mode = mode;
    table->online_request_mail = online_mail;
    return ok;
}

void Leaderboard_Table::SendOnlineScore(const Leaderboard_Score& score) {
    if (score.value == 0 || !owner || !owner->IsConnectedToOnlineService() || online_id.Empty()) return;
    // The reply is not read: the score arrived or it did not, and neither
    // changes anything here.
    owner->SendTallyhallCommand(false,
                                TallyhallCommand::Add(online_id.c_str(), score.value, owner->online_mail.c_str()));
}

uint32_t Leaderboards::SubmitReplay(std::string replay) {
    TString service = ScoreServiceURL();
    if (!IsConnectedToOnlineService() || service.Empty()) return 0;
    // Finished submissions beyond the few kept are dropped, oldest first;
    // running ones stay (dropping one would wait for it).
    for (auto it = submissions.begin(); submissions.size() >= kKeptSubmissions && it != submissions.end();) {
        if (it->upload->Done()) it = submissions.erase(it);
        else ++it;
    }
    uint32_t number = ++last_submission;
    submissions.push_back(
        {number, std::make_unique<ReplayUpload>(service.c_str(), online_mail.c_str(), std::move(replay))});
    return number;
}

bool Leaderboards::GetSubmissionVerdict(uint32_t number, ReplayVerdict& verdict) {
    for (Submission& s : submissions) {
        if (s.number != number) continue;
        verdict = s.upload->Verdict();
        if (verdict.outcome == ReplayVerdict::Outcome_Verified && !s.told) {
            // The table has a new entry on the server: what was fetched
            // before is out of date.
            s.told = true;
            if (Leaderboard_Table* table = GetTableByOnlineID(verdict.leaderboard.c_str())) table->ClearOnlineEntries();
        }
        return true;
    }
    return false;
}

bool Leaderboards::BuildScoreTablePageURL(uint32_t tableID, TString& url) const {
    url.Clear();
    Leaderboard_Table* table = GetTableByID(tableID);
    if (!table) return false;
    TString service = ScoreServiceURL();
    // The game's own tables have the server's public page, in the time
    // range shown; any other table the service's page of that one table.
    return ScoreTablePageURL(service.c_str(), table->online_id.c_str(), mode, show_page_language.c_str(), url) ||
           TallyhallShowURL(service.c_str(), table->online_id.c_str(), show_page_css.c_str(), url);
}

void Leaderboards::OpenScoreTablePage(uint32_t tableID, bool) {
    TString url;
    if (BuildScoreTablePageURL(tableID, url)) OpenURL(url.c_str());
}

}  // namespace KW
