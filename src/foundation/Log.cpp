// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace KW {

namespace {

std::atomic<int> log_level{LogLevel_Notice};

// Made on first use and never destroyed: a loader may report while static
// objects are made or go.
struct ToldFailures {
    std::mutex mutex;
    std::set<std::string> keys;
};
ToldFailures& Told() {
    static ToldFailures* told = new ToldFailures;
    return *told;
}

void WriteLine(LogLevel level, const char* fmt, va_list args) {
    if (!LogLevelEnabled(level)) return;
    // errno is put back at the end, so a caller can log between a failing call and reading its
    // errno.
    const int saved = errno;
    // One buffer, one write: lines from several threads stay whole.
    char line[1024];
    int n = snprintf(line, sizeof line, "%s: ", program_invocation_short_name);
    if (n < 0) n = 0;
    // Atomic so SetLogLevel may change the level while other threads test it; Notice by default,
    // so info lines stay silent until the level is raised.
    int m = vsnprintf(line + n, sizeof line - size_t(n), fmt, args);
    size_t length = m < 0 ? size_t(n) : size_t(n) + size_t(m);
    // Leaves room for the newline: a 2000-byte message keeps 1022 bytes, gets '\n' at index 1022
    // and 1023 bytes are written, without a terminator.
    if (length > sizeof line - 2) length = sizeof line - 2;
    line[length++] = '\n';
    ssize_t written = write(STDERR_FILENO, line, length);
    (void)written;
    errno = saved;
}

}  // namespace

void SetLogLevel(LogLevel level) { log_level = level; }
LogLevel GetLogLevel() { return LogLevel(log_level.load()); }

void LogMessage(LogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    WriteLine(level, fmt, args);
    va_end(args);
}

#define KW_LOG_AT(name, level)                 \
    void name(const char* fmt, ...) {          \
        va_list args;                          \
        va_start(args, fmt);                   \
        WriteLine(level, fmt, args);           \
        va_end(args);                          \
    }
KW_LOG_AT(LogError, LogLevel_Error)
KW_LOG_AT(LogWarning, LogLevel_Warning)
KW_LOG_AT(LogNotice, LogLevel_Notice)
KW_LOG_AT(LogInfo, LogLevel_Info)
#undef KW_LOG_AT

bool LogLoadFailure(const char* kind, const char* path, const char* reason) {
    // Null and empty reasons become one text, so both count as the same failure.
    if (!reason || !*reason) reason = "unknown reason";
    {
        std::string key = std::string(kind) + '\n' + (path ? path : "") + '\n' + reason;
        ToldFailures& told = Told();
        std::lock_guard<std::mutex> lock(told.mutex);
        // insert reports false when the key is already known; the lock ends at the closing brace,
        // before the warning is written.
        if (!told.keys.insert(std::move(key)).second) return false;
    }
    LogWarning("cannot load the %s '%s': %s", kind, path ? path : "", reason);
    return false;
}

void ForgetLoadFailures() {
    ToldFailures& told = Told();
    std::lock_guard<std::mutex> lock(told.mutex);
    told.keys.clear();
}

}  // namespace KW
