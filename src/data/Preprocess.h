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
// The longest text a run ever makes, includes and expansion together.
constexpr unsigned kPreprocessMaxLength = 16u << 20;
// How far macros may grow a text: to kPreprocessGrowth times the text they
// grew from (after includes), but every text may reach kPreprocessMinLength.
// The game's own files expand to less than twice their source and none
// reaches 64 KiB; runaway macros stop here instead of at the 16 MiB cap.
constexpr unsigned kPreprocessGrowth = 16;
constexpr unsigned kPreprocessMinLength = 2u << 20;

// Runs includes, definitions and expansion over text in place. Included files
// are looked up in the data directory (PathBuilder, PathID 0). Returns the
// length of the source the expansion grew from (the text after includes),
// which loaders use to bound what a file may make.
unsigned PreprocessString(TString& text);
// The same with a lower cap on the text's length than kPreprocessMaxLength:
// for callers that only ever see small texts, such as the fuzz harnesses, so
// that runaway input stops early. A cap of 0 or above the product's is the
// product's.
unsigned PreprocessString(TString& text, unsigned maxLength);

// Replaces every use of one macro in text and returns the number of uses.
// serial grows by one per use and feeds $#defnr.
unsigned ReplaceWithParams(TString& text, const TString& name, const TString& body, unsigned& serial);

}  // namespace KW
