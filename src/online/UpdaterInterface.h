// KW::UpdaterInterface: the once-a-day check for a newer program version.
//
// The check needs the update server (a setting) and the HTTP client, which
// arrive with the online work; until then no check is allowed and nothing
// is ever started.
#pragma once

namespace KW {

class UpdaterInterface {
public:
    bool AllowUpdateCheck() { return false; }
    bool IsUpToDateQuick() { return true; }
    bool TriggerUpdate() { return false; }
};

}  // namespace KW
