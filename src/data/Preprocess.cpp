// SPDX-License-Identifier: GPL-3.0-or-later
// The preprocessor's three phases. Each phase walks its text once, front to
// back, and builds the result in a second string: runs of text between
// directives or uses go over in one copy, searches for '#' and for a macro
// name never look back, so a pass costs the length of the text whatever it
// holds.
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

// The first '#' followed by word at or after from; n when there is none.
int FindDirective(const char* s, int n, int from, const char* word, int wordLength) {
    while (from < n) {
        const char* hash = static_cast<const char*>(memchr(s + from, '#', size_t(n - from)));
        if (!hash) return n;
        const int at = int(hash - s);
        if (n - at - 1 >= wordLength && memcmp(hash + 1, word, size_t(wordLength)) == 0) return at;
        from = at + 1;
    }
    return n;
}

// The name after a directive word starts behind exactly one separator and
// runs up to the next space or line break.
void DirectiveName(const char* s, int n, int wordEnd, int& start, int& end) {
    start = wordEnd + 1 < n ? wordEnd + 1 : n;
    end = start;
    while (end < n && !EndsName(s[end])) ++end;
}

// --- Phase 1: includes

struct IncludeBudget {
    int reads = 0;
    uint64_t bytes = 0;
    unsigned max_length = kPreprocessMaxLength;
};

bool ReadInclude(const TString& name, TString& content) {
    // A protected include that fails its checksum is damaged: paste nothing.
    return LoadFile(name.c_str(), content, PathID_Resources) && TextCrypt::DeCrypt(content);
}

void ExpandIncludes(TString& text, int depth, IncludeBudget& budget) {
    const char* s = text.c_str();
    const int n = text.Length();
    int at = FindDirective(s, n, 0, "include", 7);
    if (at == n) return;
    TString out;
    int copied = 0;
    for (; at < n; at = FindDirective(s, n, copied, "include", 7)) {
        int start, end;
        DirectiveName(s, n, at + 8, start, end);
        out.Append(s + copied, uint32_t(at - copied));
        TString name(s + start, uint32_t(end - start));
        TString content;
        if (!name.Empty() && depth < kPreprocessMaxIncludeDepth && budget.reads < kPreprocessMaxIncludes &&
            ReadInclude(name, content)) {
            budget.reads += 1;
            budget.bytes += uint64_t(content.Length());
            if (budget.bytes + uint64_t(out.Length()) <= budget.max_length) {
                ExpandIncludes(content, depth + 1, budget);
                out.Append(content);
            }
        }
        copied = end;
    }
    out.Append(s + copied, uint32_t(n - copied));
    text = static_cast<TString&&>(out);
}

// --- Phase 2: definitions

void AddDefine(OwnedArray<define>& defines, const char* name, int nameLength, const char* body, int bodyLength) {
    // A macro without a name would match everywhere and never stop expanding.
    if (nameLength <= 0) return;
    define* d = new define;
    d->name.Assign(name, uint32_t(nameLength));
    if (bodyLength > 0) d->body.Assign(body, uint32_t(bodyLength));
    if (!defines.Add(d)) delete d;
}

void ExtractDefines(TString& text, OwnedArray<define>& defines) {
    const char* s = text.c_str();
    const int n = text.Length();
    int at = FindDirective(s, n, 0, "define", 6);
    if (at == n) return;
    TString out;
    int copied = 0;
    // The next "#enddef", found once and reused by every block in front of
    // it: blocks that never close must not each search the rest of the text.
    int enddef = -1;
    while (at < n) {
        out.Append(s + copied, uint32_t(at - copied));
        int nameStart, nameEnd;
        DirectiveName(s, n, at + 7, nameStart, nameEnd);
        int bodyStart = nameEnd;
        while (bodyStart < n && EndsName(s[bodyStart])) ++bodyStart;
        if (bodyStart >= n) {
            AddDefine(defines, s + nameStart, nameEnd - nameStart, nullptr, 0);
            copied = n;
            break;
        }
        if (enddef < bodyStart) enddef = FindDirective(s, n, bodyStart, "enddef", 6);
        if (enddef == n) {
            // Never closed: the macro is empty and its body stays text.
            AddDefine(defines, s + nameStart, nameEnd - nameStart, nullptr, 0);
            copied = bodyStart;
        } else {
            int bodyEnd = enddef;
            // The line break(s) in front of #enddef close the block, they are
            // not part of the body.
            if (bodyEnd > 0 && IsLineBreak(s[bodyEnd - 1])) {
                --bodyEnd;
                if (bodyEnd > 0 && IsLineBreak(s[bodyEnd - 1])) --bodyEnd;
            }
            AddDefine(defines, s + nameStart, nameEnd - nameStart, s + bodyStart, bodyEnd - bodyStart);
            copied = enddef + 7;
        }
        at = FindDirective(s, n, copied, "define", 6);
    }
    out.Append(s + copied, uint32_t(n - copied));
    text = static_cast<TString&&>(out);
}

