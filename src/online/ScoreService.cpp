// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/ScoreService.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "data/Settings.h"
#include "data/TextCrypt.h"
#include "foundation/Encodings.h"
#include "foundation/RandomMT.h"
#include "online/HTTP.h"
#include "online/ReplaySubmission.h"
#include "online/URL.h"
#include "platform/System.h"

namespace KW {

// The environment variable wins even when set to an empty string, and then every command fails
// before any network access; only an unset variable falls back to the setting.
static TString ServiceURL(const char* envName, const char* setting) {
    if (const char* env = getenv(envName)) return TString(env);
    return Settings::Access().Get(setting);
}

TString ScoreServiceURL() { return ServiceURL("PIPWHIRL_SCORE_URL", kScoreServiceURLSetting); }
TString UpdateServiceURL() { return ServiceURL("PIPWHIRL_UPDATE_URL", kUpdateServiceURLSetting); }

// Every command text starts with "cmd=" and the percent-encoded name, so each Param only has to
// append "&name=value".
TallyhallCommand::TallyhallCommand(const char* cmd) {
    text = "cmd=";
    PercentEncode(cmd, text);
}

TallyhallCommand TallyhallCommand::Register(const char* mail, const char* name) {
    TallyhallCommand c("register");
    c.Param("mail", mail).Param("name", name);
    return c;
}

TallyhallCommand TallyhallCommand::Add(const char* leaderboard, uint64_t score, const char* mail) {
    TallyhallCommand c("add");
    c.Param("leaderboard", leaderboard).Param("score", score).Param("mail", mail);
    return c;
}

TallyhallCommand TallyhallCommand::Table(const char* leaderboard, unsigned timeRange, const char* mail) {
    TallyhallCommand c("xml");
    c.Param("leaderboard", leaderboard).Param("start", 1).Param("count", 25);
    c.Param("timerange", timeRange).Param("mail", mail);
    return c;
}

TallyhallCommand& TallyhallCommand::Param(const char* name, const char* value) {
    text += "&";
    text += name;
    text += "=";
    // A null value is sent as an empty parameter ("&name=") rather than dropped, so the server
    // still receives the name.
    PercentEncode(value ? value : "", text);
    return *this;
}

TallyhallCommand& TallyhallCommand::Param(const char* name, uint64_t value) {
    text.ConcatPrintf("&%s=%" PRIu64, name, value);
    return *this;
}

// The platform and the salt always follow the command, so the text ends in "&os=...&salt=N", for
// salt 42 "&salt=42".
void TallyhallCommandText(const TallyhallCommand& command, unsigned salt, TString& text) {
    text = command.Text();
    text += "&os=";
    PercentEncode(GetPlatformName(), text);
    text.ConcatPrintf("&salt=%u", salt);
}

bool PackTallyhallCommand(const TString& text, TString& package) {
    package.Clear();
    TString protectedText = text;
    // The whole text is protected before it is encoded, salt included, so a new salt changes the
    // package even when the command stays the same; a failed encryption returns false with package
    // empty.
    if (!TextCrypt::EnCrypt(protectedText, false, ScoreServiceKey())) return false;
    ToBase64x(package, reinterpret_cast<const unsigned char*>(protectedText.c_str()),
              unsigned(protectedText.Length()));
    // The URL-safe alphabet lets the package stand as a query value without percent-encoding; an
    // empty result counts as failure.
    MakeBase64URLCompatible(package);
    return !package.Empty();
}

bool UnpackTallyhallPackage(const char* package, unsigned length, TString& text, unsigned maxLength) {
    text.Clear();
    // Length is checked before any decoding, so an empty or oversized package is rejected at once;
    // the byte loop then admits only the URL-safe alphabet and '=' padding.
    if (!package || length == 0 || length > maxLength) return false;
    for (unsigned i = 0; i < length; ++i) {
        char c = package[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '=';
        if (!ok) return false;
    }
    TString encoded(package, length);
    UnMakeBase64URLCompatible(encoded);
    FromBase64x(text, encoded);
    if (!TextCrypt::IsProtected(text) || !TextCrypt::DeCrypt(text, ScoreServiceKey())) {
        text.Clear();
        return false;
    }
    // The checksum guards the bytes, not the key: a package made under
    // another key decodes to noise, which does not start like a command.
    // A NUL inside cannot come from our client either.
    if (strncmp(text.c_str(), "cmd=", 4) != 0 || strlen(text.c_str()) != size_t(text.Length())) {
        text.Clear();
        return false;
    }
    return true;
}

bool TallyhallRequestURL(const char* serviceURL, const TallyhallCommand& command, unsigned salt,
                             TString& url) {
    url.Clear();
    // An empty service URL stops here, before packing, which is how an unconfigured service fails
    // without network traffic.
    if (!serviceURL || !*serviceURL) return false;
    TString text, package;
    TallyhallCommandText(command, salt, text);
    if (!PackTallyhallCommand(text, package)) return false;
    url = serviceURL;
    url += "?package=";
    url += package;
    return true;
}

bool SendTallyhallCommand(const char* serviceURL, const TallyhallCommand& command, bool readReply,
                          TString& reply) {
    reply.Clear();
    TString url;
    // Each send draws a new salt from the engine's generator, so repeated sends of one command
    // carry different salts.
    if (!TallyhallRequestURL(serviceURL, command, BuiltInRandomGenerator.Rand(), url)) return false;
    WebAccess access(false);
    if (!access.Open(url.c_str())) return false;
    // Success means only that Open succeeded; the body is read only when asked for, and reply
    // stays empty otherwise.
    if (readReply) access.GetBufferAsString(reply);
    return true;
}

bool SendTallyhallCommand(const TallyhallCommand& command, bool readReply, TString& reply) {
    TString service = ScoreServiceURL();
    return SendTallyhallCommand(service.c_str(), command, readReply, reply);
}

bool TallyhallShowURL(const char* serviceURL, const char* leaderboard, const char* css, TString& url) {
    url.Clear();
    if (!serviceURL || !*serviceURL || !leaderboard || !*leaderboard) return false;
    url = serviceURL;
    url += "?cmd=show&leaderboard=";
    PercentEncode(leaderboard, url);
    url += "&start=1&count=25&nav=1";
    if (css && *css) {
        url += "&css=";
        PercentEncode(css, url);
    }
    return true;
}

bool ScoreTablePageURL(const char* serviceURL, const char* leaderboard, unsigned timeRange, const char* language,
                       TString& url) {
    // The three words line up index by index with kReplayBoards, so board b of that array is named
    // kBoardWords[b] on the page.
    static const char* const kBoardWords[3] = {"easy", "normal", "hard"};
    // Time ranges 0 and 1 have no word and add no range parameter; 2 to 4 give month, week and
    // day; 5 and above are also left out.
    static const char* const kRangeWords[5] = {nullptr, nullptr, "month", "week", "day"};
    url.Clear();
    int board = -1;
    for (int b = 0; b < 3; ++b)
        if (leaderboard && strcmp(leaderboard, kReplayBoards[b]) == 0) board = b;
    RequestTarget where;
    // SplitRequestURL applies IsFetchableURL, so a service URL with https or any other scheme but
    // http gives no page.
    if (board < 0 || !serviceURL || !SplitRequestURL(serviceURL, where)) return false;
    // The page is the service's directory: "/tallyhall.php" gives "/", and
    // "/scores/tallyhall.php" behind a proxy "/scores/".
    const char* target = where.target.c_str();
    size_t pathLength = strcspn(target, "?");
    while (pathLength > 0 && target[pathLength - 1] != '/') --pathLength;
    url = "http://";
    url += where.host_port;
    url.Append(target, uint32_t(pathLength));
    url += "?board=";
    url += kBoardWords[board];
    if (timeRange < 5 && kRangeWords[timeRange]) {
        url += "&range=";
        url += kRangeWords[timeRange];
    }
    if (language && *language) {
        url += "&lang=";
        PercentEncode(language, url);
    }
    return true;
}

}  // namespace KW
