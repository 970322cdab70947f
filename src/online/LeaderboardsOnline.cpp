// SPDX-License-Identifier: GPL-3.0-or-later
// The leaderboards' side of the online score service: logging in, sending
// scores, fetching a table's online list and reading the replies.
#include "core/Settings.h"
#include "foundation/Encodings.h"
#include "online/Leaderboards.h"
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

bool Leaderboards::BuildScoreTablePageURL(uint32_t tableID, TString& url) const {
    url.Clear();
    Leaderboard_Table* table = GetTableByID(tableID);
    if (!table) return false;
    TString service = ScoreServiceURL();
    return TallyhallShowURL(service.c_str(), table->online_id.c_str(), show_page_css.c_str(), url);
}

void Leaderboards::OpenScoreTablePage(uint32_t tableID, bool) {
    TString url;
    if (BuildScoreTablePageURL(tableID, url)) OpenURL(url.c_str());
}

}  // namespace KW