// --- Phase 3: expansion

// Bytes the searches and argument lists of one run may read, per byte the
// text may grow to. A pass reads the whole text once per macro, so many
// macros kept busy by one that never settles would read it a hundred times
// over; past this the remaining uses stay as written. Real data reads its
// text a few times per macro.
constexpr uint64_t kScanPerByte = 64;

// What one run of the expansion may still spend.
struct ExpansionBudget {
    unsigned max_length = kPreprocessMaxLength;  // the text never grows past this
    uint64_t scan = 0;                           // bytes searches may still read
    bool spent = false;                          // a limit was reached: stop
};

// Finds one macro's name in a text with the failure table of
// Knuth-Morris-Pratt, so a name that nearly matches again and again (aaab in
// aaaa...) still costs one step per byte; between partial matches memchr
// skips to the next candidate.
class NameSearch {
public:
    explicit NameSearch(const TString& name) : name(name.c_str()), length(name.Length()) {
        // border[i]: length of the longest proper prefix of name[0..i] that
        // is also its suffix.
        for (int i = 0; i < length; ++i) border.Add(0);
        for (int i = 1, k = 0; i < length; ++i) {
            while (k > 0 && this->name[i] != this->name[k]) k = border[uint32_t(k - 1)];
            if (this->name[i] == this->name[k]) ++k;
            border[uint32_t(i)] = k;
        }
    }

    // The first use at or after from, or -1. Reading counts against the
    // budget; a search the budget cannot pay for ends it.
    int Find(const char* s, int n, int from, ExpansionBudget& budget) const {
        if (length == 0 || from >= n) return -1;
        int end = n;
        if (uint64_t(n - from) > budget.scan) end = from + int(budget.scan);
        int i = from, k = 0, found = -1;
        while (i < end) {
            if (k == 0) {
                const char* first = static_cast<const char*>(memchr(s + i, name[0], size_t(end - i)));
                if (!first) {
                    i = end;
                    break;
                }
                i = int(first - s) + 1;
                k = 1;
            } else {
                const char c = s[i++];
                while (k > 0 && c != name[k]) k = border[uint32_t(k - 1)];
                if (c == name[k]) ++k;
            }
            if (k == length) {
                found = i - length;
                break;
            }
        }
        budget.scan -= uint64_t(i - from);
        if (found < 0 && end < n) budget.spent = true;
        return found;
    }

private:
    const char* name;
    int length;
    ValueArray<int> border;
};

// The arguments of one use, pointing into the text.
struct Arguments {
    struct Span {
        const char* text;
        int length;
    } at[kPreprocessMaxArguments];
    unsigned count = 0;
};

// Reads the argument list after '(' at open; returns the index of the
// closing ')' or -1 when the list never closes (or the budget cannot pay
// for reading on).
int ReadArguments(const char* s, int n, int open, Arguments& args, ExpansionBudget& budget) {
    bool quoted = false;
    int start = open + 1;
    int end = n;
    if (uint64_t(n - start) > budget.scan) end = start + int(budget.scan);
    for (int k = open + 1; k < end; ++k) {
        const char c = s[k];
        if ((c == '"' || c == '\'') && s[k - 1] != '\\') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (c != ',' && c != ')')) continue;
        if (args.count < unsigned(kPreprocessMaxArguments)) {
            const char* a = s + start;
            int length = k - start;
            if (length > 0 && a[0] == '\'') {
                a += 1;
                length = length >= 2 ? length - 2 : 0;
            }
            args.at[args.count++] = {a, length};
        }
        if (c == ')') {
            budget.scan -= uint64_t(k - open);
            return k;
        }
        start = k + 1;
    }
    budget.scan -= uint64_t(end - open - 1);
    if (end < n) budget.spent = true;
    return -1;
}

