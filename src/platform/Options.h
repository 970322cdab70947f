// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop options: the start-up switches a player gives the program outside
// the settings file ("FULLSCREENNAME", "SHOWFPS", "CLOSEWB", "FORCE_POT",
// "NO_MIPMAPPING"). On Linux they come as NAME=value command-line arguments,
// with the environment variable PIPWHIRL_<NAME> as a fallback.
#pragma once

#include "foundation/TString.h"

namespace KW {

// Stores (or replaces) an option. Names compare without regard to case.
void SetDesktopOption(const char* name, const char* value);
// The stored value; else the value of PIPWHIRL_<NAME> (name upper-cased);
// else the empty string.
TString GetDesktopOption(const char* name);
// Forgets every stored option (the environment is left alone).
void ClearDesktopOptions();
// Takes one command-line argument of the form NAME=value, where NAME is made
// of ASCII letters, digits and '_' and starts with a letter, and stores it.
// Returns false (storing nothing) for anything else, so the caller can treat
// the argument otherwise.
bool ParseDesktopOptionArgument(const char* argument);

// The option read with the engine's truth rule (TextIsTrue).
bool DesktopOptionIsTrue(const char* name);

}  // namespace KW
