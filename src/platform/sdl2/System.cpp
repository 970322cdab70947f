// SPDX-License-Identifier: GPL-3.0-or-later
// System services on Linux: POSIX clock and spawn, xdg-open, SDL message
// boxes and screen-saver control.
#include "platform/System.h"

#include <SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp so children get the game's environment.
extern char** environ;

namespace KW {

// CLOCK_MONOTONIC does not jump when the wall clock is set. 12 s plus 500000000 ns gives 12.5.
double GetTimeSinceBoot() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// 1500 ms becomes 1 s plus 500000000 ns. After an interrupting signal, nanosleep is restarted with
// the remaining time, so the whole span passes.
void SleepMiliSec(unsigned ms) {
    timespec want;
    if (ms == 0) {
        want.tv_sec = 0;
        want.tv_nsec = 10 * 1000;
    } else {
        want.tv_sec = ms / 1000;
        want.tv_nsec = long(ms % 1000) * 1000000L;
    }
    timespec rest;
    while (nanosleep(&want, &rest) != 0 && errno == EINTR) want = rest;
}

const char* GetPlatformName() { return SDL_GetPlatform(); }

// Counts at most four leading ASCII letters. "de_AT.UTF-8@euro" gives n=2 and end '_', so the
// result is "de". "C" gives n=1 and "english" stops at n=4; both give empty. OR-ing 0x20
// lowercases an ASCII letter.
TString LanguageOfLocale(const char* locale) {
    if (!locale) return TString();
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t n = 0;
    while (n < 4 && letter(locale[n])) ++n;
    const char end = locale[n];
    if (n < 2 || n > 3 || !(end == 0 || end == '_' || end == '.' || end == '@')) return TString();
    TString code;
    for (size_t i = 0; i < n; ++i) code += char(locale[i] | 0x20);
    return code;
}

TString GetSystemLanguage() {
    // The first variable that is set decides, as for any program's messages:
    // LC_ALL=C means English even when LANG names another language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        // An empty value counts as unset, so the next variable is tried.
        if (!value || !*value) continue;
        TString code = LanguageOfLocale(value);
        // A set variable that names no language, such as "C", gives "en" without consulting the
        // later variables.
        return code.Empty() ? TString("en") : code;
    }
    return TString("en");
}

// No threads on this platform: Create always reports failure.
bool Thread::Create(bool) {
    return false;
}

// ---------------------------------------------------------------------------
// Starting programs

static bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Example: `run "a b" ""` gives run, a b and an empty argument. Quotes inside a word join: ab"c
// d"e gives abc de.
bool SplitCommandLine(const char* command, OwnedArray<TString>& args) {
    args.Clear();
    if (!command) return false;
    const char* p = command;
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == 0) return true;
        TString* arg = new TString();
        bool quoted = false;
        for (; *p != 0 && (quoted || !IsBlank(*p)); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                arg->Append(*p);
        }
        // The argument is added before the unclosed-quote check, so the Clear below also frees it.
        args.Add(arg);
        if (quoted) {
            args.Clear();
            return false;
        }
    }
}

// The async child is waited for by a small detached thread, so it never
// stays a zombie and no process-wide SIGCHLD handling has to change.
static void ReapLater(pid_t pid) {
    // waitpid is retried after EINTR. The thread is detached, so nothing joins it and it ends once
    // the child has been reaped.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

static bool WaitForChild(pid_t pid) {
    int status;
    for (;;) {
        // Any successful wait counts as started; the exit status is not looked at.
        if (waitpid(pid, &status, 0) >= 0) return true;
        // ECHILD: SIGCHLD is ignored and the child was reaped for us; it
        // still ran.
        if (errno != EINTR) return errno == ECHILD;
    }
}

// stdoutVisible keeps the game's stdout/stderr for the child; otherwise they
// go to /dev/null like stdin always does.
static bool SpawnProcess(const char* const* argv, bool stdoutVisible, pid_t* pid) {
    // The file actions run in the child in this order: stdin from /dev/null, optionally stdout to
    // /dev/null with stderr duplicated from it, then every descriptor from 3 up is closed. A
    // failing setup step returns false before anything is spawned.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (ok && !stdoutVisible) {
        ok = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0;
    }
    // Sockets and files of the game stay with the game.
    if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;

    posix_spawnattr_t attr;
    bool attrOk = ok && posix_spawnattr_init(&attr) == 0;
    if (attrOk) {
        // The child starts with default signal handling and an open mask,
        // whatever the game changed for itself.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawnp searches PATH when argv[0] holds no '/'. pid is only meaningful when this
        // returns 0.
        ok = posix_spawnp(pid, argv[0], &actions, &attr, const_cast<char* const*>(argv),
                          environ) == 0;
        posix_spawnattr_destroy(&attr);
    } else {
        ok = false;
    }
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

bool ExecuteCommand(const char* const* argv, bool withWindow) {
    // A null vector or a null or empty program name starts nothing.
    if (!argv || !argv[0] || argv[0][0] == 0) return false;
    pid_t pid;
    if (!SpawnProcess(argv, withWindow, &pid)) return false;
    // withWindow selects both the visible output and the asynchronous start.
    if (withWindow) {
        ReapLater(pid);
        return true;
    }
    return WaitForChild(pid);
}

bool ExecuteCommand(const char* command, bool withWindow) {
    OwnedArray<TString> args;
    // A line of only blanks splits successfully into no arguments, so it also returns false.
    if (!SplitCommandLine(command, args) || args.Count() == 0) return false;
    // argv points into the strings owned by args, which live until this function returns. The
    // trailing null terminates the vector for posix_spawnp.
    PtrArray<const char> argv;
    for (TString* arg : args) argv.Add(arg->c_str());
    argv.Add(nullptr);
    return ExecuteCommand(argv.Data(), withWindow);
}

// ---------------------------------------------------------------------------
// Web pages

bool IsOpenableURL(const char* url) {
    if (!url) return false;
    size_t skip;
    if (strncasecmp(url, "http://", 7) == 0)
        skip = 7;
    else if (strncasecmp(url, "https://", 8) == 0)
        skip = 8;
    else
        return false;
    if (url[skip] == 0) return false;
    // The scan starts at the scheme. Bytes up to 0x20 cover control characters and the space.
    // Bytes above 0x7F, as in UTF-8 text, are allowed.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p) {
        if (*p <= 0x20 || *p == 0x7F) return false;
    }
    return true;
}

