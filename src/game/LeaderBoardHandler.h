// SPDX-License-Identifier: GPL-3.0-or-later
// Pipwhirl::LeaderBoardHandler: the game's three high-score tables and the
// player's login to the online score service.
//
// One table per difficulty (its id is the difficulty), each filled with ten
// default entries. Online, a finished game is sent as its replay, which the
// score server plays again before the score counts. The tables are registered once per score-table object,
// however many high-score dialogs are built, so their defaults are never
// added twice.
#pragma once

#include <cstdint>

namespace KW {
struct ReplayVerdict;
class SocialHook;
class GameManager;
class Leaderboards;
class Leaderboard_Table;
class Settings;
class TString;
}  // namespace KW

namespace Pipwhirl {

// The player's name, shown with their scores in the tables on this computer
// and sent with them to the score server.
constexpr const char* kPlayerNameSetting = "username";
// The longest name, in characters: as many as a row of the high-score table
// shows beside the longest score.
constexpr unsigned kPlayerNameMax = 16;

// What became of a login the player asked for.
enum LoginResult {
    Login_Done,       // logged in with the name and address
    Login_LoggedOut,  // no address: scores stay on this computer
    Login_NoName,     // an address but no name
    Login_BadMail,    // not an address the server takes
    Login_NoServer,   // no score server is set up
    Login_NoAnswer,   // the server did not answer or refused
};
struct ReplayGame;

// A fixed underlying type: a difficulty comes from a setting and may be any
// number (-1, say), which must still be a value of the type.
enum DifficultyLevel : int { Difficulty_Easy = 0, Difficulty_Normal = 1, Difficulty_Hard = 2 };

class LeaderBoardHandler {
public:
    static constexpr uint32_t kTableCount = 3;
    static constexpr uint32_t kNameLengthLimit = 64;

    static LeaderBoardHandler& Access();
    LeaderBoardHandler() = default;

    void RegisterLeaderboards(KW::GameManager& manager);
    // Registers the tables with a score-table object directly (tools, tests).
    void RegisterLeaderboards(KW::Leaderboards& boards);
    // Enters a finished game's score into the difficulty's table under the
    // player's name (the setting, else "You") and keeps it for posting.
    // Returns the new entry's rank in the local table, 0 when it made none.
    uint32_t CheckAndAddNewHiscore(DifficultyLevel difficulty, unsigned int score);
    // The best score the players of this computer made on the difficulty
    // (the table's default entries do not count); 0 when there is none.
    uint64_t BestOwnScore(DifficultyLevel difficulty) const;
    // Gives the local entry at rank of the difficulty's table a new name
    // (cut to kPlayerNameMax characters); false when there is no such entry.
    bool RenameEntry(DifficultyLevel difficulty, uint32_t rank, const char* name);
    void Post(KW::SocialHook& social_hook);
    // The post's text: the locale text "fb_hiscore_text" with the score.
    static void BuildHiscoreText(KW::TString& out, unsigned int score);
    bool IsLoggedIn() const;
    // Logged in exactly when both "username" and "online_score_mail" are set.
    void UpdateLoginStatusBySettings(KW::Settings& settings);
    void Login(bool on, KW::Settings& settings);
    // Logs in with the name and address of the settings, or out without an
    // address, and says how that went.
    LoginResult LogInAsAsked(KW::Settings& settings);

    // A game the player finished goes to the score server as its replay,
    // when it ended with a score and the player is logged in (the listener
    // of the game's replay session).
    void SubmitFinishedGame(KW::Leaderboards& boards, const ReplayGame& game);
    // The number of the last game sent that no dialog has taken yet (0 for
    // none); taking it leaves none.
    uint32_t TakeUnshownSubmission();
    // What the game-over dialog says about a verdict, in the player's
    // language: "verifying...", the verified rank, or why the game was not
    // counted.
    static void BuildVerdictText(const KW::ReplayVerdict& verdict, KW::TString& out);

    KW::Leaderboard_Table* WaitingTable() const { return post_table; }
    unsigned int WaitingScore() const { return post_score; }

private:
    KW::GameManager* manager = nullptr;
    KW::Leaderboards* leaderboards = nullptr;
    KW::Leaderboard_Table* post_table = nullptr;
    unsigned int post_score = 0;
    uint32_t unshown_submission = 0;
};

}  // namespace Pipwhirl
