// Signal handlers and the exit guard of the trelk program. They run in any
// thread, at any moment, so they use only async-signal-safe calls (unlink,
// write, _exit, signal, raise) on data prepared beforehand.
//
// A signal that asks the program to stop ends it in the handler itself,
// instead of setting a flag for the main thread to notice: the main thread
// may be inside an add-on that never returns (one that hangs while it
// loads, or in a track's Process), or in a call that would block forever.
#include "RunGuard.h"

#include <ExitCodes.h>
#include <Files.h>

#include <atomic>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Signals whose default action ends the process and that a user or the
// system sends to stop it.
const int kStopSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2,
                            SIGALRM, SIGVTALRM, SIGXCPU, SIGPWR,  SIGSTKFLT, SIGIO};
// Signals of a fault in the program or an add-on: after the clean-up they
// take their default action again, so a crash still shows as one.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// The end of the messages, " OUT was not written", or nothing.
char sOutputNote[4096 + 64];
std::atomic<size_t> sOutputNoteLength{0};
std::atomic<bool> sClearLine{false};
std::atomic<bool> sFinished{false};

// A stack of its own, so that a crash by stack overflow still runs the
// handler.
alignas(16) char sAlternateStack[64 * 1024];

void say(const char* text, size_t length)
{
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void say(const char* text)
{
    say(text, strlen(text));
}

// "trelk: <what>; OUT was not written\n", after clearing the progress line.
void say_ended(const char* what)
{
    if (sClearLine.load())
        say("\r\033[K");
    say("trelk: ");
    say(what);
    say(sOutputNote, sOutputNoteLength.load());
    say("\n");
}

void on_stop_signal(int)
{
    OutputFile::RemoveTemporaryFiles();
    say_ended("interrupted");
    _exit(kExitInterrupted);
}

void on_crash_signal(int signal)
{
    OutputFile::RemoveTemporaryFiles();
    char what[32] = "crashed (signal ";
    size_t length = strlen(what);
    if (signal >= 10)
        what[length++] = static_cast<char>('0' + signal / 10 % 10);
    what[length++] = static_cast<char>('0' + signal % 10);
    what[length++] = ')';
    what[length] = '\0';
    say_ended(what);
    // Delivered again once the handler returns, now with the default
    // action: a fault repeats at its instruction, a raised signal is
    // pending.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

// Runs when anything calls exit: only an add-on does before main has
// returned.
void on_exit()
{
    if (sFinished.load())
        return;
    OutputFile::RemoveTemporaryFiles();
    say_ended("an add-on ended the program before trelk had finished");
    _exit(kExitAddOn);
}

} // namespace

void run_guard_install()
{
    stack_t stack = {};
    stack.ss_sp = sAlternateStack;
    stack.ss_size = sizeof(sAlternateStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    // No SA_RESTART: the handlers never return to a call they interrupted.
    action.sa_handler = on_stop_signal;
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
    action.sa_handler = on_crash_signal;
    action.sa_flags = SA_ONSTACK;
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);

    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    std::atexit(on_exit);
}

void run_guard_set_output(const std::string& output, bool clearLine)
{
    sOutputNoteLength.store(0);
    std::string note = "; " + output + " was not written";
    size_t length = std::min(note.size(), sizeof(sOutputNote));
    memcpy(sOutputNote, note.data(), length);
    sOutputNoteLength.store(length);
    sClearLine.store(clearLine);
}

void run_guard_finished()
{
    sFinished.store(true);
}