void OpenURL(const char* url) {
    if (!IsOpenableURL(url)) return;
    // The URL is one argument of xdg-open, never shell text. Output goes to /dev/null, the child
    // is reaped later, and a spawn failure such as a missing xdg-open is ignored.
    const char* argv[] = {"xdg-open", url, nullptr};
    pid_t pid;
    if (SpawnProcess(argv, false, &pid)) ReapLater(pid);
}

// ---------------------------------------------------------------------------
// Alerts

static SDL_Window* alert_parent_window = nullptr;

void SetAlertParentWindow(void* sdlWindow) {
    alert_parent_window = static_cast<SDL_Window*>(sdlWindow);
}

// 1 yes, 0 no, -1 unset or not understood.
static int ParseAlertAnswer(const char* text) {
    if (!text) return -1;
    // Words compare in any case ("YES" counts); digits must match exactly.
    if (strcasecmp(text, "yes") == 0 || strcmp(text, "1") == 0) return 1;
    if (strcasecmp(text, "no") == 0 || strcmp(text, "0") == 0) return 0;
    return -1;
}

AlertAnswer AlertAnswerWithoutDialog(AlertMode mode, AlertAnswer fallback,
                                         const char* envAnswer) {
    if (mode == AlertMode_Okay) return AlertAnswer_Yes;
    if (mode == AlertMode_YesNo)
        return ParseAlertAnswer(envAnswer) == 1 ? AlertAnswer_Yes : AlertAnswer_No;
    // Example: mode 2 with fallback yes answers no, and with fallback no answers no.
    return fallback == AlertAnswer_Yes ? AlertAnswer_No : fallback;
}

// Only looks at DISPLAY and WAYLAND_DISPLAY; it does not try to connect.
static bool DisplayAvailable() {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

static Uint32 AlertIcon(AlertType type) {
    switch (type) {
        case AlertType_Warning: return SDL_MESSAGEBOX_WARNING;
        case AlertType_Error: return SDL_MESSAGEBOX_ERROR;
        default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

AlertAnswer ShowAlert(const char* title, const char* text, AlertType type, AlertMode mode,
                      AlertAnswer fallback) {
    const char* env = getenv("PIPWHIRL_ALERT_ANSWER");
    // A recognised environment answer skips the box even when a display exists. An unrecognised
    // one is ignored here, but with no display it still reaches AlertAnswerWithoutDialog, where
    // only "yes" or "1" says yes.
    if (ParseAlertAnswer(env) >= 0 || !DisplayAvailable())
        return AlertAnswerWithoutDialog(mode, fallback, env);

    // Return picks "Yes" (id 1) and Escape picks "No" (id 0). The chosen id lands in pressed.
    const SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxButtonData okay[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1,
         "Okay"},
    };
    bool twoButtons = mode == AlertMode_YesNo;
    SDL_MessageBoxData box = {};
    box.flags = AlertIcon(type);
    box.window = alert_parent_window;
    box.title = title ? title : "";
    box.message = text ? text : "";
    box.numbuttons = twoButtons ? 2 : 1;
    box.buttons = twoButtons ? yesNo : okay;

    // pressed stays -1 when the box is closed without a button, so mode 1 then answers no.
    int pressed = -1;
    // A box that cannot be shown falls back as if there were no display.
    if (SDL_ShowMessageBox(&box, &pressed) < 0)
        return AlertAnswerWithoutDialog(mode, fallback, env);
    if (mode == AlertMode_Okay) return AlertAnswer_Yes;
    if (twoButtons) return pressed == 1 ? AlertAnswer_Yes : AlertAnswer_No;
    // Modes other than 0 and 1 show the single "Okay" button but answer the fallback.
    return fallback;
}

// ---------------------------------------------------------------------------
// Screen saver

static bool screen_saver_enabled = true;

void EnableScreenSaver(bool enable) {
    // Remembered even when the call below cannot act yet, so IsScreenSaverEnabled reports the last
    // wish.
    screen_saver_enabled = enable;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (enable)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    } else {
        // The hint only takes effect when SDL's video subsystem starts later.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, enable ? "1" : "0");
    }
}

bool IsScreenSaverEnabled() {
    return screen_saver_enabled;
}

bool DeleteDirectoryRecursive(const char*) {
    return false;
}

}  // namespace KW
