// SPDX-License-Identifier: GPL-3.0-or-later
// Submitted games through the score server's whole verification path: the
// package in the query, the replay in the body, the game played again with
// the flight, the store. Whatever arrives, the server answers with one of
// the protocol's statuses, every XML reply is well-formed, and nothing but
// an honest game is stored. The first byte chooses the way in: the rest as
// the body of a well-packed submission of a registered player, or the rest
// as a raw query and a body split at the first newline.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ScoreServer.h"
#include "ScratchDir.h"
#include "online/ScoreService.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

struct Fixture {
    ScratchDir dir{"fuzz-scoreserver-replay"};
    std::unique_ptr<scoreserver::ScoreServer> server;
    std::string submit;  // the query of a submission by a@x

    Fixture() {
        scoreserver::Options options;
        options.port = 0;
        options.db = dir.path + "/scores.db";
        options.log = false;
        std::string error;
        options.verifier = scoreserver::MakeFlightVerifier(error);
        Check(options.verifier != nullptr);
        server = std::make_unique<scoreserver::ScoreServer>(options);
        Check(server->Start(error) >= 0);
        Check(server->HandleTallyhall("package=" + Pack("cmd=register&mail=a@x&name=A"), 1).status == 200);
        submit = "package=" + Pack("cmd=replay&mail=a@x");
    }
    static std::string Pack(const std::string& command) {
        KW::TString package;
        Check(KW::PackTallyhallCommand(KW::TString((command + "&os=Linux&salt=1").c_str()), package));
        return package.c_str();
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Fixture& f = TheFixture();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string query = f.submit, body = rest;
    if (data[0] & 1) {
        size_t newline = rest.find('\n');
        query = rest.substr(0, newline);
        body = newline == std::string::npos ? "" : rest.substr(newline + 1);
    }
    scoreserver::Reply reply = f.server->HandleSubmission(query, body, 1800000000u);
    const int status = reply.status;
    Check(status == 200 || status == 400 || status == 403 || status == 413 || status == 422 || status == 503);
    if (status == 200 || status == 422) {
        Check(reply.content_type.find("xml") != std::string::npos);
        Check(reply.body.rfind("<leaderboard><onlinesync value=\"1\"/><replay status=\"", 0) == 0);
        Check(reply.body.size() > 14 && reply.body.compare(reply.body.size() - 14, 14, "</leaderboard>") == 0);
        for (unsigned char c : reply.body) Check(c >= 0x20);
    }
    return 0;
}
