// SPDX-License-Identifier: GPL-3.0-or-later
// Internet status. This platform has no connectivity query: the network
// counts as available, and a request that fails says so itself.
#pragma once

namespace KW {

// -1 unknown, 1 available (recorded by the first query).
extern int is_internet_available;

void InitInternet();
bool IsInternetAvailable(const char* url);
// Forgets the recorded status (after the program returns from sleep).
void ResetInternetAvailableStatus();
bool IsReachable(const char* url);

}  // namespace KW
