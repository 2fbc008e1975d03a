// Runs the trelk program for the tests: arguments in, exit code and the two
// output streams back. A run that hangs is killed after a time limit and
// shows as a failure.
#ifndef TRELK_TEST_RUN_PROGRAM_H
#define TRELK_TEST_RUN_PROGRAM_H

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct RunResult {
    int exitCode = -1; // or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct RunOptions {
    // Standard error on a pseudo-terminal, as when a person runs it.
    bool terminal = false;
    int timeoutSeconds = 120;
    // Called with the child's pid once it runs (to send it signals).
    std::function<void(pid_t)> whileRunning;
    // The largest file the child may write (RLIMIT_FSIZE), 0 for no limit.
    off_t fileSizeLimit = 0;
};

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
    const RunOptions& options = RunOptions())
{
    char outName[] = "/tmp/trelk-run-out-XXXXXX";
    char errName[] = "/tmp/trelk-run-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    int master = -1, slave = -1;
    if (options.terminal)
        openpty(&master, &slave, nullptr, nullptr, nullptr);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(options.terminal ? slave : errFd, STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (options.fileSizeLimit > 0) {
            struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (slave >= 0)
        close(slave);
    if (options.whileRunning)
        options.whileRunning(pid);

    RunResult result;
    std::string terminalText;
    int status = 0;
    for (int waited = 0;; waited++) {
        if (master >= 0) {
            // Keep the terminal drained so that the program never blocks on it.
            char buffer[4096];
            int flags = fcntl(master, F_GETFL);
            fcntl(master, F_SETFL, flags | O_NONBLOCK);
            ssize_t got;
            while ((got = read(master, buffer, sizeof(buffer))) > 0)
                terminalText.append(buffer, static_cast<size_t>(got));
        }
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (waited > options.timeoutSeconds * 100) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.err = "(killed after the time limit)";
            break;
        }
        usleep(10000);
    }
    if (master >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(master, buffer, sizeof(buffer))) > 0)
            terminalText.append(buffer, static_cast<size_t>(got));
        close(master);
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(outName);
    result.err += options.terminal ? terminalText : slurp(errName);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    return result;
}

#endif
