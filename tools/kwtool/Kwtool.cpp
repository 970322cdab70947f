// SPDX-License-Identifier: GPL-3.0-or-later
#include "Kwtool.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/Files.h"

namespace kwtool {

// Always returns 1, so an entry point can report and exit in one statement with "return
// Fail(...)". The prefix, the formatted message and the line feed go out as three separate writes
// to stderr.
int Fail(const char* command, const char* fmt, ...) {
    fprintf(stderr, "kwtool %s: ", command);
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    return 1;
}

int FailWrite(const char* command, const char* path) {
    // A non-empty reason from the last file save becomes the whole message. Only when it is empty
    // does the path appear, in the generic form.
    const char* reason = KW::LastFileError();
    return *reason ? Fail(command, "%s", reason) : Fail(command, "cannot write '%s'", path);
}

// Digits accumulate in 64 bits, and on any failure value keeps what it held. For example, "0x1F"
// switches to base 16 and gives 1*16+15 = 31. "0x" alone, an empty text, a sign or a stray blank
// all fail.
bool ParseUnsigned(const char* text, uint32_t& value) {
    if (!text || !*text) return false;
    unsigned base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (!*text) return false;
    }
    uint64_t v = 0;
    for (; *text; ++text) {
        char c = *text;
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        v = v * base + digit;
        // Checking after every digit keeps the 64-bit sum from overflowing. The largest value
        // before a step is 0xFFFFFFFF, and times 16 plus 15 still fits in 64 bits.
        if (v > UINT32_MAX) return false;
    }
    value = uint32_t(v);
    return true;
}

bool IsHelpOption(const char* arg) { return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0; }

void PrintTextField(const char* text, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\': fputs("\\\\", stdout); break;
            case '\t': fputs("\\t", stdout); break;
            case '\n': fputs("\\n", stdout); break;
            case '\r': fputs("\\r", stdout); break;
            default:
                // Escapes the remaining C0 controls and DEL in two upper-case hex digits, so byte
                // 0x1B prints as \x1B. Bytes from 0x80 up pass through unchanged.
                if (c < 0x20 || c == 0x7F) printf("\\x%02X", c);
                else putchar(c);
                break;
        }
    }
}

}  // namespace kwtool
