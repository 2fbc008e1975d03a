// Runs one fuzz target over every file of its corpus, so that each build
// (the sanitizer builds too) replays what the fuzzers have found so far.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EveryInputRunsCleanly)
{
    DIR* dir = opendir(FUZZ_CORPUS);
    ASSERT_NE(dir, nullptr) << FUZZ_CORPUS;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(dir);
    EXPECT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(FUZZ_CORPUS) + "/" + name, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        std::string bytes = content.str();
        // A failing input aborts the program, which fails the test.
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                      bytes.size()),
            0);
    }
}