// Appends body with its argument and serial markers replaced. False, with
// out longer than limit, as soon as the expansion outgrows it.
bool ExpandBody(TString& out, const TString& body, const Arguments& args, unsigned serial, uint64_t limit) {
    const char* b = body.c_str();
    const int n = body.Length();
    int copied = 0;
    while (copied < n) {
        const char* dollar = static_cast<const char*>(memchr(b + copied, '$', size_t(n - copied)));
        if (!dollar) break;
        const int i = int(dollar - b);
        out.Append(b + copied, uint32_t(i - copied));
        if (i + 1 < n && b[i + 1] >= '0' && b[i + 1] <= '9') {
            unsigned number = unsigned(b[i + 1] - '0');
            int used = 2;
            if (args.count >= 11 && i + 2 < n && b[i + 2] >= '0' && b[i + 2] <= '9') {
                number = number * 10 + unsigned(b[i + 2] - '0');
                used = 3;
            }
            if (number < args.count) out.Append(args.at[number].text, uint32_t(args.at[number].length));
            copied = i + used;
        } else if (n - i >= 7 && memcmp(dollar, "$#defnr", 7) == 0) {
            out.ConcatPrintf("%u", serial);
            copied = i + 7;
        } else {
            out.Append('$');
            copied = i + 1;
        }
        if (uint64_t(out.Length()) > limit) return false;
    }
    out.Append(b + copied, uint32_t(n - copied));
    return uint64_t(out.Length()) <= limit;
}

// Replaces every use of one macro; returns the number of uses. A use whose
// expansion would take the text past the budget's length stays as written,
// and so does everything after it.
unsigned ReplaceUses(TString& text, const TString& name, const TString& body, unsigned& serial,
                     ExpansionBudget& budget) {
    const char* s = text.c_str();
    const int n = text.Length();
    const NameSearch search(name);
    int at = search.Find(s, n, 0, budget);
    if (at < 0) return 0;
    const int nameLength = name.Length();
    TString out;
    out.Reserve(uint32_t(n));
    unsigned replaced = 0;
    int copied = 0;
    for (; at >= 0; at = search.Find(s, n, copied, budget)) {
        out.Append(s + copied, uint32_t(at - copied));
        const uint32_t mark = uint32_t(out.Length());
        const int after = at + nameLength;
        int resume = after;
        bool fits;
        if (after < n && s[after] == '(') {
            Arguments args;
            const int close = ReadArguments(s, n, after, args, budget);
            if (close < 0) {
                // A list that never closes: the name stays, and the search
                // goes on behind it.
                copied = at;
                if (budget.spent) break;
                out.Append(name);
                copied = after;
                continue;
            }
            resume = close + 1;
            fits = ExpandBody(out, body, args, serial, uint64_t(budget.max_length) - uint64_t(n - resume));
        } else {
            fits = out.Append(body) && uint64_t(out.Length()) + uint64_t(n - resume) <= budget.max_length;
        }
        if (!fits) {
            out.SetLength(mark);
            copied = at;
            budget.spent = true;
            break;
        }
        copied = resume;
        replaced += 1;
        serial += 1;
    }
    out.Append(s + copied, uint32_t(n - copied));
    text = static_cast<TString&&>(out);
    return replaced;
}

// The length the expansion may grow a text of source bytes to.
unsigned ExpansionLimit(unsigned source, unsigned cap) {
    uint64_t limit = uint64_t(source) * kPreprocessGrowth;
    if (limit < kPreprocessMinLength) limit = kPreprocessMinLength;
    if (limit > cap) limit = cap;
    // A source already past the cap may be expanded, but not grow.
    if (limit < source) limit = source;
    return unsigned(limit);
}

}  // namespace

unsigned ReplaceWithParams(TString& text, const TString& name, const TString& body, unsigned& serial) {
    ExpansionBudget budget;
    budget.max_length = ExpansionLimit(unsigned(text.Length()), kPreprocessMaxLength);
    budget.scan = uint64_t(budget.max_length) * kScanPerByte;
    return ReplaceUses(text, name, body, serial, budget);
}

unsigned PreprocessString(TString& text) { return PreprocessString(text, kPreprocessMaxLength); }

unsigned PreprocessString(TString& text, unsigned maxLength) {
    if (maxLength == 0 || maxLength > kPreprocessMaxLength) maxLength = kPreprocessMaxLength;
    IncludeBudget includes;
    includes.max_length = maxLength;
    ExpandIncludes(text, 0, includes);
    const unsigned source = unsigned(text.Length());

    OwnedArray<define> defines;
    ExtractDefines(text, defines);
    if (defines.Empty()) return source;

    ExpansionBudget budget;
    budget.max_length = ExpansionLimit(source, maxLength);
    budget.scan = uint64_t(budget.max_length) * kScanPerByte;
    for (int pass = 0; pass < kPreprocessMaxPasses && !budget.spent; ++pass) {
        unsigned replaced = 0;
        for (uint32_t i = 0; i < defines.Count() && !budget.spent; ++i) {
            unsigned serial = 0;
            replaced += ReplaceUses(text, defines[i]->name, defines[i]->body, serial, budget);
        }
        if (replaced == 0) break;
    }
    return source;
}

}  // namespace KW
