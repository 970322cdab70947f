// SPDX-License-Identifier: GPL-3.0-or-later
// What every kwtool subcommand family shares: the signature of its entry
// point and the few helpers that keep error reporting and number parsing the
// same everywhere.
//
// A family's entry point gets the arguments after "kwtool", so argv[0] is the
// subcommand's own name. It prints plain text on stdout and returns 0, or
// reports one line on stderr through Fail and returns its 1.
#pragma once

#include <cstdint>

namespace kwtool {

using RunFunction = int (*)(int argc, char** argv);

// Prints "kwtool <command>: <message>" as one line on stderr; returns 1.
int Fail(const char* command, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A 32-bit unsigned number, decimal or 0x-prefixed hexadecimal, with nothing
// else around it (no sign, no blanks, no overflow).
// Fail for an output file the engine could not save: the save's own reason
// (a FIFO or directory in the way, a full disk) or "cannot write 'path'".
int FailWrite(const char* command, const char* path);

bool ParseUnsigned(const char* text, uint32_t& value);

bool IsHelpOption(const char* arg);

// Prints a text as one field of a tab-separated line: a backslash, tab, line
// feed and carriage return as \\, \t, \n and \r, other control bytes as
// \xHH; everything else (UTF-8 included) as it is.
void PrintTextField(const char* text, unsigned length);

}  // namespace kwtool
