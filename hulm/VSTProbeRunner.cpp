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

namespace {

// A well-formed answer is one short line; a probe that writes more than
// this is answering garbage and need not be read further.
const size_t kMaxAnswer = 1024;
// How often the end of a probe that has closed its output is looked for.
const bigtime_t kExitPollPeriod = 500;

// Spawns program with argv, its output on outputFd, in a new process
// group, with the default signal dispositions and an empty signal mask
// whatever the host has set for itself.
status_t
spawn_probe(const char* program, char* const* argv, int outputFd, pid_t* pid)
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
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
        O_RDONLY, 0);
    if (error == 0)
        error = posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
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

// Reads the probe's output until it closes it, the deadline passes, or it
// writes more than an answer can hold. Returns the bytes read; *timedOut
// tells whether the deadline ended the reading.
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
        length += size_t(got);
        if (length == size)
            return length;
    }
}

// Waits until the probe has ended, or the deadline passes, without
// reaping it: while it is not reaped its process id, which names its
// group, cannot be taken by another process.
bool
wait_for_end(pid_t pid, bigtime_t deadline)
{
    for (;;) {
        siginfo_t info;
        memset(&info, 0, sizeof(info));
        int result = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (result < 0 && errno == EINTR)
            continue;
        // ECHILD: a host that ignores SIGCHLD has had it reaped already.
        if (result < 0 || info.si_pid == pid)
            return true;
        if (system_time() >= deadline)
            return false;
        snooze(kExitPollPeriod);
    }
}

} // namespace

status_t
run_probe(const char* program, const char* path, const char* fileName,
    bigtime_t timeLimit, ProbeAnswer* answer)
{
    memset(answer, 0, sizeof(*answer));
    bigtime_t deadline = system_time() + timeLimit;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return be_error_from_errno(errno);
    char* argv[] = {const_cast<char*>(kProbeProgramName), const_cast<char*>(path),
        const_cast<char*>(fileName), NULL};
    pid_t pid = -1;
    status_t status = spawn_probe(program, argv, pipeFds[1], &pid);
    close(pipeFds[1]);
    if (status != B_OK) {
        close(pipeFds[0]);
        return status;
    }

    char output[kMaxAnswer];
    bool timedOut;
    size_t length = read_answer(pipeFds[0], output, sizeof(output), deadline, &timedOut);
    close(pipeFds[0]);
    bool ended = !timedOut && wait_for_end(pid, deadline);

    // The whole group goes, whatever it did: the probe itself when it
    // overran, and any process a plug-in started while it was probed.
    kill(-pid, SIGKILL);
    int waitStatus = 0;
    pid_t reaped;
    do {
        reaped = waitpid(pid, &waitStatus, 0);
    } while (reaped < 0 && errno == EINTR);

    ProbeAnswer parsed;
    bool wellFormed = read_probe_answer(output, length, &parsed);
    if (!ended)
        answer->outcome = kProbeHung;
    else if (reaped < 0)
        answer->outcome = wellFormed ? parsed.outcome : kProbeGarbage;
    else if (WIFSIGNALED(waitStatus) || !WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0)
        answer->outcome = kProbeCrashed;
    else if (!wellFormed)
        answer->outcome = kProbeGarbage;
    else
        *answer = parsed;
    return B_OK;
}
