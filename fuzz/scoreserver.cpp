// SPDX-License-Identifier: GPL-3.0-or-later
// The score server's requests: whatever the query or the command inside a
// package, the server must answer without crashing, and every XML reply it
// gives the game must be well-formed. The first byte chooses the way in: a
// raw tallyhall query (show pages, packages), the rest packed as a command
// the way the game packs one, or an update question. Well-formed here means
// every element closed and no control byte a name could smuggle in.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ScoreServer.h"
#include "ScratchDir.h"
#include "data/SimpleXML.h"
#include "online/ScoreService.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

class Balance : public KW::SimpleXML {
public:
    bool DoStartElement(const KW::TString&, const KW::StringPairs&) override {
        ++open;
        return true;
    }
    bool DoEndElement(const KW::TString&) override {
        --open;
        return true;
    }
    int open = 0;
};

bool WellFormed(const std::string& xml) {
    for (unsigned char c : xml)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    Balance reader;
    reader.Parse(xml.c_str());
    return reader.open == 0 && reader.Depth() == 0;
}

// One server for the whole run, its database in a private directory (made
// first, so it is removed after the server has closed the database).
scoreserver::ScoreServer& Server() {
    static const ScratchDir dir("fuzz-scoreserver");
    static std::unique_ptr<scoreserver::ScoreServer> server = [] {
        scoreserver::Options options;
        options.port = 0;
        options.db = dir.path + "/scores.db";
        options.latest_version = 5;
        options.log = false;
        auto s = std::make_unique<scoreserver::ScoreServer>(options);
        std::string error;
        Check(s->Start(error) >= 0);
        return s;
    }();
    return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const uint32_t now = 1800000000u;
    scoreserver::Reply reply;
    switch (data[0] % 3) {
        case 0:
            reply = Server().HandleTallyhall(text, now);
            break;
        case 1: {
            KW::TString package;
            if (!KW::PackTallyhallCommand(KW::TString(text.data(), uint32_t(text.size())), package)) return 0;
            reply = Server().HandleTallyhall("package=" + std::string(package.c_str()), now);
            break;
        }
        default:
            reply = Server().HandleIsUpToDate(text);
            break;
    }
    Check(reply.status >= 200 && reply.status < 600);
    if (reply.status == 200 && reply.content_type.find("xml") != std::string::npos) {
        Check(WellFormed(reply.body));
    }
    return 0;
}
