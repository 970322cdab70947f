// SPDX-License-Identifier: GPL-3.0-or-later
// A headless flight on the game's own data: the real Flight with the game
// manager's services, driven one frame at a time with chosen inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/GameManager.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "game/Flight.h"
#include "game/PlayerData.h"
#include "layout/Layout.h"
#include "resources/Resources.h"

namespace test {

inline std::string GameDataDir() {
    const char* source = getenv("PIPWHIRL_SOURCE_DIR");
    return std::string(source ? source : ".") + "/assets";
}

// Points the registry at a data directory (re-reading res.xml).
inline void UseDataDir(const std::string& dir) {
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, dir.c_str());
    KW::PathBuilder::Access().SetPrefix(KW::PathID_Data, dir.c_str());
    KW::Resources::Access().Clear();
}

class FlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The game manager lives for the whole program: the player data
        // singleton keeps pointers into it.
        KW::GameManager::Access();
        UseDataDir(GameDataDir());
        // The timings the tests expect are those of the easy landscape.
        KW::Settings::Access().RegisterValue("difficulty", "0");
        KW::Settings::Access().Set("difficulty", "0");
        flight = new Pipwhirl::Flight(true);
        ASSERT_TRUE(flight->Enter()) << flight->error();
    }
    void TearDown() override {
        flight->Exit();
        delete flight;
    }

    Pipwhirl::FlightInput Input(bool flap, uint8_t more = 0) const {
        Pipwhirl::FlightInput in;
        in.dt = Pipwhirl::Flight::kStep;
        in.flags = uint8_t((flap ? Pipwhirl::Input_Flap : 0) | more);
        return in;
    }
    void Frame(bool flap, uint8_t more = 0) { flight->Step(Input(flap, more), true); }
    // Starts the flight with a tap and keeps the bird out of harm's way.
    void Start() {
        Frame(true);
        Frame(false);
    }
    // How many frames of these presses lifted the bird (kept alive and in
    // the open).
    int Flaps(const std::vector<bool>& presses) {
        int flaps = 0;
        for (bool press : presses) {
            Player().energy = 1.0f;
            flight->Rules().SetBirdY(60.0f);
            float before = flight->Rules().VerticalSpeed();
            Frame(press);
            if (flight->Rules().VerticalSpeed() > before) ++flaps;
        }
        return flaps;
    }
    Pipwhirl::PlayerData& Player() { return flight->Player(); }
    std::string Variable(const char* name) { return flight->MainLayout()->GetVariable(name).c_str(); }

    Pipwhirl::Flight* flight = nullptr;
};

}  // namespace test
