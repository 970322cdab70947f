// SPDX-License-Identifier: GPL-3.0-or-later
// The score service commands: their texts, the package they travel in, and
// the URLs built from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/TextCrypt.h"
#include "foundation/Encodings.h"
#include "online/ScoreService.h"
#include "platform/System.h"

using namespace KW;

namespace {

// Each builder puts its parameters after cmd= in a fixed order. The Add case uses the largest
// unsigned 64-bit value to show that the score is printed in full. Table always asks for rows 1 to
// 25 and passes the time range through as a number.
TEST(TallyhallCommand, TextsOfTheThreeCommands) {
    EXPECT_STREQ(TallyhallCommand::Register("a.b-c_d@e.org", "Bob").Text().c_str(),
                 "cmd=register&mail=a.b-c_d@e.org&name=Bob");
    EXPECT_STREQ(TallyhallCommand::Add("pipwhirl_normal", 18446744073709551615ull, "m@x").Text().c_str(),
                 "cmd=add&leaderboard=pipwhirl_normal&score=18446744073709551615&mail=m@x");
    EXPECT_STREQ(TallyhallCommand::Table("pw", 3, "m@x").Text().c_str(),
                 "cmd=xml&leaderboard=pw&start=1&count=25&timerange=3&mail=m@x");
}

TEST(TallyhallCommand, ValuesCannotAddParameters) {
    // Values are percent-encoded so that '&' and '=' inside a mail or name cannot start a
    // parameter of their own. '@', '.', '-' and '_' stay as they are, while space, '%', '+', '#',
    // control bytes and bytes above 0x7F become uppercase %XX escapes.
    TallyhallCommand c = TallyhallCommand::Register("x@y&cmd=add", "A&B=C %+#\x01\xc3\xa9");
    EXPECT_STREQ(c.Text().c_str(), "cmd=register&mail=x@y%26cmd%3Dadd&name=A%26B%3DC%20%25%2B%23%01%C3%A9");
    // Null mail and name give empty values; the parameters themselves are still written.
    TallyhallCommand nulls = TallyhallCommand::Register(nullptr, nullptr);
    EXPECT_STREQ(nulls.Text().c_str(), "cmd=register&mail=&name=");
}

TEST(TallyhallCommand, SentTextEndsWithPlatformAndSalt) {
    TString text;
    // The text that is sent appends os= with the platform name and salt= with the given number.
    // 4294967295 shows that the salt is printed as unsigned.
    TallyhallCommandText(TallyhallCommand::Register("m@x", "N"), 4294967295u, text);
    std::string expected = std::string("cmd=register&mail=m@x&name=N&os=") + GetPlatformName() + "&salt=4294967295";
    EXPECT_EQ(std::string(text.c_str()), expected);
    // Later expectations in this file spell out os=Linux and rely on this.
    EXPECT_STREQ(GetPlatformName(), "Linux");
}

TEST(TallyhallPackage, RoundTripAndNothingInClear) {
    TString text = "cmd=register&mail=someone@example.org&name=Someone&os=Linux&salt=7";
    TString package;
    ASSERT_TRUE(PackTallyhallCommand(text, package));
    std::string p(package.c_str());
    // Only letters, digits, '-', '_' and '=' may appear: Base64 with its two URL-unsafe characters
    // replaced, so the package can sit in a query unescaped.
    EXPECT_EQ(p.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
              std::string::npos);
    // The mail address must not be readable in the package.
    EXPECT_EQ(p.find("someone"), std::string::npos);
    // The protected text is under the score-service key, not the game's.
    TString raw = package;
    // Undoing the URL-compatible form and the Base64 gives the raw protected bytes, which must
    // carry TextCrypt's protected form.
    UnMakeBase64URLCompatible(raw);
    TString decoded;
    FromBase64x(decoded, raw);
    EXPECT_TRUE(TextCrypt::IsProtected(decoded));
    TString withGameKey = decoded;
    // Decrypting with the game's own key must not give back the text, so the two keys differ.
    TextCrypt::DeCrypt(withGameKey, ProtectedTextKey());
    EXPECT_STRNE(withGameKey.c_str(), text.c_str());

    TString back;
    // Unpacking reverses every packing step and must return exactly the packed text.
    ASSERT_TRUE(UnpackTallyhallPackage(package.c_str(), unsigned(package.Length()), back));
    EXPECT_STREQ(back.c_str(), text.c_str());
}

TEST(TallyhallPackage, BadPackagesAreRefused) {
    TString package;
    ASSERT_TRUE(PackTallyhallCommand("cmd=xml&leaderboard=x", package));
    TString out;
    // One changed character breaks the checksum.
    TString tampered = package;
    // Position 4 is switched between two alphabet characters, so the package still decodes and
    // only the checksum can reject it.
    tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(UnpackTallyhallPackage(tampered.c_str(), unsigned(tampered.Length()), out));
    // A refused package leaves the output empty.
    EXPECT_TRUE(out.Empty());
    // Plain Base64 of a command (no protection) is not a package.
    TString plain;
    ToBase64x(plain, reinterpret_cast<const unsigned char*>("cmd=xml"), 7);
    MakeBase64URLCompatible(plain);
    // Base64 without the TextCrypt protection is refused even though its alphabet is valid.
    EXPECT_FALSE(UnpackTallyhallPackage(plain.c_str(), unsigned(plain.Length()), out));
    // Outside the alphabet, empty, too long.
    TString slash = package;
    // '/' belongs to plain Base64 but not to the URL-compatible alphabet, so it is refused.
    slash[1] = '/';
    EXPECT_FALSE(UnpackTallyhallPackage(slash.c_str(), unsigned(slash.Length()), out));
    EXPECT_FALSE(UnpackTallyhallPackage("", 0, out));
    // A null pointer is refused even with a nonzero length.
    EXPECT_FALSE(UnpackTallyhallPackage(nullptr, 5, out));
    // The last argument is a maximum length. One below the package's own length makes the package
    // too long.
    EXPECT_FALSE(UnpackTallyhallPackage(package.c_str(), unsigned(package.Length()), out,
                                            unsigned(package.Length()) - 1));
}

TEST(TallyhallPackage, KeyOverrideFromEnvironment) {
    TString package;
    // While PIPWHIRL_SCORE_KEY is set, packing and unpacking both use that key, so they agree.
    setenv("PIPWHIRL_SCORE_KEY", "another-key", 1);
    ASSERT_TRUE(PackTallyhallCommand("cmd=xml", package));
    TString out;
    EXPECT_TRUE(UnpackTallyhallPackage(package.c_str(), unsigned(package.Length()), out));
    unsetenv("PIPWHIRL_SCORE_KEY");
    // After the variable is unset the default key no longer opens the package, which shows that
    // the variable really replaced the key.
    EXPECT_FALSE(UnpackTallyhallPackage(package.c_str(), unsigned(package.Length()), out));
}

TEST(TallyhallRequest, URLCarriesOnlyThePackage) {
    TString url;
    ASSERT_TRUE(TallyhallRequestURL("http://127.0.0.1:9/tallyhall.php",
                                        TallyhallCommand::Register("m@x", "Name"), 5, url));
    std::string u(url.c_str());
    const std::string prefix = "http://127.0.0.1:9/tallyhall.php?package=";
    // The URL is the service address, "?package=" and the package, with nothing after it.
    ASSERT_EQ(u.compare(0, prefix.size(), prefix), 0);
    std::string package = u.substr(prefix.size());
    // The package contains no '&', '?' or '%', so it cannot split the query and needs no further
    // escaping.
    EXPECT_EQ(package.find_first_of("&?%"), std::string::npos);
    TString text;
    ASSERT_TRUE(UnpackTallyhallPackage(package.c_str(), unsigned(package.size()), text));
    // The tail unpacks to the full sent text, including os and the salt 5 passed in.
    EXPECT_STREQ(text.c_str(), "cmd=register&mail=m@x&name=Name&os=Linux&salt=5");
    // An empty service address is refused.
    EXPECT_FALSE(TallyhallRequestURL("", TallyhallCommand("xml"), 5, url));
}

TEST(TallyhallRequest, NoServiceMeansNoTraffic) {
    // An empty PIPWHIRL_SCORE_URL means there is no service. The send must fail within 0.1 s and
    // clear the stale reply.
    setenv("PIPWHIRL_SCORE_URL", "", 1);
    TString reply = "stale";
    double start = GetTimeSinceBoot();
    EXPECT_FALSE(SendTallyhallCommand(TallyhallCommand::Register("m@x", "n"), true, reply));
    EXPECT_LT(GetTimeSinceBoot() - start, 0.1);
    EXPECT_TRUE(reply.Empty());
    setenv("PIPWHIRL_SCORE_URL", "http://127.0.0.1:1/tallyhall.php", 1);
    // A non-empty variable is returned by ScoreServiceURL unchanged.
    EXPECT_STREQ(ScoreServiceURL().c_str(), "http://127.0.0.1:1/tallyhall.php");
    unsetenv("PIPWHIRL_SCORE_URL");
}

TEST(TallyhallShowURL, PageAddress) {
    TString url;
    // The show page takes readable parameters rather than a package. The board name is
    // percent-encoded, and an empty style-sheet address adds nothing.
    ASSERT_TRUE(TallyhallShowURL("http://s/tallyhall.php", "pw normal", "", url));
    EXPECT_STREQ(url.c_str(), "http://s/tallyhall.php?cmd=show&leaderboard=pw%20normal&start=1&count=25&nav=1");
    // A css value is appended last. Its '=' and '&' are escaped, but ':', '/' and '?' are kept.
    ASSERT_TRUE(TallyhallShowURL("http://s/tallyhall.php", "pw", "http://s/a.css?x=1&y", url));
    EXPECT_STREQ(url.c_str(),
                 "http://s/tallyhall.php?cmd=show&leaderboard=pw&start=1&count=25&nav=1&css=http://s/a.css?x%3D1%26y");
    // An empty service address or an empty board name is refused.
    EXPECT_FALSE(TallyhallShowURL("", "pw", nullptr, url));
    EXPECT_FALSE(TallyhallShowURL("http://s/t.php", "", nullptr, url));
}

// The public page sits in the service's directory, also behind a proxy
// that serves the service under a path of its own.
TEST(ScoreTablePageURL, BesideTheServiceWithBoardRangeAndLanguage) {
    // Each case gives the expected page URL, or null where the call must fail and leave url empty.
    struct Case {
        const char* service;
        const char* board;
        unsigned range;
        const char* language;
        const char* page;  // null: none
    } cases[] = {
        {"http://s:8080/tallyhall.php", "PipwhirlEasy", 0, "", "http://s:8080/?board=easy"},
        {"http://s/tallyhall.php", "PipwhirlNormal", 1, "de", "http://s/?board=normal&lang=de"},
        {"HTTP://s/scores/tallyhall.php", "PipwhirlHard", 3, "fr", "http://s/scores/?board=hard&range=week&lang=fr"},
        {"http://s", "PipwhirlNormal", 2, nullptr, "http://s/?board=normal&range=month"},
        {"s/tallyhall.php?x=a/b", "PipwhirlNormal", 4, "e&x", "http://s/?board=normal&range=day&lang=e%26x"},
        {"http://s/tallyhall.php", "PipwhirlNormal", 9, "", "http://s/?board=normal"},
        {"http://s/tallyhall.php", "Custom", 1, "", nullptr},
        {"https://s/tallyhall.php", "PipwhirlNormal", 1, "", nullptr},
        {"", "PipwhirlNormal", 1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.board);
        TString url;
        // The return value must match whether a page is expected, and on failure url must be
        // empty.
        EXPECT_EQ(ScoreTablePageURL(c.service, c.board, c.range, c.language, url), c.page != nullptr);
        EXPECT_STREQ(url.c_str(), c.page ? c.page : "");
    }
}

}  // namespace
