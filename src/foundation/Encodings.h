// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-to-text encodings and text sanitizers on KW::TString.
//
// Base64 carries binary packages (score-service requests, settings blobs) in
// URLs and attributes; Base255 is the light escape that keeps protected text
// free of NUL bytes while costing one extra byte only for 0x00 and 0xFF.
#pragma once

#include <cstdint>

#include "foundation/TString.h"

namespace KW {

// Appends the standard Base64 form of n bytes ('=' padding, no line breaks)
// and returns the new length of out. n = 0 appends nothing and returns 0.
// When out cannot grow it stays unchanged and its old length comes back.
unsigned ToBase64x(TString& out, const unsigned char* data, unsigned n);

// out becomes the decoded bytes of in. Decoding stops at the first '=' or at
// the end; a final group of 2 or 3 characters yields 1 or 2 bytes. Characters
// outside the alphabet are not rejected: they count as zero bits. out and in
// may be the same string.
void FromBase64x(TString& out, const TString& in);

// The URL-safe alphabet swaps '+' and '/' for '-' and '_'.
void MakeBase64URLCompatible(TString& s);
void UnMakeBase64URLCompatible(TString& s);

// out becomes the escaped form of n bytes: 0x00 as FF FD, 0xFF as FF FE,
// every other byte as itself. Returns n * (sum of the bytes), wrapping at 32
// bits: the checksum protected text stores. On allocation failure out is
// left empty; the checksum is still returned.
unsigned ToBase255(TString& out, const unsigned char* data, unsigned n);

// Decodes s in place: FF FD gives 0x00, FF followed by any other byte gives
// 0xFF, a lone FF at the very end gives 0xFF, other bytes stay. Returns
// (sum of the decoded bytes) * (decoded length), the same value ToBase255
// returned for them.
unsigned FromBase255(TString& s);

// Makes the text safe inside a quoted XML attribute: '"', '\'' and the
// control bytes 1 to 31 become spaces.
void MakeXMLConform(TString& s);

// Appends text for use inside a quoted XML attribute: '&', '<', '>', '"' and
// '\'' become their named entities, the control bytes 1 to 31 and 127 become
// "&#N;". The engine's XML reader decodes all of them, so any text written
// this way reads back byte for byte. A null text appends nothing.
void AppendXMLEscaped(TString& out, const char* text);

// Keeps ' ' to '9' and ASCII letters, turns everything else into spaces and
// upper-cases the letters.
void MakeASCIIConform(TString& s);

// Units of the buffer GetQuickUnicode fills.
constexpr unsigned kQuickUnicodeUnits = 400;

// Widens s into a shared static buffer, one sign-extended 32-bit unit per
// byte, terminated by a 0 unit. Only the first kQuickUnicodeUnits - 1 bytes
// fit; the rest is cut. The buffer is valid until the next call.
const int32_t* GetQuickUnicode(const TString& s);

}  // namespace KW
