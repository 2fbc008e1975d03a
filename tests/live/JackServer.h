// A JACK server of the test's own: jackd with the dummy backend (no sound
// card, no real-time rights needed) under a name no other test or helper
// uses, set in JACK_DEFAULT_SERVER so that every client the test starts,
// the trelk program included, finds it. Stopped when the fixture goes.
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
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class JackServer {
public:
    explicit JackServer(int period = 256, int rate = 44100)
    {
        static std::atomic<int> sCount{0};
        fName = "trelk-test-" + std::to_string(getpid()) + "-" + std::to_string(sCount++);
        setenv("JACK_DEFAULT_SERVER", fName.c_str(), 1);
        const std::string periodText = std::to_string(period);
        const std::string rateText = std::to_string(rate);
        fPid = fork();
        if (fPid == 0) {
            // A test that dies (a watchdog's abort) takes its server along.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // Synchronous, with a long client time-out: on a busy machine a
            // late client makes the cycle late instead of losing its block,
            // so what the clients hear stays whole.
            execlp("jackd", "jackd", "--no-realtime", "-S", "-t", "5000", "-n", fName.c_str(),
                "-d", "dummy", "-r",
                rateText.c_str(), "-p", periodText.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
        for (int tries = 0; tries < 200 && !fReady; tries++) {
            jack_client_t* probe = jack_client_open("probe-ready", JackNoStartServer, nullptr);
            if (probe != nullptr) {
                jack_client_close(probe);
                fReady = true;
            } else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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
        _RemoveSemaphores();
    }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Ready() const { return fReady; }
    const std::string& Name() const { return fName; }

private:
    // A server that was killed leaves its semaphores and shared memory
    // behind, named after it.
    void _RemoveSemaphores() const
    {
        DIR* dir = opendir("/dev/shm");
        if (dir == nullptr)
            return;
        const std::string mark = "_" + fName + "_";
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if ((name.rfind("jack_sem.", 0) == 0 && name.find(mark) != std::string::npos)
                || name.rfind("jack" + mark, 0) == 0)
                unlink(("/dev/shm/" + name).c_str());
        }
        closedir(dir);
    }

    std::string fName;
    pid_t fPid = -1;
    bool fReady = false;
};

#endif
