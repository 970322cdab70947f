// SPDX-License-Identifier: GPL-3.0-or-later
// The blocking client's reading of a received response: header lines, the
// status, and the body with its chunk-size heuristic.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Hash.h"
#include "online/HTTP.h"

using namespace KW;

namespace {

bool Parse(const std::string& response, TString& body) {
    HttpGet http;
    http.response.Assign(response.data(), uint32_t(response.size()));
    return http.ParseResponse(body);
}

TEST(HTTPResponse, HeaderLines) {
    HttpGet http;
    http.response = "Content-Length: 5\r\nX:y\r\nbare\r\n\r\ntail";
    unsigned hash = 0;
    TString value;
    EXPECT_TRUE(http.GetNextHeaderLine(hash, value));
    EXPECT_EQ(hash, GenerateHashFromString("Content-Length"));
    EXPECT_STREQ(value.c_str(), "5");
    EXPECT_TRUE(http.GetNextHeaderLine(hash, value));
    EXPECT_EQ(hash, GenerateHashFromString("X"));
    EXPECT_STREQ(value.c_str(), "y");
    EXPECT_FALSE(http.GetNextHeaderLine(hash, value));  // no separator: the whole line
    EXPECT_EQ(hash, 0u);
    EXPECT_STREQ(value.c_str(), "bare");
    EXPECT_FALSE(http.GetNextHeaderLine(hash, value));  // the empty line
    EXPECT_STREQ(value.c_str(), "");
    EXPECT_FALSE(http.GetNextHeaderLine(hash, value));  // "tail" ends without CR
    EXPECT_STREQ(value.c_str(), "tail");
    EXPECT_FALSE(http.GetNextHeaderLine(hash, value));  // at the end
}

TEST(HTTPResponse, StatusCode) {
    HttpGet http;
    http.response = "HTTP/1.1 404 Not Found\r\n\r\n";
    EXPECT_EQ(http.GetHttpResultCode(), 404);
    http.response = "";
    EXPECT_EQ(http.GetHttpResultCode(), 100);
}

TEST(HTTPResponse, BodyHeuristic) {
    const std::string head = "HTTP/1.1 200 OK\r\nServer: t\r\n\r\n";
    struct Case {
        std::string body;
        std::string expected;
    } cases[] = {
        {"N", "N"},                                     // one line, no separator
        {"Y\r\n", "Y\r\n"},
        {"5: x\r\nrest", "5: x\r\nrest"},               // value "x" reads as 0
        {"12\r\nhello world!\r\n0\r\n\r\n", "hello world!\r\n0\r\n\r\n"},  // size line dropped
        {"1a\r\n<leaderboard/>\r\n0\r\n\r\n", "<leaderboard/>\r\n0\r\n\r\n"},  // "1a" reads as 1
        {"<leaderboard></leaderboard>", "<leaderboard></leaderboard>"},
        {std::string("ab\0cd", 5), "ab"},               // up to the first NUL
    };
    for (const Case& c : cases) {
        TString body;
        EXPECT_TRUE(Parse(head + c.body, body)) << c.body;
        EXPECT_EQ(std::string(body.c_str(), size_t(body.Length())), c.expected) << c.body;
    }
}

TEST(HTTPResponse, Failures) {
    TString body = "old";
    EXPECT_FALSE(Parse("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", body));
    EXPECT_TRUE(body.Empty());
    EXPECT_FALSE(Parse("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", body));  // nothing after the headers
    EXPECT_FALSE(Parse("garbage", body));
    EXPECT_FALSE(Parse("", body));
    EXPECT_FALSE(Parse("HTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\nx", body));
}

TEST(WebAccess, CallbackSink) {
    WebAccess w(true);
    EXPECT_TRUE(w.Flag());
    char bytes[100];
    for (int i = 0; i < 100; ++i) bytes[i] = char(i);
    EXPECT_EQ(WebAccess::get_data(bytes, 10, 10, &w), 10u);
    EXPECT_EQ(WebAccess::get_data(bytes, 1, 50, &w), 50u);
    ASSERT_EQ(w.ExtraSize(), 150u);
    EXPECT_EQ(w.ExtraData()[99], 99);
    EXPECT_EQ(w.ExtraData()[149], 49);
    // size * count overflowing 32 bits, or growing past the cap, is refused.
    EXPECT_EQ(WebAccess::get_data(bytes, 0x10000, 0x10001, &w), 0u);
    EXPECT_TRUE(w.AdjustBuffer());
    w.max_response_size = 160;
    EXPECT_EQ(WebAccess::get_data(bytes, 1, 11, &w), 0u);
    EXPECT_EQ(w.ExtraSize(), 150u);
    EXPECT_EQ(WebAccess::get_data(bytes, 1, 5, nullptr), 0u);
    w.Close();
    EXPECT_EQ(w.ExtraSize(), 0u);
    EXPECT_EQ(w.Read(), 0);
}

TEST(WebAccess, RefusesWhatItMustNotFetch) {
    // None of these may reach the network: they fail before any connect.
    WebAccess w(false);
    for (const char* url : {"https://127.0.0.1/", "ftp://127.0.0.1/", "http://127.0.0.1/a b",
                            "http://127.0.0.1:99999/", "http://:80/"}) {
        EXPECT_FALSE(w.Open(url)) << url;
        EXPECT_EQ(w.Read(), 0);
        EXPECT_FALSE(w.IsConnected());
    }
    EXPECT_FALSE(w.Open(nullptr));
}

}  // namespace
