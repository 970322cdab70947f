// SPDX-License-Identifier: GPL-3.0-or-later
// KW log: the one channel every subsystem and program writes its messages to.
//
// Lines go to stderr as "program: message", whole (one write each, so the
// lines of two threads never mix). Errors, warnings and notices are always
// written; info lines (which files were read, what the program found) only
// when the program was started with --verbose. A file that fails to load is told
// through LogLoadFailure, which says it once per file and reason however
// often the file is asked for.
#pragma once

namespace KW {

enum LogLevel {
    LogLevel_Error = 0,    // something the player or operator lost
    LogLevel_Warning = 1,  // something that did not work; the program goes on
    LogLevel_Notice = 2,   // news the user waits for ("listening on ...")
    LogLevel_Info = 3,     // what happens, for --verbose
};

// The most detailed level written (LogLevel_Notice unless set).
void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
inline bool LogLevelEnabled(LogLevel level) { return level <= GetLogLevel(); }

void LogMessage(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogNotice(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "cannot load the KIND 'PATH': REASON" as a warning, the first time this
// path fails for this reason; a later different reason is told again.
// Returns false, so a loader can end with `return LogLoadFailure(...)`.
bool LogLoadFailure(const char* kind, const char* path, const char* reason);
// Forgets which failures were told (tests).
void ForgetLoadFailures();

}  // namespace KW
