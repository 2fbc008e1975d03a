// A temporary folder for one test, removed with everything in it.
#ifndef TRELK_TEST_FOLDER_H
#define TRELK_TEST_FOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

class TestFolder {
public:
    TestFolder()
    {
        char name[] = "/tmp/trelk-test-XXXXXX";
        fPath = mkdtemp(name);
    }
    ~TestFolder()
    {
        std::string command = "rm -rf '" + fPath + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& name) const { return fPath + "/" + name; }

    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string path = *this / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Makes this folder the home of the programs the test runs: HOME, the
    // data and cache folders below it, an empty "vsti" folder, and none of
    // the variables that name plug-ins, a probe, a probe log or a cache
    // elsewhere, so that no plug-in of the machine is probed and no cache
    // of the user's is touched. False when a folder cannot be made.
    bool BecomeHome() const
    {
        if (mkdir((*this / "vsti").c_str(), 0755) != 0 || mkdir((*this / "data").c_str(), 0755) != 0)
            return false;
        setenv("HOME", fPath.c_str(), 1);
        setenv("XDG_DATA_HOME", (*this / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (*this / "cache").c_str(), 1);
        for (const char* variable :
            {"TRELK_VSTI", "TRELK_VSTI_CACHE", "TRELK_VSTI_PROBE", "TRELK_VSTI_PROBE_LOG", "VST_PATH"})
            unsetenv(variable);
        return true;
    }

    // Names in the folder, hidden ones (temporary files) included.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        DIR* dir = opendir(fPath.c_str());
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string fPath;
};

#endif
