// Starting the probe program for one candidate, waiting for its answer
// within the time limit, and judging how it ended. See VSTProbeRunner.h.

#include "VSTProbeRunner.h"

#include <Errors.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

const char* const kProbeProgramName = "trelk-vsti-probe";
const char* const kProbeCheck = "--check";
// The version is that of the answers (VSTAddOn.h): a probe program that
// answers in another format is not used.
const char* const kProbeReady = "trelk-vsti-probe 2 ready\n";

namespace {

// A well-formed answer is one short line; a probe that writes more than
// this is answering garbage and need not be read further.
const size_t kMaxAnswer = 1024;
// How often the end of a probe that has answered is looked for.
const bigtime_t kExitPollPeriod = 500;

// Spawns program with argv, its output on outputFd, in a new process
// group, with the default signal dispositions and an empty signal mask
// whatever the host has set for itself.
status_t
spawn_probe(const char* program, char* const* argv, int outputFd, int errorFd, pid_t* pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return B_NO_MEMORY;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return B_NO_MEMORY;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The pipe first: in a host started without standard input it may be
    // descriptor 0 itself.
    int error = posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    if (error == 0 && errorFd >= 0)
        error = posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
    if (error == 0) {
        error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
            O_RDONLY, 0);
    }
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (error == 0) {
        error = posix_spawnattr_setflags(&attributes,
            POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (error == 0)
        error = posix_spawnattr_setpgroup(&attributes, 0);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0)
        error = posix_spawn(pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? B_OK : be_error_from_errno(error);
}

// Reads the probe's output until the end of its answer line, its end of
// the pipe closing, the deadline, or more than an answer can hold. The
// line's end is enough: a process that a plug-in started while it was
// probed may hold the pipe open long after the probe has answered. Returns
// the bytes read; *timedOut tells whether the deadline ended the reading.
size_t
read_answer(int fd, char* buffer, size_t size, bigtime_t deadline, bool* timedOut)
{
    size_t length = 0;
    *timedOut = false;
    for (;;) {
        bigtime_t left = deadline - system_time();
        if (left <= 0) {
            *timedOut = true;
            return length;
        }
        pollfd poller = {fd, POLLIN, 0};
        int ready = poll(&poller, 1, int((left + 999) / 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return length;
        if (ready == 0)
            continue;
        ssize_t got = read(fd, buffer + length, size - length);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return length;
        // What follows the line is not part of the answer.
        const char* end = static_cast<const char*>(memchr(buffer + length, '\n', size_t(got)));
        if (end != NULL)
            return size_t(end - buffer) + 1;
        length += size_t(got);
        if (length == size)
            return length;
    }
}

// How a probe ended.
enum probe_end {
    kEndedWell,         // exit status 0
    kEndedBadly,        // a signal, or another exit status
    kEndedUnknown,      // reaped by someone else (a host that ignores SIGCHLD)
    kOverran            // still running at the deadline, killed
};

// Waits until the probe has ended, or the deadline passes, without
// reaping it: while it is not reaped its process id, which names its
// group, cannot be taken by another process.
probe_end
wait_for_end(pid_t pid, bigtime_t deadline)
{
    for (;;) {
        siginfo_t info;
        memset(&info, 0, sizeof(info));
        int result = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return kEndedUnknown;
        if (info.si_pid == pid) {
            return info.si_code == CLD_EXITED && info.si_status == 0 ? kEndedWell
                : kEndedBadly;
        }
        if (system_time() >= deadline)
            return kOverran;
        snooze(kExitPollPeriod);
    }
}

// Runs the probe program with argv until it ends or the time limit is
// over, its output in output (up to size bytes, *length of them used).
status_t
run_program(const char* program, char* const* argv, bigtime_t timeLimit, int errorFd,
    char* output, size_t size, size_t* length, probe_end* end)
{
    bigtime_t deadline = system_time() + timeLimit;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return be_error_from_errno(errno);
    pid_t pid = -1;
    status_t status = spawn_probe(program, argv, pipeFds[1], errorFd, &pid);
    close(pipeFds[1]);
    if (status != B_OK) {
        close(pipeFds[0]);
        return status;
    }

    bool timedOut;
    *length = read_answer(pipeFds[0], output, size, deadline, &timedOut);
    close(pipeFds[0]);
    *end = timedOut ? kOverran : wait_for_end(pid, deadline);
    if (*end == kEndedUnknown)
        return B_OK;

    // The whole group goes, whatever it did: the probe itself when it
    // overran, and any process a plug-in started while it was probed.
    kill(-pid, SIGKILL);
    while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
    }
    return B_OK;
}

} // namespace

bool
check_probe_program(const char* program, bigtime_t timeLimit)
{
    char* argv[] = {const_cast<char*>(kProbeProgramName), const_cast<char*>(kProbeCheck), NULL};
    char output[kMaxAnswer];
    size_t length;
    probe_end end;
    if (run_program(program, argv, timeLimit, -1, output, sizeof(output), &length, &end) != B_OK
        || end != kEndedWell)
        return false;
    return length == strlen(kProbeReady) && memcmp(output, kProbeReady, length) == 0;
}

status_t
run_probe(const char* program, const char* path, const char* fileName,
    bigtime_t timeLimit, ProbeAnswer* answer, int errorFd)
{
    memset(answer, 0, sizeof(*answer));
    char* argv[] = {const_cast<char*>(kProbeProgramName), const_cast<char*>(path),
        const_cast<char*>(fileName), NULL};
    char output[kMaxAnswer];
    size_t length;
    probe_end end;
    status_t status = run_program(program, argv, timeLimit, errorFd, output, sizeof(output),
        &length, &end);
    if (status != B_OK)
        return status;

    ProbeAnswer parsed;
    bool wellFormed = read_probe_answer(output, length, &parsed);
    if (end == kOverran)
        answer->outcome = kProbeHung;
    else if (end == kEndedBadly)
        answer->outcome = kProbeCrashed;
    else if (!wellFormed)
        answer->outcome = kProbeGarbage;
    else
        *answer = parsed;
    return B_OK;
}
