// The plug-in files as a user's host meets them: each exports its format's
// entries and nothing else, needs none of our shared libraries, installs
// where hosts look, and the LV2 bundle reads without a warning.
#include "../trelk/RunProgram.h"
#include "../trelk/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// The two module paths below are built from this one, and constants in one file are initialized in
// the order they stand, so it must come first.
const std::string kBuild = TRELK_BINARY_DIR;
const std::string kLv2Module = kBuild + "/lv2/zp140.lv2/zp140.so";
const std::string kVstModule = kBuild + "/vst/Zp140-vst.so";

// Each line comes without its newline, and a final newline adds no empty line: "a\nb\n" gives two
// lines, an empty text none.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The names of the symbols the module defines for others.
std::set<std::string> exported(const std::string& module)
{
    RunResult run = run_program("/usr/bin/nm", {"-D", "--defined-only", "--format=posix", module});
    // A fatal ASSERT needs a function returning void, so a failed run is recorded here and the
    // parsing goes on with whatever was printed.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> names;
    for (const std::string& line : lines_of(run.out)) {
        // The posix format puts the name first, so "lv2_descriptor T 1139 5f" is cut to
        // "lv2_descriptor".
        std::string name = line.substr(0, line.find(' '));
        // The sanitizers' run-time hooks are theirs, not the plug-in's.
        if (name.rfind("__asan", 0) != 0 && name.rfind("__ubsan", 0) != 0
            && name.rfind("__tsan", 0) != 0 && name.rfind("__sanitizer", 0) != 0)
            names.insert(name);
    }
    return names;
}

std::vector<std::string> needed(const std::string& module)
{
    RunResult run = run_program("/usr/bin/readelf", {"-d", module});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> libraries;
    for (const std::string& line : lines_of(run.out)) {
        size_t open = line.find("(NEEDED)");
        if (open == std::string::npos)
            continue;
        size_t start = line.find('[');
        size_t end = line.find(']');
        // Takes what stands between the brackets: for "[libm.so.6]" with the brackets at 10 and
        // 20, nine characters from 11.
        libraries.push_back(line.substr(start + 1, end - start - 1));
    }
    return libraries;
}

// True for a directory as well as a file; a stat that fails for whatever reason counts as absent.
bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

TEST(PluginModules, ExportOnlyTheirEntries)
{
    // The sets are compared whole, so a missing entry fails as much as an extra one.
    EXPECT_EQ(exported(kLv2Module), (std::set<std::string>{"lv2_descriptor"}));
    EXPECT_EQ(exported(kVstModule), (std::set<std::string>{"VSTPluginMain", "main"}));
}

TEST(PluginModules, NeedNoneOfOurSharedLibraries)
{
    for (const std::string& module : {kLv2Module, kVstModule}) {
        SCOPED_TRACE(module);
        const std::vector<std::string> libraries = needed(module);
        // With an empty list the loop below would check nothing and pass.
        EXPECT_FALSE(libraries.empty());
        for (const std::string& library : libraries) {
            EXPECT_EQ(library.find("libbe"), std::string::npos) << library;
            EXPECT_EQ(library.find("libtrelk"), std::string::npos) << library;
        }
    }
}

TEST(PluginModules, Lv2infoReadsTheBundleWithoutAWarning)
{
    // LV2_PATH replaces the default search path, so the system's bundles must be named too. The
    // setting outlives this test within the process.
    setenv("LV2_PATH", (kBuild + "/lv2:/usr/lib/lv2").c_str(), 1);
    RunResult run = run_program("/usr/bin/lv2info", {"urn:trelk:zp140"});
    EXPECT_EQ(run.exitCode, 0);
    // A warning need not change the exit code, so the error output must be empty as well.
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Instrument Plugin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Symbol:      steps_per_beat"), std::string::npos);
    // The presets by name, each on a line of its own.
    const size_t presets = run.out.find("Presets:");
    ASSERT_NE(presets, std::string::npos) << run.out;
    const std::vector<std::string> lines = lines_of(run.out.substr(presets));
    for (const char* name : {"Init", "acid", "scream", "sub", "blip", "line"}) {
        // Compared as a whole line, indentation included, since a short name such as "sub" or
        // "line" could also turn up inside other text.
        const std::string line = std::string("\t         ") + name;
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << name;
    }

    RunResult list = run_program("/usr/bin/lv2ls", {});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.err, "");
    // The newline makes the URI end there, so a longer one that merely starts the same does not
    // match.
    EXPECT_NE(list.out.find("urn:trelk:zp140\n"), std::string::npos) << list.out;
}

TEST(PluginModules, InstallWhereHostsLook)
{
    TestFolder prefix;
    RunResult run
        = run_program("/usr/bin/cmake", {"--install", kBuild, "--prefix", prefix.Path()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* file : {"lib/lv2/zp140.lv2/manifest.ttl", "lib/lv2/zp140.lv2/zp140.ttl",
             "lib/lv2/zp140.lv2/acid.ttl", "lib/lv2/zp140.lv2/zp140.so", "lib/vst/Zp140-vst.so"})
        EXPECT_TRUE(exists(prefix / file)) << file;

    // The slash binds tighter than the plus, so the folder is joined first and the system path
    // appended. The build tree is left out, so the plug-in must be found in the installed copy.
    setenv("LV2_PATH", (prefix / "lib/lv2" + ":/usr/lib/lv2").c_str(), 1);
    RunResult info = run_program("/usr/bin/lv2info", {"urn:trelk:zp140"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find(prefix / "lib/lv2/zp140.lv2/zp140.so"), std::string::npos);
}

} // namespace
