// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/Internet.h"

namespace KW {

int is_internet_available = -1;

void InitInternet() {}

bool IsInternetAvailable(const char*) {
    // The first query records 1, since no connectivity query exists. A reset makes the next query
    // record it again.
    if (is_internet_available < 0) is_internet_available = 1;
    return is_internet_available != 0;
}

void ResetInternetAvailableStatus() { is_internet_available = -1; }

bool IsReachable(const char*) { return true; }

}  // namespace KW
