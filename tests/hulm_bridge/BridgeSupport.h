// What the tests of isolated instruments share: turning isolation on for a
// scope, the bridge program of the build tree, a session that drives an
// instrument the way a track does, and the test instrument's file log.
#ifndef HULM_BRIDGE_SUPPORT_H
#define HULM_BRIDGE_SUPPORT_H

#include <TrelkHost.h>

#include "TestInstrumentAccess.h"
#include "VSTBridgeEffect.h"
#include "VSTInstrument.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Isolation as given for the lifetime of the object, the in-process
// default again afterwards; the bridge program is the build tree's.
class IsolationScope {
public:
    explicit IsolationScope(bool isolate, int32 timeoutMs = 1000)
    {
        setenv("TRELK_VSTI_BRIDGE", TRELK_BRIDGE_PROGRAM, 1);
        InstrumentIsolation isolation;
        isolation.isolate = isolate;
        isolation.timeoutMs = timeoutMs;
        TrelkHost::Get()->SetInstrumentIsolation(isolation);
    }
    ~IsolationScope() { TrelkHost::Get()->SetInstrumentIsolation(InstrumentIsolation()); }
};

// Both channels of a render, one after the other.
struct Rendered {
    std::vector<float> left;
    std::vector<float> right;
};

// Renders one block into zeroed buffers, as the track does, and keeps it.
inline void
render_block(VSTInstrumentPlugin& instrument, int32 frames, Rendered* rendered)
{
    std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
    float* channels[2] = {left.data(), right.data()};
    instrument.FilterFloat(channels, channels, frames, NULL);
    rendered->left.insert(rendered->left.end(), left.begin(), left.end());
    rendered->right.insert(rendered->right.end(), right.begin(), right.end());
}

// True when every sample is exactly 0.
inline bool
silent(const std::vector<float>& samples, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); i++) {
        if (samples[i] != 0.0f)
            return false;
    }
    return true;
}

// The lines of a file, empty when it is not there.
inline std::vector<std::string>
read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

// The descriptors a process holds.
inline std::set<int>
open_descriptors(pid_t pid)
{
    std::set<int> descriptors;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == NULL)
        return descriptors;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            descriptors.insert(atoi(entry->d_name));
    }
    closedir(dir);
    return descriptors;
}

// True while a process of that id exists (a zombie included).
inline bool
process_exists(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// True while a process of that id runs (exists and is not a zombie).
inline bool
process_running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

// The state letter of a process (R, S, T, Z, ...), or 0 when it is gone.
inline char
process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return 0;
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : 0;
}

// How many mappings of this process come from a bridge's segment.
inline int
bridge_mappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line)) {
        if (line.find("memfd:trelk-vsti-bridge") != std::string::npos)
            count++;
    }
    return count;
}

// The entries of /dev/shm that could be a bridge's (other programs, the
// tests' own sound servers among them, make theirs while the tests run).
inline std::set<std::string>
shared_memory_names()
{
    std::set<std::string> names;
    DIR* dir = opendir("/dev/shm");
    if (dir == NULL)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name(entry->d_name);
        if (name.find("vsti") != std::string::npos || name.find("bridge") != std::string::npos)
            names.insert(name);
    }
    closedir(dir);
    return names;
}

#endif // HULM_BRIDGE_SUPPORT_H
