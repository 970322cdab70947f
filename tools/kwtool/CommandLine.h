// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader of a kwtool subcommand's command line (CLI11 underneath).
// A subcommand declares its options and words, then reads; so every
// subcommand takes "--name value" and "--name=value" alike, "--" before words
// that start with '-', "-h"/"--help" anywhere before "--", and reports a bad
// command line the same way: one line "kwtool NAME: WHAT (usage: USAGE)" on
// stderr and exit status 1 (through Fail of Kwtool.h).
//
//   int Run_example(int argc, char** argv) {
//       kwtool::CommandLine line(argv[0], "kwtool example [-v] [--count N] FILE", PrintHelp);
//       bool verbose = false;
//       uint32_t count = 1;
//       std::string file;
//       line.Flag("-v,--verbose", verbose);
//       line.Number("--count", "N", count, 1, 100);
//       line.Word("FILE", file);
//       if (int exit = line.Read(argc, argv); exit >= 0) return exit;  // help shown, or the error reported
//       if (...) return line.Fail("FILE holds fewer than %u records", count);  // later usage errors
//   }
//
// Options given twice: the last one counts (Each keeps every one). Words are
// handed out in the order they are declared; too few or too many is an error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kwtool {

class CommandLine {
public:
    // `print_help` prints the subcommand's help on stdout (for -h/--help).
    CommandLine(const char* command, const char* usage, void (*print_help)());

    // Options. `names` is one name or several separated by commas ("-i" or
    // "-o,--out"); the first one names the option in messages.
    void Flag(const char* names, bool& value);
    // A text; an empty one is refused.
    void Text(const char* names, const char* value_name, std::string& value);
    // A 32-bit unsigned number, decimal or 0x-hexadecimal, from min to max.
    void Number(const char* names, const char* value_name, uint32_t& value, uint32_t min, uint32_t max);
    // A finite decimal number above `above` and at most `max`.
    void Real(const char* names, const char* value_name, double& value, double above, double max);
    // A text that may be given any number of times, kept in order.
    void Each(const char* names, const char* value_name, std::vector<std::string>& values);
    // The option declared last must be given.
    void Require();

    // Words (arguments that are no options), handed out in declaration order.
    // A mode: the first word, one of `modes` ("no mode given", "unknown mode").
    void Mode(std::initializer_list<const char*> modes, std::string& mode);
    void Word(const char* name, std::string& value);
    void OptionalWord(const char* name, std::string& value);
    // Every remaining word, at least `min` of them.
    void Words(const char* name, std::vector<std::string>& values, unsigned min);

    // Reads argv[1..argc-1] (argv[0] is the subcommand's name). Returns -1
    // when the subcommand goes on, 0 after printing the help, 1 after
    // reporting a usage error.
    int Read(int argc, char** argv);

    // Reports a usage error found after reading, with the usage; returns 1.
    int Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Whether an option (by its first name) was given.
    bool Given(const char* name) const;

private:
    enum class Kind { Flag, Text, Number, Real, Each };
    struct Option {
        std::string names;  // as declared
        std::string name;   // the first of them
        const char* value_name = nullptr;
        Kind kind = Kind::Flag;
        void* target = nullptr;
        double min = 0, max = 0;
        bool required = false;
        std::string raw;     // the last value given
        unsigned count = 0;  // how often it was given
    };
    enum class WordKind { Mode, One, Optional, Rest };
    struct WordSlot {
        const char* name;
        WordKind kind;
        void* target;
        std::vector<const char*> modes;
        unsigned min = 0;
    };

    void Add(const char* names, const char* value_name, Kind kind, void* target, double min, double max);
    int Convert(Option& option);
    int HandOutWords(std::vector<std::string>& words);

    const char* command;
    const char* usage;
    void (*print_help)();
    std::vector<Option> options;
    std::vector<WordSlot> slots;
};

}  // namespace kwtool
