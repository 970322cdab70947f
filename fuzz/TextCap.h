// SPDX-License-Identifier: GPL-3.0-or-later
// The cap the data-file targets (preprocessor, layouts, particle effects)
// put on the text the preprocessor makes: 4 KiB instead of the product's
// megabytes. The same paths are taken (every limit is reached), but an input
// whose macros run away costs milliseconds, so the fuzzer tries thousands of
// inputs a second instead of timing out on one.
#pragma once

constexpr unsigned kFuzzTextLength = 4u << 10;
