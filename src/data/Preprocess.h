// SPDX-License-Identifier: GPL-3.0-or-later
// KW::PreprocessString: the text preprocessor run over layout and particle
// files before they are parsed.
//
// Directives may appear anywhere in the text, not only at line starts:
//   #include NAME        pastes the data file NAME (plain or protected)
//   #define NAME ... #enddef   declares a text macro
//   NAME or NAME(a, 'b c', ...)   uses a macro; in its body $0..$19 are the
//                        arguments and $#defnr the use's serial number
// Nothing here fails: missing files insert nothing, unknown '$' sequences
// stay. Cycles and runaway macros are cut off by the limits below.
#pragma once

#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

// One macro of a preprocessor run.
struct define {
    TString name;
    TString body;
};

// Limits that keep hostile or broken data from hanging the loader.
constexpr int kPreprocessMaxIncludeDepth = 32;
constexpr int kPreprocessMaxIncludes = 4096;
constexpr int kPreprocessMaxPasses = 100;
constexpr int kPreprocessMaxArguments = 20;
constexpr unsigned kPreprocessMaxLength = 16u << 20;

// Runs includes, definitions and expansion over text in place. Included files
// are looked up in the data directory (PathBuilder, PathID 0).
void PreprocessString(TString& text);
// The same with a lower cap on the text's length than kPreprocessMaxLength
// (which also bounds the arguments scanned to four times the cap): for
// callers that only ever see small texts, such as the fuzz harness, so that
// runaway input stops early. A cap of 0 or above the product's is the
// product's.
void PreprocessString(TString& text, unsigned maxLength);

// Replaces every use of one macro in text and returns the number of uses.
// serial grows by one per use and feeds $#defnr.
unsigned ReplaceWithParams(TString& text, const TString& name, const TString& body, unsigned& serial);

}  // namespace KW
