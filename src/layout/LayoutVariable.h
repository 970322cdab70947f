// SPDX-License-Identifier: GPL-3.0-or-later
// Layout variables: the named texts through which a layout and the game talk.
//
// A layout declares variables with defaults, its keys and events assign them
// with a small expression language, and game code reads them by name hash
// (a button click sets "<name>_click" to 1) and writes them to feed numbers
// and texts into the screen.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

namespace KW {

struct Layout_Variable {
    // Name hash of the whole name ("!spawn" keeps its '!'), the command flag
    // set for names starting with '!' (particle commands), and the value.
    void Set(const char* name, const char* text);

    uint32_t hash = 0;
    TString value;
    TString default_value;
    bool command = false;
    // Key assignments remember the table record they write to. Table records
    // stay at their address while they exist (an insertion never moves
    // them), and the generation tells whether the table was emptied since
    // the pointer was taken: a cached pointer is used only while it matches
    // the layout's variable generation.
    Layout_Variable* cached_target = nullptr;
    uint32_t cached_generation = 0;
};

// How a layout branch compares a variable with its condition text.
enum LayoutComparison {
    LayoutComparison_If = 0,
    LayoutComparison_IfNot = 1,
    LayoutComparison_IfLess = 2,
    LayoutComparison_IfGreater = 3,
    LayoutComparison_IfInternet = 5,
    LayoutComparison_IfNotInternet = 6,
    LayoutComparison_IfOnline = 7,
    LayoutComparison_IfNotOnline = 8,
};

// The variable hash a condition stores: 0 (unconditional) for an empty name
// of the comparisons that read a variable, because the hash of "" is not 0;
// all bits set for the comparisons that read none.
constexpr uint32_t kConditionNoVariable = 0xFFFFFFFFu;
uint32_t ConditionVariableHash(const char* name, LayoutComparison comparison);

class ParticleEffect_Combi;
// Applies the particle command with this name hash ("!spawn" or "spawn",
// "!enable", "!disable", "reset") to an effect. False for an unknown command
// or a missing effect.
bool LayoutParticleCommand(uint32_t commandHash, ParticleEffect_Combi* effect);

}  // namespace KW
