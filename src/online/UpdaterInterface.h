// SPDX-License-Identifier: GPL-3.0-or-later
// KW::UpdaterInterface: the once-a-day check for a newer program version.
//
// The check runs only where the external updater "autoup.exe" sits next to
// the program and an update server is configured. The server is asked with
// the name and version from "version.xml"; when it answers 'N' the player
// is asked, and on yes the updater is started and the game exits so that it
// can be replaced. Every failure counts as up to date.
#pragma once

#include <cstdint>

#include "data/SimpleXML.h"
#include "foundation/TString.h"

namespace KW {

class UpdaterInterface {
public:
    UpdaterInterface() = default;

    // Today's day number: day of the year + 365 * (years since 1900) -
    // 693500 from the local time, as 32 bits. The value is negative as a
    // signed number; it is stored and compared as unsigned.
    static uint32_t GetDateAsUInt();

    // Whether the updater exists (its path is built on first use).
    bool ExistsUpdater();
    // The setting "lastupdatecheck" is before today.
    bool AllowUpdateCheck();
    // Asks the update server; true unless it says the version is outdated.
    // Records today in "lastupdatecheck" in every case.
    bool IsUpToDateQuick();
    // Asks the player and starts the updater. True when it was started.
    bool TriggerUpdate();

    // Reads name and version from "version.xml" in the data directory. False
    // when the file is missing or damaged, the name empty or the version 0.
    bool ReadVersionInfo();

    // The request sent to the server at serviceURL.
    bool BuildQueryURL(const char* serviceURL, TString& url) const;

    const TString& Name() const { return name; }
    uint32_t Version() const { return version; }
    const TString& UpdaterPath() const { return updater_path; }

private:
    TString name;
    uint32_t version = 0;
    TString updater_path;
};

// Reads the "name" and "ver" elements (attribute "value") of version.xml.
class VersionInfoFromXML : public SimpleXML {
public:
    bool DoStartElement(const TString& element, const StringPairs& attributes) override;

    TString name;
    uint32_t version = 0;
};

}  // namespace KW
