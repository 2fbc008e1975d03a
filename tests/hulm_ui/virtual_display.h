// A virtual X display for a test process: Xvfb from Debian (package xvfb),
// started once, on a display number that it picks itself (-displayfd), and
// named in DISPLAY for the process and the programs it starts. The kit
// keeps its connection to the display until the process ends, so the
// server lives as long as the process: it is told to end with it
// (PR_SET_PDEATHSIG) instead of being stopped by a test. Tests skip, saying
// so, where Xvfb is not installed.
#ifndef HULM_UI_VIRTUAL_DISPLAY_H
#define HULM_UI_VIRTUAL_DISPLAY_H

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

class VirtualDisplay {
public:
    // The process's display, started by the first call.
    static const VirtualDisplay& Shared()
    {
        static const VirtualDisplay* sDisplay = new VirtualDisplay;
        return *sDisplay;
    }

    // The server runs and DISPLAY names it.
    bool IsRunning() const { return !fName.empty(); }
    // Why not, for GTEST_SKIP.
    const std::string& Missing() const { return fMissing; }
    const std::string& Name() const { return fName; }

private:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            fMissing = "no pipe for Xvfb";
            return;
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // Ends with the test process, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            fMissing = "Xvfb could not be started";
            return;
        }
        // The display number, once the server listens; ten seconds at most.
        std::string number;
        pollfd wait = {fds[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            fMissing = system("command -v Xvfb >/dev/null") != 0
                ? "Xvfb is not installed (package xvfb)"
                : "Xvfb did not start";
            return;
        }
        fName = ":" + number;
        setenv("DISPLAY", fName.c_str(), 1);
    }

    std::string fName;
    std::string fMissing;
};

#endif // HULM_UI_VIRTUAL_DISPLAY_H
