// SPDX-License-Identifier: GPL-3.0-or-later
// The online score service, client side: the command texts, their packing
// into the one "package" query parameter, and the request itself.
//
// A command is a query text ("cmd=add&leaderboard=...&score=...&mail=...")
// followed by "&os=<platform>&salt=<random>". It travels as protected text
// under the score-service key, Base64-encoded with the URL-safe alphabet, so
// the request URL is the service URL + "?package=" + that text and nothing
// else. Values inside the command are percent-encoded (see
// PercentEncode), so a name with '&' or '=' cannot add parameters; plain
// values stay byte-identical. Replies are XML in the leaderboards.dat
// vocabulary and are read by the leaderboards.
//
// The service is a setting with an environment override. With no service
// configured every command fails at once without touching the network.
#pragma once

#include <cstdint>

#include "data/Settings.h"  // the settings holding the endpoints (kScoreServiceURLSetting)
#include "foundation/TString.h"

namespace KW {

// PIPWHIRL_SCORE_URL when it is set (even to nothing), else the setting.
TString ScoreServiceURL();
// PIPWHIRL_UPDATE_URL when it is set, else the setting.
TString UpdateServiceURL();

class TallyhallCommand {
public:
    // Starts the text with "cmd=" and the command name.
    explicit TallyhallCommand(const char* cmd);

    // "cmd=register&mail=%s&name=%s"
    static TallyhallCommand Register(const char* mail, const char* name);
    // "cmd=add&leaderboard=%s&score=%llu&mail=%s"
    static TallyhallCommand Add(const char* leaderboard, uint64_t score, const char* mail);
    // "cmd=xml&leaderboard=%s&start=1&count=25&timerange=%u&mail=%s"
    static TallyhallCommand Table(const char* leaderboard, unsigned timeRange, const char* mail);

    // Appends "&name=value" with the value percent-encoded.
    TallyhallCommand& Param(const char* name, const char* value);
    TallyhallCommand& Param(const char* name, uint64_t value);

    const TString& Text() const { return text; }

private:
    TString text;
};

// The command text as it is sent: the command, "&os=" with the platform
// name and "&salt=" with salt.
void TallyhallCommandText(const TallyhallCommand& command, unsigned salt, TString& text);

// Protects text under the score-service key (no compression) and encodes it
// with the URL-safe Base64 alphabet. False when encryption fails.
bool PackTallyhallCommand(const TString& text, TString& package);
// The reverse, for the server: false unless the package uses only the
// URL-safe alphabet, is at most maxLength bytes, decodes to protected text
// and passes its checksum, and the text starts with "cmd=" (which a package
// made under another key does not).
bool UnpackTallyhallPackage(const char* package, unsigned length, TString& text,
                                unsigned maxLength = 16384);

// serviceURL + "?package=" + the packed command text with salt.
bool TallyhallRequestURL(const char* serviceURL, const TallyhallCommand& command, unsigned salt,
                             TString& url);

// Sends the command to the service at serviceURL (the configured one for the
// overload without). True when the request succeeded; with readReply the
// body is left in reply (always emptied first). An empty service URL fails
// without any network traffic.
bool SendTallyhallCommand(const char* serviceURL, const TallyhallCommand& command, bool readReply,
                          TString& reply);
bool SendTallyhallCommand(const TallyhallCommand& command, bool readReply, TString& reply);

// The web page of a table: serviceURL +
// "?cmd=show&leaderboard=%s&start=1&count=25&nav=1" (+ "&css=%s" when css is
// not empty), values percent-encoded. False for an empty service URL or id.
bool TallyhallShowURL(const char* serviceURL, const char* leaderboard, const char* css, TString& url);

// The public page of the game's tables (kReplayBoards), beside the service:
// the directory of serviceURL + "?board=easy|normal|hard", "&range=month|
// week|day" for the time ranges 2 to 4, and "&lang=" with language when it
// is not empty. False for an empty service URL, one the client would not
// fetch, or another table.
bool ScoreTablePageURL(const char* serviceURL, const char* leaderboard, unsigned timeRange, const char* language,
                       TString& url);

}  // namespace KW
