// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/UpdaterInterface.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/Settings.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "online/HTTP.h"
#include "online/ScoreService.h"
#include "online/URL.h"
#include "platform/System.h"

namespace KW {

static const char kUpdaterName[] = "autoup.exe";
static const char kLastCheckSetting[] = "lastupdatecheck";

bool VersionInfoFromXML::DoStartElement(const TString& element, const StringPairs&) {
    switch (GenerateHashFromString(element.c_str())) {
    case HashConst("name"):
        name = GetValueAttribute();
        break;
    case HashConst("ver"): {
        const char* text = GetValueAttribute().c_str();
        char* end = nullptr;
        errno = 0;
        unsigned long long value = strtoull(text, &end, 10);
        // Anything but a plain decimal that fits counts as no version.
        version = (end != text && *end == 0 && errno == 0 && *text != '-' && value <= 0xFFFFFFFFull)
                      ? uint32_t(value)
                      : 0;
        break;
    }
    default:
        break;
    }
    return true;
}

uint32_t UpdaterInterface::GetDateAsUInt() {
    time_t now = time(nullptr);
    tm local;
    if (!localtime_r(&now, &local)) return 0;
    return uint32_t(local.tm_yday) + 365u * uint32_t(local.tm_year) - 693500u;
}

bool UpdaterInterface::ExistsUpdater() {
    if (updater_path.Empty()) updater_path = PathBuilder::Access().BuildCPath(kUpdaterName, PathID_Executable);
    return ExistsFile(updater_path.c_str());
}

bool UpdaterInterface::AllowUpdateCheck() {
    // Read as a signed number too: the day number is "negative", and a
    // value written as such must still compare as the same bits.
    const char* text = Settings::Access().Get(kLastCheckSetting).c_str();
    uint32_t last = uint32_t(strtoll(text, nullptr, 10));
    return last < GetDateAsUInt();
}

bool UpdaterInterface::ReadVersionInfo() {
    name.Clear();
    version = 0;
    TString text;
    if (!LoadFile("version.xml", text, PathID_Resources) || !TextCrypt::DeCrypt(text)) return false;
    VersionInfoFromXML reader;
    reader.Parse(text.c_str());
    if (reader.name.Empty() || reader.version == 0) return false;
    name = reader.name;
    version = reader.version;
    return true;
}

bool UpdaterInterface::BuildQueryURL(const char* serviceURL, TString& url) const {
    url.Clear();
    if (!serviceURL || !*serviceURL || name.Empty()) return false;
    url = serviceURL;
    url += "?name=";
    PercentEncode(name.c_str(), url);
    url.ConcatPrintf("&ver=%u&sys=", version);
    PercentEncode(GetPlatformName(), url);
    return true;
}

bool UpdaterInterface::IsUpToDateQuick() {
    bool upToDate = true;
    if (ExistsUpdater() && ReadVersionInfo()) {
        TString service = UpdateServiceURL();
        TString url;
        if (BuildQueryURL(service.c_str(), url)) {
            WebAccess access(false);
            if (access.Open(url.c_str()) && access.Body()[0] == 'N') upToDate = false;
        }
    }
    // Also a failed check counts for today, so it is not repeated at every
    // start.
    Settings::Access().Set(kLastCheckSetting, unsigned(GetDateAsUInt()));
    return upToDate;
}

bool UpdaterInterface::TriggerUpdate() {
    if (!ExistsUpdater()) return false;
    if (name.Empty() && !ReadVersionInfo()) return false;
    AlertAnswer answer = ShowAlert("Auto-Update", "A new program version is available.\nDo you want to update now?",
                                   AlertType_Info, AlertMode_YesNo, AlertAnswer_Yes);
    if (answer != AlertAnswer_Yes) return false;
    // The updater gets its arguments one by one: a name or path with blanks
    // or quotes stays one argument and is never seen by a shell.
    TString versionText;
    versionText.Printf("%u", version);
    TString exe = GetExeFullName();
    const char* argv[] = {updater_path.c_str(), name.c_str(), versionText.c_str(), exe.c_str(),
                          updater_path.c_str(), "1", nullptr};
    return ExecuteCommand(argv, true);
}

}  // namespace KW
