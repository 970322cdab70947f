// SPDX-License-Identifier: GPL-3.0-or-later
// Web addresses: splitting a URL into host, path and query, the checks a URL
// passes before the engine connects anywhere, and the percent-encoding of
// parameter values.
#pragma once

#include "foundation/StringPairs.h"
#include "foundation/TString.h"

namespace KW {

// Splits url into host, path and query; each output may be null. False for
// a null or empty url. A leading "http...://" is skipped (a '/' before the
// "://" means there is no scheme). The host is everything up to the first
// '/' or '?' (with a ":port" when the URL has one); the path runs from there
// up to the first '?' (empty without a '/'); the query is everything after
// the first '?'.
bool DecomposeURL(const char* url, TString* host, TString* path, TString* query);

// Splits "name" or "name:port" (port 1..65535, decimal) into its parts; the
// port is 80 without one. False for an empty name or a bad port.
bool SplitHostPort(const TString& hostAndPort, TString& name, unsigned short& port);

// Whether the engine's HTTP client may fetch url: not empty, no byte of 0x20
// or less and no DEL, and either no scheme or the scheme "http" (any case).
// Everything else (https, ftp, file, ...) is refused: the client speaks
// plain HTTP only.
bool IsFetchableURL(const char* url);

// What a request for a URL needs: where to connect, the Host header and the
// request target.
struct RequestTarget {
    TString host_port;    // "name" or "name:port", for the Host header
    TString host;         // the name or address to connect to
    unsigned short port;  // 80 without one in the URL
    TString target;       // the path ("/" when the URL has none) and "?query"
};
// Splits a URL the client may fetch (IsFetchableURL) into a RequestTarget.
// False for any other URL or a bad host or port.
bool SplitRequestURL(const char* url, RequestTarget& out);

// Appends value to out with '&', '=', '%', '+', '#', every byte of 0x20 or
// less and every byte of 0x7F or more written as "%XX" (upper-case hex).
// Other bytes are copied, so a plain value stays byte-identical.
void PercentEncode(const char* value, TString& out);
// Appends the decoded form of n bytes: "%XX" with two hex digits becomes the
// byte, everything else (also a '%' without two hex digits, and '+') is
// copied unchanged.
void PercentDecode(const char* text, unsigned n, TString& out);

// Splits n bytes of "a=1&b=x%26y" at '&' into names and percent-decoded
// values (appended to out in order). A part without '=' has an empty value;
// empty parts are skipped.
void ParseQuery(const char* text, unsigned n, StringPairs& out);

}  // namespace KW
