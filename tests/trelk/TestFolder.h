// A temporary folder for one test, removed with everything in it.
#ifndef TRELK_TEST_FOLDER_H
#define TRELK_TEST_FOLDER_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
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
