// What a run of the trelk program may leave behind once it has ended: the
// processes it started (the bridges of its instruments), found by a mark
// in their environment that only this run's processes inherit, and the
// entries it made in /dev/shm. Tests take a snapshot before the run and
// ask afterwards what is new.
#ifndef TRELK_TEST_LEFT_BEHIND_H
#define TRELK_TEST_LEFT_BEHIND_H

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class LeftBehind {
public:
    // Marks the processes started from now on (the program and what it
    // starts) with a variable of a value of this test's own.
    LeftBehind() : fMark(std::to_string(getpid()) + "-" + std::to_string(sRuns++))
    {
        setenv("TRELK_TEST_RUN_MARK", fMark.c_str(), 1);
        fShm = _SharedMemory();
    }
    ~LeftBehind() { unsetenv("TRELK_TEST_RUN_MARK"); }

    // The processes of the run still alive, as "PID NAME", waiting up to two
    // seconds for those that are on their way out (a bridge that the
    // parent's death signal reached but that has not ended yet).
    std::vector<std::string> Processes() const
    {
        std::vector<std::string> found;
        for (int tries = 0; tries < 40; tries++) {
            found = _Marked();
            if (found.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }

    // Entries of /dev/shm made since the snapshot. A JACK server's
    // (another test's, running at the same time) are not the program's.
    std::vector<std::string> SharedMemory() const
    {
        std::vector<std::string> made;
        for (const std::string& name : _SharedMemory()) {
            if (fShm.count(name) == 0 && name.compare(0, 4, "jack") != 0)
                made.push_back(name);
        }
        return made;
    }

private:
    static std::set<std::string> _SharedMemory()
    {
        std::set<std::string> names;
        if (DIR* dir = opendir("/dev/shm")) {
            while (dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.insert(name);
            }
            closedir(dir);
        }
        return names;
    }

    std::vector<std::string> _Marked() const
    {
        const std::string wanted = "TRELK_TEST_RUN_MARK=" + fMark;
        std::vector<std::string> found;
        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            return found;
        while (dirent* entry = readdir(proc)) {
            const std::string pid = entry->d_name;
            if (pid.find_first_not_of("0123456789") != std::string::npos
                || pid == std::to_string(getpid()))
                continue;
            std::ifstream in("/proc/" + pid + "/environ", std::ios::binary);
            const std::string environ((std::istreambuf_iterator<char>(in)),
                std::istreambuf_iterator<char>());
            std::istringstream variables(environ);
            std::string variable;
            bool marked = false;
            while (std::getline(variables, variable, '\0'))
                marked = marked || variable == wanted;
            if (!marked)
                continue;
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            std::getline(comm, name);
            found.push_back(pid + " " + name);
        }
        closedir(proc);
        return found;
    }

    static inline int sRuns = 0;
    std::string fMark;
    std::set<std::string> fShm;
};

#endif
