// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/URL.h"

#include <cstring>
#include <strings.h>

namespace KW {

// Skips "http...://" when the URL starts with "http" and no '/' comes before
// the "://".
static const char* SkipScheme(const char* url) {
    if (strncasecmp(url, "http", 4) != 0) return url;
    const char* sep = strstr(url, "://");
    if (!sep) return url;
    for (const char* p = url; p < sep; ++p)
        if (*p == '/') return url;
    return sep + 3;
}

bool DecomposeURL(const char* url, TString* host, TString* path, TString* query) {
    if (!url || !*url) return false;
    const char* rest = SkipScheme(url);
    // The host ends at the path or, for "http://h?x=1", at the query.
    size_t hostLength = strcspn(rest, "/?");
    if (host) host->Assign(rest, uint32_t(hostLength));
    const char* afterHost = rest + hostLength;
    const char* q = strchr(afterHost, '?');
    size_t pathLength = q ? size_t(q - afterHost) : strlen(afterHost);
    if (path) path->Assign(afterHost, uint32_t(pathLength));
    if (query) {
        if (q) *query = q + 1;
        else query->Clear();
    }
    return true;
}

bool SplitHostPort(const TString& hostAndPort, TString& name, unsigned short& port) {
    const char* text = hostAndPort.c_str();
    const char* colon = strchr(text, ':');
    // port is set to 80 before any return, so it still holds 80 when the split fails on a bad
    // port.
    port = 80;
    if (!colon) {
        name = hostAndPort;
        return !name.Empty();
    }
    name.Assign(text, uint32_t(colon - text));
    const char* digits = colon + 1;
    if (!*digits || name.Empty()) return false;
    unsigned value = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + unsigned(*p - '0');
        // Checking after each digit keeps the value from overflowing: "70000" fails at its fifth
        // digit, while "080" is accepted as 80.
        if (value > 65535) return false;
    }
    // Port 0 is refused, also when written as "00".
    if (value == 0) return false;
    port = (unsigned short)value;
    return true;
}

bool IsFetchableURL(const char* url) {
    if (!url || !*url) return false;
    for (const unsigned char* p = (const unsigned char*)url; *p; ++p)
        if (*p <= 0x20 || *p == 0x7F) return false;
    const char* sep = strstr(url, "://");
    // Without "://" there is no scheme, so a bare "host/path" counts as fetchable.
    if (!sep) return true;
    // Only a scheme made of letters counts as one; "host/a://b" has none.
    for (const char* p = url; p < sep; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return true;
    // Only a four-letter scheme equal to "http" in any case passes, so "https" and "ftp" are
    // refused.
    return sep - url == 4 && strncasecmp(url, "http", 4) == 0;
}

bool SplitRequestURL(const char* url, RequestTarget& out) {
    out.port = 80;
    TString path, query;
    if (!IsFetchableURL(url) || !DecomposeURL(url, &out.host_port, &path, &query) ||
        !SplitHostPort(out.host_port, out.host, out.port))
        return false;
    out.target = path.Empty() ? TString("/") : path;
    if (!query.Empty()) {
        out.target += "?";
        out.target += query;
    }
    return true;
}

static bool NeedsPercent(unsigned char c) {
    // '&' and '=' would split parameters, '#' would start a fragment and a bare '%' would read as
    // an escape, so all of them are escaped.
    return c <= 0x20 || c >= 0x7F || c == '&' || c == '=' || c == '%' || c == '+' || c == '#';
}

void PercentEncode(const char* value, TString& out) {
    static const char hex[] = "0123456789ABCDEF";
    if (!value) return;
    for (const unsigned char* p = (const unsigned char*)value; *p; ++p) {
        if (NeedsPercent(*p)) {
            // The high and low four bits index the table: the byte 0x26 ('&') becomes "%26".
            char escaped[3] = {'%', hex[*p >> 4], hex[*p & 15]};
            out.Append(escaped, 3);
        } else {
            out.Append(char(*p));
        }
    }
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void PercentDecode(const char* text, unsigned n, TString& out) {
    if (!text) return;
    for (unsigned i = 0; i < n; ++i) {
        // A '%' needs two more bytes within the n given; "%4" at the end or "%zz" falls through
        // and is copied as it stands.
        if (text[i] == '%' && i + 2 < n) {
            int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.Append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.Append(text[i]);
    }
}

void ParseQuery(const char* text, unsigned n, StringPairs& out) {
    if (!text) return;
    unsigned start = 0;
    while (start < n) {
        unsigned end = start;
        while (end < n && text[end] != '&') ++end;
        // Empty parts, as in "a=1&&b=2" or after a trailing '&', are skipped; a part is split at
        // its first '=', so "a=b=c" gives name "a" and value "b=c".
        if (end > start) {
            unsigned eq = start;
            while (eq < end && text[eq] != '=') ++eq;
            TString name, value;
            PercentDecode(text + start, eq - start, name);
            if (eq < end) PercentDecode(text + eq + 1, end - eq - 1, value);
            out.Add(name, value);
        }
        // end + 1 steps over the '&'; after the last part it passes n and ends the loop.
        start = end + 1;
    }
}

}  // namespace KW
