// SPDX-License-Identifier: GPL-3.0-or-later
// URL splitting, the fetchable-URL rule and percent-encoding.
#include <gtest/gtest.h>

#include <string>

#include "online/URL.h"

using namespace KW;

namespace {

// One expected split: the host with any port, the path from the first '/', and the query after the
// first '?' without the '?' itself.
struct Decomposed {
    const char* url;
    const char* host;
    const char* path;
    const char* query;
};

TEST(DecomposeURL, SplitsHostPathAndQuery) {
    // "://" counts as a scheme only when no '/' comes before it. The scheme is matched without
    // regard to case.
    const Decomposed cases[] = {
        {"http://H/a/b.php?x=1&y=2", "H", "/a/b.php", "x=1&y=2"},
        {"http://example.org", "example.org", "", ""},
        {"http://127.0.0.1:8080/tallyhall.php", "127.0.0.1:8080", "/tallyhall.php", ""},
        {"HTTP://h/p", "h", "/p", ""},
        {"h/x", "h", "/x", ""},                           // no scheme
        {"host/a://b", "host", "/a://b", ""},             // '/' before "://": no scheme
        {"http://h?x=1", "h", "", "x=1"},                 // query straight after the host
        {"http://h/p?a=1?b=2", "h", "/p", "a=1?b=2"},     // first '?' splits
    };
    for (const Decomposed& c : cases) {
        TString host, path, query;
        ASSERT_TRUE(DecomposeURL(c.url, &host, &path, &query)) << c.url;
        EXPECT_STREQ(host.c_str(), c.host) << c.url;
        EXPECT_STREQ(path.c_str(), c.path) << c.url;
        EXPECT_STREQ(query.c_str(), c.query) << c.url;
    }
    // Null or empty URLs fail. Null output pointers are accepted and only skip that part of the
    // result.
    EXPECT_FALSE(DecomposeURL(nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(DecomposeURL("", nullptr, nullptr, nullptr));
    EXPECT_TRUE(DecomposeURL("http://h/p", nullptr, nullptr, nullptr));
}

TEST(SplitHostPort, PortsAndErrors) {
    TString name;
    unsigned short port = 0;
    // Without a port, 80 is filled in.
    EXPECT_TRUE(SplitHostPort("example.org", name, port));
    EXPECT_STREQ(name.c_str(), "example.org");
    EXPECT_EQ(port, 80);
    // 65535, the largest value of the unsigned short, is still accepted.
    EXPECT_TRUE(SplitHostPort("127.0.0.1:65535", name, port));
    EXPECT_STREQ(name.c_str(), "127.0.0.1");
    EXPECT_EQ(port, 65535);
    // An empty name, an empty or zero port, a port above 65535, non-digits, signs and a second
    // colon all fail.
    for (const char* bad : {"", "h:", ":80", "h:0", "h:65536", "h:8o", "h:-1", "h:80:81"})
        EXPECT_FALSE(SplitHostPort(bad, name, port)) << bad;
}

// Only http counts, whether or not the scheme is written. A space, tab, CR, LF or DEL byte
// anywhere makes the URL unfetchable, while an escaped space (%20) is fine.
TEST(IsFetchableURL, OnlyPlainHttpWithoutBlanksOrControls) {
    for (const char* ok : {"http://h/p", "HTTP://h", "h/p?x=1", "http://h:81/a%20b"})
        EXPECT_TRUE(IsFetchableURL(ok)) << ok;
    for (const char* bad : {"", "https://h/", "ftp://h/", "file:///etc/passwd", "http://h/a b", "http://h/\x7f",
                            "http://h/a\r\nX: y", "http://h/\t"})
        EXPECT_FALSE(IsFetchableURL(bad)) << bad;
    EXPECT_FALSE(IsFetchableURL(nullptr));
}

TEST(PercentEncode, EncodesOnlyTheSpecialBytes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain.name-1_x@y.z", "plain.name-1_x@y.z"},  // byte-identical
        {"a&b=c", "a%26b%3Dc"},
        {"100%+#", "100%25%2B%23"},
        {"a b\tc", "a%20b%09c"},
        {"\x7f\xc3\xa9", "%7F%C3%A9"},
        {"", ""},
    };
    // Each case must also decode back to its input, so the encoding loses nothing for these bytes.
    for (const Case& c : cases) {
        TString out;
        PercentEncode(c.in, out);
        EXPECT_STREQ(out.c_str(), c.out) << c.in;
        TString back;
        PercentDecode(out.c_str(), unsigned(out.Length()), back);
        EXPECT_STREQ(back.c_str(), c.in);
    }
}

TEST(PercentDecode, LeavesMalformedEscapesAlone) {
    TString out;
    // "%zz" and "%4" are not followed by two hex digits and stay as text, "%41" becomes 'A', '+'
    // stays '+' rather than becoming a space, and the lone trailing '%' stays. The result is
    // "%zz%4A+%".
    PercentDecode("%zz%4%41+%", 10, out);
    EXPECT_STREQ(out.c_str(), "%zz%4A+%");
}

TEST(ParseQuery, NamesAndDecodedValues) {
    StringPairs pairs;
    // The empty piece between "&&" is skipped, a name without '=' gets an empty value, and only
    // the first '=' splits. That leaves five pairs.
    std::string q = "cmd=add&name=a%26b%3Dc&&flag&empty=&x=1=2";
    ParseQuery(q.data(), unsigned(q.size()), pairs);
    ASSERT_EQ(pairs.Count(), 5u);
    EXPECT_STREQ(pairs.ValueByNameI("cmd").c_str(), "add");
    EXPECT_STREQ(pairs.ValueByNameI("name").c_str(), "a&b=c");
    // flag is at index 2, right after cmd and name, so the empty piece was not counted.
    EXPECT_EQ(pairs.IndexOfNameI("flag"), 2);
    EXPECT_STREQ(pairs.ValueByNameI("empty").c_str(), "");
    EXPECT_STREQ(pairs.ValueByNameI("x").c_str(), "1=2");
}

}  // namespace
