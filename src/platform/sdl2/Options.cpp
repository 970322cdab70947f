// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Options.h"

#include "foundation/TextTruth.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "foundation/Array.h"

namespace KW {

namespace {
// One option set from the command line or in code; FindDesktopOption matches its name without
// regard to case.
struct DesktopOption {
    TString name;
    TString value;
};
// Function-static so options given before main's statics are ready work.
OwnedArray<DesktopOption>& DesktopOptions() {
    static OwnedArray<DesktopOption> options;
    return options;
}
DesktopOption* FindDesktopOption(const char* name) {
    for (DesktopOption* option : DesktopOptions())
        if (option->name.EqualsI(name)) return option;
    return nullptr;
}
}  // namespace

// A null or empty name stores nothing. An option already present under the same name in any case
// keeps its first spelling and only takes the new value. A null value is stored as an empty
// string. If Add fails, the new entry is deleted and nothing is stored.
void SetDesktopOption(const char* name, const char* value) {
    if (!name || !*name) return;
    DesktopOption* option = FindDesktopOption(name);
    if (!option) {
        option = new DesktopOption;
        option->name = name;
        if (!DesktopOptions().Add(option)) {
            delete option;
            return;
        }
    }
    option->value = value ? value : "";
}

// An option set in the process wins. Otherwise the environment variable PIPWHIRL_ plus the
// upper-cased name is read: "fullscreen" reads PIPWHIRL_FULLSCREEN. The result is empty when
// neither holds a value.
TString GetDesktopOption(const char* name) {
    if (!name || !*name) return TString();
    if (const DesktopOption* option = FindDesktopOption(name)) return option->value;
    TString variable("PIPWHIRL_");
    for (const char* p = name; *p; ++p) variable.Append(char(toupper((unsigned char)*p)));
    const char* env = getenv(variable.c_str());
    return TString(env ? env : "");
}

void ClearDesktopOptions() {
    DesktopOptions().Clear();
}

// The name must be a letter followed by letters, digits or underscores, then '='. "width=800"
// stores "800" and "--x=1" is rejected. The value may be empty or hold further '=' characters.
// False means the argument was not an option.
bool ParseDesktopOptionArgument(const char* argument) {
    if (!argument || !isalpha((unsigned char)argument[0])) return false;
    const char* p = argument;
    while (isalnum((unsigned char)*p) || *p == '_') ++p;
    if (*p != '=') return false;
    TString name(argument, uint32_t(p - argument));
    SetDesktopOption(name.c_str(), p + 1);
    return true;
}

// The value comes from GetDesktopOption, so an environment variable counts when no option was set
// in code.
bool DesktopOptionIsTrue(const char* name) {
    return TextIsTrue(GetDesktopOption(name).c_str());
}

}  // namespace KW
