// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kwtool.h"

namespace kwtool {

namespace {

// CLI11 reports some errors over several lines; ours are one line.
std::string OneLine(std::string text) {
    // Both newlines and carriage returns become spaces, then trailing spaces are trimmed: "a\nb\n"
    // becomes "a b".
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool IsHelpBeforeSeparator(int argc, char** argv) {
    // Starts at 1 to skip the subcommand's name and stops at "--", so "kwtool hash -- -h" hashes
    // "-h" instead of showing help.
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i)
        if (IsHelpOption(argv[i])) return true;
    return false;
}

// Whether `name` is one of the comma-separated `names`.
bool HasName(const std::string& names, const std::string& name) {
    // The <= also checks an empty segment after a trailing comma. For "-o,--out" and "--out", "-o"
    // is compared first, then start 3 reaches "--out"; compare needs the whole segment to equal
    // name.
    for (size_t start = 0; start <= names.size();) {
        size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        if (names.compare(start, end - start, name) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Accepts only when strtod consumes the whole text without a range error and the value is finite,
// so "", "1.5x", "inf" and "1e999" fail; value is untouched on failure.
bool ParseReal(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    double v = strtod(text, &end);
    if (end == text || *end != 0 || errno != 0 || !std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace

CommandLine::CommandLine(const char* command_, const char* usage_, void (*print_help_)())
    : command(command_), usage(usage_), print_help(print_help_) {}

// For Number, min and max are inclusive bounds; for Real, min is the exclusive lower bound; the
// other kinds ignore both.
void CommandLine::Add(const char* names, const char* value_name, Kind kind, void* target, double min, double max) {
    Option option;
    option.names = names;
    option.value_name = value_name;
    option.kind = kind;
    option.target = target;
    option.min = min;
    option.max = max;
    options.push_back(option);
}

void CommandLine::Flag(const char* names, bool& value) {
    Add(names, nullptr, Kind::Flag, &value, 0, 0);
}

void CommandLine::Text(const char* names, const char* value_name, std::string& value) {
    Add(names, value_name, Kind::Text, &value, 0, 0);
}

void CommandLine::Number(const char* names, const char* value_name, uint32_t& value, uint32_t min, uint32_t max) {
    Add(names, value_name, Kind::Number, &value, double(min), double(max));
}

void CommandLine::Real(const char* names, const char* value_name, double& value, double above, double max) {
    Add(names, value_name, Kind::Real, &value, above, max);
}

void CommandLine::Each(const char* names, const char* value_name, std::vector<std::string>& values) {
    Add(names, value_name, Kind::Each, &values, 0, 0);
}

void CommandLine::Require() {
    // Does nothing when no option has been declared yet.
    if (!options.empty()) options.back().required = true;
}

void CommandLine::Mode(std::initializer_list<const char*> modes, std::string& mode) {
    slots.push_back({"mode", WordKind::Mode, &mode, modes});
}

void CommandLine::Word(const char* name, std::string& value) { slots.push_back({name, WordKind::One, &value, {}}); }

void CommandLine::OptionalWord(const char* name, std::string& value) {
    slots.push_back({name, WordKind::Optional, &value, {}});
}

void CommandLine::Words(const char* name, std::vector<std::string>& values, unsigned min) {
    slots.push_back({name, WordKind::Rest, &values, {}, min});
}

int CommandLine::Fail(const char* fmt, ...) {
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    return kwtool::Fail(command, "%s (usage: %s)", message, usage);
}

bool CommandLine::Given(const char* name) const {
    // option.name is only filled in by Read, so before Read this always returns false.
    for (const Option& option : options)
        if (option.name == name) return option.count > 0;
    return false;
}

int CommandLine::Read(int argc, char** argv) {
    // Checked before CLI11 parses, so help works even on an otherwise invalid command line, such
    // as one missing a required option.
    if (IsHelpBeforeSeparator(argc, argv)) {
        print_help();
        return 0;
    }

    CLI::App app;
    // Called with no arguments, this removes CLI11's own help flag; help is handled above.
    app.set_help_flag();
    // Unknown options are collected and reported in our own words below.
    app.allow_extras();
    std::vector<std::string> words;
    // One counter per option, but only flags use theirs.
    std::vector<int64_t> flag_counts(options.size());
    for (size_t i = 0; i < options.size(); ++i) {
        Option& option = options[i];
        // The first name before any comma: "-v,--verbose" gives "-v". Messages, Given and
        // app.count all use this name.
        option.name = option.names.substr(0, option.names.find(','));
        CLI::Option* added;
        if (option.kind == Kind::Flag) {
            added = app.add_flag(option.names, flag_counts[i]);
        } else if (option.kind == Kind::Each) {
            // Each occurrence takes exactly one value, and all of them go straight into the
            // caller's vector in order.
            added = app.add_option(option.names, *static_cast<std::vector<std::string>*>(option.target))
                        ->expected(1)
                        ->allow_extra_args(false)
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        } else {
            // Other kinds land in raw as text, the last occurrence winning; Convert checks and
            // stores them after parsing.
            added = app.add_option(option.names, option.raw)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
        added->type_name(option.value_name ? option.value_name : "");
    }
    // Collects the arguments that are not options, in order, for HandOutWords.
    app.add_option("words", words);

    // CLI11 reads "--name=" as "--name" and takes the next argument as the
    // value; an empty value is meant.
    std::vector<std::string> args(argv, argv + argc);
    // Only arguments before "--" are rewritten. "--out=" becomes "--out" followed by an empty
    // argument, which the next ++i steps over; flags and a lone "=" are left alone.
    for (size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg.back() != '=') continue;
        for (const Option& option : options)
            if (option.kind != Kind::Flag && HasName(option.names, arg.substr(0, arg.size() - 1))) {
                args[i].pop_back();
                args.insert(args.begin() + long(i) + 1, std::string());
                break;
            }
    }
    std::vector<char*> pointers;
    // The pointers point into args, which is not changed again while parse runs.
    for (std::string& arg : args) pointers.push_back(arg.data());

    try {
        app.parse(int(pointers.size()), pointers.data());
    } catch (const CLI::ArgumentMismatch& e) {
        // "--name: 1 required ... missing": the option stands last or is
        // followed by another option.
        std::string what = e.what();
        // Matches the message's leading "NAME:" against each option's first name to give a shorter
        // message.
        for (const Option& option : options)
            if (what.compare(0, option.name.size() + 1, option.name + ":") == 0)
                return Fail("%s needs a value", option.name.c_str());
        return Fail("%s", OneLine(what).c_str());
    } catch (const CLI::Error& e) {
        return Fail("%s", OneLine(e.what()).c_str());
    }
    // With allow_extras, unknown options end up here; a stray "--" is ignored.
    for (const std::string& extra : app.remaining())
        if (extra != "--") return Fail("unknown option '%s'", extra.c_str());

    for (size_t i = 0; i < options.size(); ++i) {
        Option& option = options[i];
        option.count = unsigned(app.count(option.name));
        // Flags are only ever set to true, so a false default stays false when the flag is absent.
        if (option.kind == Kind::Flag && flag_counts[i] > 0) *static_cast<bool*>(option.target) = true;
        if (option.count == 0) {
            if (option.required) return Fail("no %s given", option.name.c_str());
            continue;
        }
        // Stops at the first bad value; targets of earlier options have already been written.
        if (int status = Convert(option); status >= 0) return status;
    }
    return HandOutWords(words);
}

// Returns -1 when the value is stored, or Fail's 1.
int CommandLine::Convert(Option& option) {
    const char* name = option.name.c_str();
    const char* raw = option.raw.c_str();
    switch (option.kind) {
        case Kind::Flag:
        case Kind::Each:
            break;
        case Kind::Text:
            // "--key=" arrives here as an empty raw value and is refused.
            if (option.raw.empty()) return Fail("%s must not be empty", name);
            *static_cast<std::string*>(option.target) = option.raw;
            break;
        case Kind::Number: {
            uint32_t value;
            // Bounds are compared as doubles: --difficulty 3 with 0 to 2 reports "needs a number
            // from 0 to 2, not '3'".
            if (!ParseUnsigned(raw, value) || value < option.min || value > option.max)
                return Fail("%s needs a number from %.0f to %.0f, not '%s'", name, option.min, option.max, raw);
            *static_cast<uint32_t*>(option.target) = value;
            break;
        }
        case Kind::Real: {
            double value;
            // The lower bound is exclusive and the upper inclusive: with 0 and 600, "0" fails and
            // "600" passes.
            if (!ParseReal(raw, value) || !(value > option.min) || !(value <= option.max))
                return Fail("%s needs a number above %g and at most %g, not '%s'", name, option.min, option.max, raw);
            *static_cast<double*>(option.target) = value;
            break;
        }
    }
    return -1;
}

int CommandLine::HandOutWords(std::vector<std::string>& words) {
    // next indexes the first word not yet handed out; slots are served in declaration order.
    size_t next = 0;
    for (const WordSlot& slot : slots) {
        const bool present = next < words.size();
        switch (slot.kind) {
            case WordKind::Mode: {
                if (!present) return Fail("no mode given");
                bool known = false;
                // Exact, case-sensitive comparison with each listed mode.
                for (const char* mode : slot.modes) known = known || words[next] == mode;
                if (!known) return Fail("unknown mode '%s'", words[next].c_str());
                *static_cast<std::string*>(slot.target) = words[next++];
                break;
            }
            case WordKind::One:
                if (!present) return Fail("no %s given", slot.name);
                *static_cast<std::string*>(slot.target) = words[next++];
                break;
            case WordKind::Optional:
                if (present) *static_cast<std::string*>(slot.target) = words[next++];
                break;
            case WordKind::Rest: {
                auto* rest = static_cast<std::vector<std::string>*>(slot.target);
                // Rest takes every remaining word, so any slot declared after it finds none: a One
                // fails and an Optional keeps its value.
                rest->assign(words.begin() + long(next), words.end());
                next = words.size();
                if (rest->size() < slot.min) return Fail("no %s given", slot.name);
                break;
            }
        }
    }
    // Names only the first word that no slot took.
    if (next < words.size()) return Fail("too many arguments ('%s')", words[next].c_str());
    return -1;
}

}  // namespace kwtool
