// A JACK server of the test's own: jackd with the dummy backend (no sound
// card, no real-time rights needed), its name set in JACK_DEFAULT_SERVER so
// that every client the test starts, the trelk program included, finds it.
// Stopped when the fixture goes, or when the test process dies.
//
// JACK keeps every server of the machine in one registry of eight entries,
// and an entry of a server that was killed is taken back only by a server
// of the same name. So the tests use a few names over and over, each time
// the first that no running server has: a killed server's entry is reused,
// never left to fill the registry, and tests that run at once (in other
// work trees too) still get a server each.
//
// Xruns may still be reported on a loaded machine: tests do not count them.
#ifndef TRELK_TEST_JACK_SERVER_H
#define TRELK_TEST_JACK_SERVER_H

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class JackServer {
public:
    // Names tried in turn.
    static constexpr int kNames = 4;

    explicit JackServer(int period = 256, int rate = 44100)
    {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        for (int i = 1; i <= kNames && !fReady; i++)
            _Start("trelk-test-" + std::to_string(i), period, rate);
    }

    ~JackServer()
    {
        if (fPid <= 0)
            return;
        kill(fPid, SIGTERM);
        bool ended = false;
        for (int tries = 0; tries < 100 && !ended; tries++) {
            ended = waitpid(fPid, nullptr, WNOHANG) == fPid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            kill(fPid, SIGKILL);
            waitpid(fPid, nullptr, 0);
        }
    }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // The server runs; false when every name is taken (or jackd is
    // missing).
    bool Ready() const { return fReady; }
    const std::string& Name() const { return fName; }

private:
    void _Start(const std::string& name, int period, int rate)
    {
        fName = name;
        setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
        if (_Answers())
            return; // another test's
        const std::string periodText = std::to_string(period);
        const std::string rateText = std::to_string(rate);
        fPid = fork();
        if (fPid == 0) {
            // A test that dies (a watchdog's abort) takes its server along,
            // which then leaves the registry as it should.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // Synchronous, with a long client time-out: on a busy machine a
            // late client makes the cycle late instead of losing its block,
            // so what the clients hear stays whole.
            execlp("jackd", "jackd", "--no-realtime", "-S", "-t", "5000", "-n", fName.c_str(),
                "-d", "dummy", "-r", rateText.c_str(), "-p", periodText.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int tries = 0; tries < 200; tries++) {
            if (_Answers()) {
                // A name another test took at the same moment: our jackd
                // gives up at once, and the one that answered is theirs.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                fReady = waitpid(fPid, nullptr, WNOHANG) == 0;
                break;
            }
            if (waitpid(fPid, nullptr, WNOHANG) == fPid)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!fReady && fPid > 0) {
            kill(fPid, SIGKILL);
            waitpid(fPid, nullptr, 0);
        }
        if (!fReady)
            fPid = -1;
    }

    // A server of the name runs.
    static bool _Answers()
    {
        jack_client_t* probe = jack_client_open("probe-ready", JackNoStartServer, nullptr);
        if (probe == nullptr)
            return false;
        jack_client_close(probe);
        return true;
    }

    std::string fName;
    pid_t fPid = -1;
    bool fReady = false;
};

#endif
