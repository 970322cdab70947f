// SPDX-License-Identifier: GPL-3.0-or-later
// The high-score dialog against a score service on 127.0.0.1 that has no
// scores: the dialog must not ask it again in every frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/GameManager.h"
#include "data/Paths.h"
#include "data/TempDir.h"
#include "layout/Layout.h"
#include "online/Leaderboards.h"
#include "online_scores/TinyService.h"
#include "game/Highscores.h"

namespace {

// The title's part here: it owns the high-score dialog.
class Host : public KW::GameState {
public:
    Host() : KW::GameState(Pipwhirl::State_Title) { sub_states.RegisterState(new Pipwhirl::Highscores()); }
};

std::string Command(const std::string& command) {
    size_t at = command.find("cmd=");
    return at == std::string::npos ? "" : command.substr(at + 4, command.find('&', at) - at - 4);
}

TEST(HighscoresOnline, AnEmptyServiceIsAskedOncePerTableAndMode) {
    test::TinyService service;
    ASSERT_FALSE(service.URL().empty());
    setenv("PIPWHIRL_SCORE_URL", service.URL().c_str(), 1);
    TempDir no_data;
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, no_data.path.c_str());
    KW::GameManager& manager = KW::GameManager::Access();
    manager.SetFixedFrameTime(1.0 / 60.0);
    Host* host = new Host();
    manager.RegisterState(host);
    manager.Update();
    manager.GetLeaderboards().SetOnlinePlayerName(KW::TString("Ann"), KW::TString("ann@example.org"));
    ASSERT_TRUE(manager.GetLeaderboards().IsConnectedToOnlineService());

    host->SubStates().ChangeToState(Pipwhirl::State_Highscores);
    manager.Update();
    auto* dialog = static_cast<Pipwhirl::Highscores*>(host->SubStates().Current());
    ASSERT_NE(dialog, nullptr);
    KW::Layout* layout = dialog->MainLayout();

    auto table_requests = [&] {
        int n = 0;
        for (const std::string& command : service.Commands()) n += Command(command) == "xml";
        return n;
    };
    layout->SetVariableText("online_state", "1");
    for (int frame = 0; frame < 120; ++frame) manager.Update();
    EXPECT_EQ(table_requests(), 1) << "one table, one mode";
    EXPECT_EQ(layout->GetVariable("name0"), "") << "the service has no scores";

    // Another difficulty asks once for its own table; back to the first
    // table and to the local list asks nothing.
    layout->SetVariableText("dif_state", "2");
    for (int frame = 0; frame < 120; ++frame) manager.Update();
    layout->SetVariableText("dif_state", "1");
    layout->SetVariableText("online_state", "0");
    for (int frame = 0; frame < 120; ++frame) manager.Update();
    EXPECT_EQ(table_requests(), 2);
    EXPECT_EQ(layout->GetVariable("name0"), "1.  Marlow");
    EXPECT_LE(dialog->FillCount(), 5u) << "filled when the table shown changes, not every frame";

    KW::GameManager::Destroy();
    unsetenv("PIPWHIRL_SCORE_URL");
}

}  // namespace
