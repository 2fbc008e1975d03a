// A virtual display for the tests that need a real X server: Xvfb, started
// once per test program on a display number it picks itself (-displayfd,
// so two programs never take the same), without TCP, and stopped when the
// program ends (however it ends). DISPLAY is set to it before any test runs, so the kit's
// first Show opens it. Where Xvfb is not installed the tests skip, saying
// so.
//
// Also here: running the X tools the tests check with (xwininfo, xdotool)
// and waiting for a condition with a bound.
#ifndef TRELK_TEST_VIRTUAL_DISPLAY_H
#define TRELK_TEST_VIRTUAL_DISPLAY_H

#include <gtest/gtest.h>

#include <OS.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace virtual_display {

inline bool Installed(const char* program)
{
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class Server : public testing::Environment {
public:
    void SetUp() override
    {
        if (!Installed("Xvfb")) {
            fMissing = "Xvfb is not installed (package xvfb)";
            return;
        }
        int ready[2];
        if (pipe(ready) != 0) {
            fMissing = "no pipe for Xvfb";
            return;
        }
        fServer = fork();
        if (fServer == 0) {
            close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            // Quiet: its start-up notes are not the tests' output. And it
            // goes with this program, however the program ends.
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                "1024x768x24", static_cast<char*>(NULL));
            _exit(127);
        }
        close(ready[1]);
        // Xvfb writes the display number once it accepts connections.
        char number[32] = {0};
        ssize_t length = 0;
        for (;;) {
            ssize_t got = read(ready[0], number + length, sizeof(number) - 1 - length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            length += got;
            if (number[length - 1] == '\n')
                break;
        }
        close(ready[0]);
        int display = std::atoi(number);
        if (length == 0 || fServer < 0) {
            fMissing = "Xvfb did not start";
            return;
        }
        fDisplay = ":" + std::to_string(display);
        setenv("DISPLAY", fDisplay.c_str(), 1);
    }

    // The server is not stopped here: the kit's connection to it stays
    // open until the program ends, and Xlib ends a program whose server
    // goes away under it. Xvfb is told to stop when this program's main
    // thread ends instead (PR_SET_PDEATHSIG), which is also how a crashed
    // or killed test stops it.
    void TearDown() override {}

    // Empty when the display runs; else why it does not.
    const std::string& Missing() const { return fMissing; }
    const std::string& Name() const { return fDisplay; }

private:
    pid_t fServer = -1;
    std::string fMissing;
    std::string fDisplay;
};

inline Server* TheServer()
{
    static Server* sServer
        = static_cast<Server*>(testing::AddGlobalTestEnvironment(new Server));
    return sServer;
}

// Registered before main runs the tests, so every test sees the display.
inline const bool kRegistered = (TheServer(), true);

// The standard output of a shell command, and whether it succeeded.
inline bool Shell(const std::string& command, std::string* output = NULL)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == NULL)
        return false;
    std::string text;
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof(buffer), pipe))
        text.append(buffer, got);
    int status = pclose(pipe);
    if (output != NULL)
        *output = text;
    return status == 0;
}

// Asks until condition holds, for at most timeout microseconds.
inline bool WaitFor(const std::function<bool()>& condition, bigtime_t timeout = 10000000)
{
    bigtime_t deadline = system_time() + timeout;
    while (!condition()) {
        if (system_time() > deadline)
            return false;
        snooze(20000);
    }
    return true;
}

inline std::string Hex(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%lx", id);
    return text;
}

// The number after "label" in xwininfo's answer for the window, or -1.
inline long WindowInfo(unsigned long id, const std::string& label)
{
    std::string output;
    if (!Shell("xwininfo -id " + Hex(id), &output))
        return -1;
    size_t at = output.find(label);
    if (at == std::string::npos)
        return -1;
    return std::strtol(output.c_str() + at + label.size(), NULL, 10);
}

} // namespace virtual_display

// Skips the test when there is no display to run it on.
#define REQUIRE_VIRTUAL_DISPLAY()                                                        \
    do {                                                                                 \
        if (!virtual_display::TheServer()->Missing().empty())                            \
            GTEST_SKIP() << virtual_display::TheServer()->Missing();                     \
    } while (0)

#endif // TRELK_TEST_VIRTUAL_DISPLAY_H
