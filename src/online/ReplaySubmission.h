// SPDX-License-Identifier: GPL-3.0-or-later
// Sending a finished game to the score server as a replay, which the server
// plays again with the game's own flight rules and ranks by the score it
// computes itself: the protocol both sides follow.
//
// Request:
//   POST <score service URL>?package=<P>
//   Content-Type: application/octet-stream
//   Content-Length: <n>                     (at most kReplayBodyLimit)
//   <body: a replay file holding exactly one game>
// P is the usual protected, URL-safe package of the command text
//   "cmd=replay&mail=<online mail>"
// followed by "&os=" and "&salt=" as every command (ScoreService.h). The
// table is the one of the game's difficulty (kReplayBoards); the score is
// the one the server computes.
//
// Replies (always with Content-Length; XML in the leaderboards vocabulary):
//   200  <leaderboard><onlinesync value="1"/>
//          <replay status="verified" leaderboard="ID" score="S" rank="R" id="N"/>
//        </leaderboard>
//        rank: the player's all-time rank on that table after this game
//        (1 = best; the player's best game decides it); id: the stored
//        replay, downloadable as GET /replay?id=N.
//   422  the same document with <replay status="refused" reason="REASON"/>,
//        REASON one of kReplayRefusals.
//   413  body longer than kReplayBodyLimit (reason "too_long" when the
//        server read the command).
//   403  the mail is not registered; 400 a bad package or command.
//   503  with Retry-After: the server has too many games waiting to be
//        checked, or its database did not answer; send the same again after
//        that many seconds.
// A game is stored once: sending the same replay again is refused as
// "duplicate" and changes nothing.
//
// A stored game is GET /replay?id=N (application/octet-stream). Pages link
// it for the game as pipwhirl://HOST[:PORT]/replay?id=N, which the game
// fetches over http from HOST[:PORT] at that path.
#pragma once

#include <cstddef>

namespace KW {

constexpr const char kReplayCommand[] = "replay";
constexpr size_t kReplayBodyLimit = 1024 * 1024;
constexpr const char kReplayLinkScheme[] = "pipwhirl";
constexpr const char kReplayLinkPath[] = "/replay";

// The table of each difficulty (0 easy, 1 normal, 2 hard).
constexpr const char* const kReplayBoards[3] = {"PipwhirlEasy", "PipwhirlNormal", "PipwhirlHard"};

// Why a replay was refused.
//   damaged    not a replay file, cut short, or not exactly one game
//   version    written by another program or file format version
//   mismatch   played again, the game ends differently from the result it
//              records (an edited file, or a game of other rules)
//   too_long   more than kReplayBodyLimit bytes or the longest game
//   duplicate  this game was sent before
constexpr const char* const kReplayRefusals[] = {"damaged", "version", "mismatch", "too_long", "duplicate"};

}  // namespace KW
