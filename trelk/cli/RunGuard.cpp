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
std::atomic<std::atomic<bool>*> sStopFlag{nullptr};
// Taken by the one handler that ends the program. Signals reach any thread,
// so two handlers may run at once; the second waits for the first to end
// the program instead of writing its message into the first one's.
std::atomic<bool> sEnding{false};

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

// Never returns: the handler that took sEnding ends the process. Every
// signal is blocked while a handler runs, so only that _exit (or the
// crash's default action) wakes this thread, by ending it.
[[noreturn]] void wait_for_the_end()
{
    for (;;)
        pause();
}

void take_the_end()
{
    if (sEnding.exchange(true))
        wait_for_the_end();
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
    // Lock-free atomics are safe in a handler.
    std::atomic<bool>* flag = sStopFlag.load();
    if (flag != nullptr && !flag->exchange(true))
        return;
    take_the_end();
    OutputFile::RemoveTemporaryFiles();
    say_ended("interrupted");
    _exit(kExitInterrupted);
}

void on_crash_signal(int signal)
{
    take_the_end();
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
    take_the_end();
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

namespace {

// A handler that comes while the note changes reads no note at all.
void set_note(const std::string& note)
{
    sOutputNoteLength.store(0);
    size_t length = std::min(note.size(), sizeof(sOutputNote));
    memcpy(sOutputNote, note.data(), length);
    sOutputNoteLength.store(length);
}

} // namespace

void run_guard_set_output(const std::string& output, bool clearLine)
{
    set_note("; " + output + " was not written");
    sClearLine.store(clearLine);
}

void run_guard_output_kept(const std::string& output)
{
    set_note("; " + output + " was written in full and is kept");
}

void run_guard_stop_gracefully(std::atomic<bool>* flag)
{
    sStopFlag.store(flag);
}

void run_guard_finished()
{
    sFinished.store(true);
}
