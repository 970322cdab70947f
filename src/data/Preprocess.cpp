// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/Preprocess.h"

#include <cstdlib>
#include <cstring>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"

namespace KW {

namespace {

bool EndsName(char c) { return c == ' ' || c == '\n' || c == '\r'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool DirectiveAt(const char* s, int n, int i, const char* word) {
    int w = int(strlen(word));
    return s[i] == '#' && n - i - 1 >= w && memcmp(s + i + 1, word, size_t(w)) == 0;
}

// The name after a directive word starts behind exactly one separator and
// runs up to the next space or line break.
void DirectiveName(const char* s, int n, int wordEnd, int& start, int& end) {
    start = wordEnd + 1 < n ? wordEnd + 1 : n;
    end = start;
    while (end < n && !EndsName(s[end])) ++end;
}

const char* FindBytes(const char* s, int n, int from, const char* what, int whatLength) {
    if (from >= n || whatLength <= 0) return nullptr;
    return static_cast<const char*>(memmem(s + from, size_t(n - from), what, size_t(whatLength)));
}

struct IncludeBudget {
    int reads = 0;
    uint64_t bytes = 0;
    unsigned max_length = kPreprocessMaxLength;
};

bool ReadInclude(const TString& name, TString& content) {
    unsigned char* data = nullptr;
    unsigned size = 0;
    if (!LoadFile(name.c_str(), data, size, PathID_Resources, false)) return false;
    bool ok = content.Assign(reinterpret_cast<const char*>(data), size);
    free(data);
    // A protected include that fails its checksum is damaged: paste nothing.
    return ok && TextCrypt::DeCrypt(content);
}

void ExpandIncludes(TString& text, int depth, IncludeBudget& budget) {
    const char* s = text.c_str();
    int n = text.Length();
    if (!memmem(s, size_t(n), "#include", 8)) return;
    TString out;
    int copied = 0;
    for (int i = 0; i < n; ++i) {
        if (!DirectiveAt(s, n, i, "include")) continue;
        int start, end;
        DirectiveName(s, n, i + 8, start, end);
        out.Append(s + copied, uint32_t(i - copied));
        TString name(s + start, uint32_t(end - start));
        TString content;
        if (!name.Empty() && depth < kPreprocessMaxIncludeDepth &&
            budget.reads < kPreprocessMaxIncludes && ReadInclude(name, content)) {
            budget.reads += 1;
            budget.bytes += uint64_t(content.Length());
            if (budget.bytes + uint64_t(out.Length()) <= budget.max_length) {
                ExpandIncludes(content, depth + 1, budget);
                out.Append(content);
            }
        }
        copied = end;
        i = end - 1;
    }
    out.Append(s + copied, uint32_t(n - copied));
    text = static_cast<TString&&>(out);
}

void AddDefine(OwnedArray<define>& defines, const char* name, int nameLength, const char* body,
                    int bodyLength) {
    // A macro without a name would match everywhere and never stop expanding.
    if (nameLength <= 0) return;
    define* d = new define;
    d->name.Assign(name, uint32_t(nameLength));
    if (bodyLength > 0) d->body.Assign(body, uint32_t(bodyLength));
    if (!defines.Add(d)) delete d;
}

void ExtractDefines(TString& text, OwnedArray<define>& defines) {
    const char* s = text.c_str();
    int n = text.Length();
    if (!memmem(s, size_t(n), "#define", 7)) return;
    TString out;
    int i = 0;
    while (i < n) {
        if (!DirectiveAt(s, n, i, "define")) {
            int next = i + 1;
            while (next < n && s[next] != '#') ++next;
            out.Append(s + i, uint32_t(next - i));
            i = next;
            continue;
        }
        int nameStart, nameEnd;
        DirectiveName(s, n, i + 7, nameStart, nameEnd);
        int bodyStart = nameEnd;
        while (bodyStart < n && EndsName(s[bodyStart])) ++bodyStart;
        if (bodyStart >= n) {
            AddDefine(defines, s + nameStart, nameEnd - nameStart, nullptr, 0);
            break;
        }
        const char* close = FindBytes(s, n, bodyStart, "#enddef", 7);
        if (!close) {
            AddDefine(defines, s + nameStart, nameEnd - nameStart, nullptr, 0);
            i = bodyStart;
            continue;
        }
        int bodyEnd = int(close - s);
        // The line break(s) in front of #enddef close the block, they are not
        // part of the body.
        if (bodyEnd > 0 && IsLineBreak(s[bodyEnd - 1])) {
            --bodyEnd;
            if (bodyEnd > 0 && IsLineBreak(s[bodyEnd - 1])) --bodyEnd;
        }
        AddDefine(defines, s + nameStart, nameEnd - nameStart, s + bodyStart, bodyEnd - bodyStart);
        i = int(close - s) + 7;
    }
    text = static_cast<TString&&>(out);
}

// Bytes all argument lists of one preprocessing run may scan, per byte of
// the length cap. Every use of a macro whose list never closes scans to the
// end of the text, so without a limit a text full of such uses would take
// quadratic time; past it, lists count as unterminated and stay as written.
constexpr uint64_t kArgumentScanPerByte = 4;

// Reads the argument list after '(' at open; returns the index of the
// closing ')' or -1 when the list never closes.

int ReadArguments(const char* s, int n, int open, OwnedArray<TString>& args, uint64_t& budget) {
    bool quoted = false;
    int start = open + 1;
    for (int k = open + 1; k < n; ++k) {
        if (budget == 0) return -1;
        --budget;
        char c = s[k];
        if ((c == '"' || c == '\'') && s[k - 1] != '\\') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (c != ',' && c != ')')) continue;
        if (int(args.Count()) < kPreprocessMaxArguments) {
            const char* a = s + start;
            int length = k - start;
            if (length > 0 && a[0] == '\'') {
                a += 1;
                length = length >= 2 ? length - 2 : 0;
            }
            TString* arg = new TString(a, uint32_t(length));
            if (!args.Add(arg)) delete arg;
        }
        if (c == ')') return k;
        start = k + 1;
    }
    return -1;
}

void ExpandBody(TString& out, const TString& body, const OwnedArray<TString>& args, unsigned serial) {
    const char* b = body.c_str();
    int n = body.Length();
    unsigned argc = args.Count();
    for (int i = 0; i < n; ++i) {
        if (b[i] != '$') {
            out.Append(b[i]);
            continue;
        }
        if (i + 1 < n && b[i + 1] >= '0' && b[i + 1] <= '9') {
            unsigned number = unsigned(b[i + 1] - '0');
            int used = 2;
            if (argc >= 11 && i + 2 < n && b[i + 2] >= '0' && b[i + 2] <= '9') {
                number = number * 10 + unsigned(b[i + 2] - '0');
                used = 3;
            }
            if (number < argc) out.Append(*args[number]);
            i += used - 1;
        } else if (n - i >= 7 && memcmp(b + i, "$#defnr", 7) == 0) {
            out.ConcatPrintf("%u", serial);
            i += 6;
        } else {
            out.Append('$');
        }
    }
}

// Returns the number of uses replaced; sets overflow when the text would
// outgrow maxLength (the remaining uses then stay as written).
unsigned ReplaceUses(TString& text, const TString& name, const TString& body, unsigned& serial,
                          bool& overflow, uint64_t& budget, unsigned maxLength) {
    const char* s = text.c_str();
    int n = text.Length();
    int nameLength = name.Length();
    if (nameLength == 0 || !FindBytes(s, n, 0, name.c_str(), nameLength)) return 0;
    TString out;
    unsigned replaced = 0;
    int pos = 0;
    while (const char* hit = FindBytes(s, n, pos, name.c_str(), nameLength)) {
        int at = int(hit - s);
        int after = at + nameLength;
        out.Append(s + pos, uint32_t(after - pos - nameLength));
        if (after < n && s[after] == '(') {
            OwnedArray<TString> args;
            int close = ReadArguments(s, n, after, args, budget);
            if (close < 0) {
                out.Append(name);
                pos = after;
                continue;
            }
            ExpandBody(out, body, args, serial);
            pos = close + 1;
        } else {
            out.Append(body);
            pos = after;
        }
        replaced += 1;
        serial += 1;
        if (uint64_t(out.Length()) + uint64_t(n - pos) > maxLength) {
            overflow = true;
            break;
        }
    }
    out.Append(s + pos, uint32_t(n - pos));
    text = static_cast<TString&&>(out);
    return replaced;
}

}  // namespace

unsigned ReplaceWithParams(TString& text, const TString& name, const TString& body, unsigned& serial) {
    bool overflow = false;
    uint64_t budget = kPreprocessMaxLength * kArgumentScanPerByte;
    return ReplaceUses(text, name, body, serial, overflow, budget, kPreprocessMaxLength);
}

void PreprocessString(TString& text) { PreprocessString(text, kPreprocessMaxLength); }

void PreprocessString(TString& text, unsigned maxLength) {
    if (maxLength == 0 || maxLength > kPreprocessMaxLength) maxLength = kPreprocessMaxLength;
    IncludeBudget budget;
    budget.max_length = maxLength;
    ExpandIncludes(text, 0, budget);

    OwnedArray<define> defines;
    ExtractDefines(text, defines);
    if (defines.Empty()) return;

    bool overflow = false;
    uint64_t argumentBudget = uint64_t(maxLength) * kArgumentScanPerByte;
    for (int pass = 0; pass < kPreprocessMaxPasses && !overflow; ++pass) {
        unsigned replaced = 0;
        for (uint32_t i = 0; i < defines.Count() && !overflow; ++i) {
            unsigned serial = 0;
            replaced += ReplaceUses(text, defines[i]->name, defines[i]->body, serial, overflow, argumentBudget,
                                         maxLength);
        }
        if (replaced == 0) break;
    }
}

}  // namespace KW
