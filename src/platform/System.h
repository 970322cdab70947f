// SPDX-License-Identifier: GPL-3.0-or-later
// The operating-system services the engine's logic calls directly: clock,
// sleep, starting programs, opening web pages, modal alerts, the screen
// saver, and the thread and lock classes.
//
// The whole program runs on one thread. Thread, Signal and CriticalSection
// keep their interfaces so code written against them compiles, but they do
// nothing: no code of the program creates a thread.
#pragma once

#include "foundation/Array.h"
#include "foundation/TString.h"

namespace KW {

// Seconds from a monotonic clock. Only differences between two calls mean
// anything; the frame timers measure with it.
double GetTimeSinceBoot();

// Sleeps ms milliseconds; 0 sleeps 10 microseconds (a yield that still
// gives the CPU away).
void SleepMiliSec(unsigned ms);

class Thread {
public:
    Thread() = default;
    virtual ~Thread() = default;
    // The body a derived class supplies; never called on this platform.
    virtual int Run() { return 0; }

    bool Create(bool suspended);
    bool Resume() { return true; }
    void Suspend() {}
    void Destroy() {}
    void SetPriority(int) {}
    void Terminate() { terminate_request = true; }
    void WaitForTermination() { terminate_request = true; }
    bool ShallTerminate() const { return terminate_request; }

private:
    bool terminate_request = false;
};

class Signal {
public:
    void Set() {}
    void Clear() {}
    void Wait() {}
};

class CriticalSection {
public:
    CriticalSection() = default;
    ~CriticalSection() = default;
    unsigned long GetSpinCount() const { return 0; }
    unsigned long SetSpinCount(unsigned long) { return 0; }
};

// The type only picks the icon of the message box.
enum AlertType : int { AlertType_Info = 0, AlertType_Warning = 1, AlertType_Error = 2 };
// 0: a single "Okay" button; 1: "Yes" and "No". Other values show "Okay".
enum AlertMode : int { AlertMode_Okay = 0, AlertMode_YesNo = 1 };
enum AlertAnswer : int { AlertAnswer_No = 0, AlertAnswer_Yes = 1 };

// Runs a program. argv is a null-terminated argument vector; argv[0] is
// looked up in PATH when it holds no '/'. Nothing goes through a shell.
// With a window the program starts asynchronously with the game's stdout and
// stderr (its output stays visible) and stdin from /dev/null; without, it
// runs to its end with stdin, stdout and stderr on /dev/null. Other open
// descriptors are not inherited. Children are reaped, so none is left behind
// as a zombie. Returns whether the program could be started; the exit status
// of a program that ran is not part of the answer.
bool ExecuteCommand(const char* const* argv, bool withWindow);
// The same for a command line, split by SplitCommandLine. An empty or
// malformed line starts nothing and returns false.
bool ExecuteCommand(const char* command, bool withWindow);

// Splits a command line into arguments at runs of blanks (space, tab, CR,
// LF). A double quote starts or ends a quoted stretch whose blanks belong to
// the argument; the quotes themselves are dropped and "" gives an empty
// argument. No other character means anything: no escapes, variables,
// globbing, redirection or command separators. Returns false (and no
// arguments) for a quote that is never closed.
bool SplitCommandLine(const char* command, OwnedArray<TString>& args);

// Opens a web page in the user's browser (xdg-open, asynchronously). Only
// addresses that IsOpenableURL accepts are opened; everything else is
// ignored silently, as is a missing xdg-open.
void OpenURL(const char* url);
// True for "http://" or "https://" (scheme in any case) followed by at least
// one byte, with no control bytes, blanks or DEL anywhere.
bool IsOpenableURL(const char* url);

// A modal message box with the title, the text and the buttons of the mode,
// attached to the game window when one was registered. Results: mode 0
// answers yes (okay) whatever closes it; mode 1 answers yes for "Yes" and no
// for "No" or for a box closed without a choice (Escape, the close button),
// so a dismissed question never starts anything; other modes answer the
// fallback. The type picks the icon.
//
// Without a dialog (no X11 or Wayland display, or the box cannot be shown),
// or when the environment variable PIPWHIRL_ALERT_ANSWER holds "yes"/"1" or
// "no"/"0" (automation: then no box is shown at all), the answer comes from
// AlertAnswerWithoutDialog. Unattended runs therefore never confirm a
// question on their own: a question whose fallback is yes (start the
// updater) is answered no unless the environment says yes.
AlertAnswer ShowAlert(const char* title, const char* text, AlertType type, AlertMode mode,
                      AlertAnswer fallback);
// The answer of an alert that cannot be shown. envAnswer is the value of
// PIPWHIRL_ALERT_ANSWER (null when unset). Mode 0 answers yes; mode 1
// answers what the environment says, else no; other modes answer the
// fallback, except that a yes fallback becomes no.
AlertAnswer AlertAnswerWithoutDialog(AlertMode mode, AlertAnswer fallback,
                                         const char* envAnswer);
// The window layer registers its SDL_Window here (null when it closes) so
// alerts are modal to it.
void SetAlertParentWindow(void* sdlWindow);

// The screen-saver wish (true at start). While SDL's video subsystem runs it
// is passed on at once; otherwise it is left as SDL's start-up hint, so video
// started later honours the last wish given.
void EnableScreenSaver(bool enable);
bool IsScreenSaverEnabled();

// The language the desktop asks programs to speak, as a lower-case code
// ("de" for LANG=de_DE.UTF-8): the first of LC_ALL, LC_MESSAGES and LANG
// that is set and names a language; "en" when none does (unset, "C",
// "POSIX"). The game's "language" setting starts from it.
TString GetSystemLanguage();
// The language code of one locale name ("de_AT.UTF-8@euro" -> "de"): two or
// three letters before '_', '.', '@' or the end; empty for anything else.
TString LanguageOfLocale(const char* locale);

// The operating system's name as the platform reports it ("Linux" here);
// the score service and the update check pass it on.
const char* GetPlatformName();

// Deletes nothing and returns false on this platform; no caller relies on it.
bool DeleteDirectoryRecursive(const char* path);

}  // namespace KW
