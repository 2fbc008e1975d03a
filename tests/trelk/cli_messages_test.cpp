// What the trelk program says, run from outside: mistakes on the command
// line, text from songs on the terminal, names given on the command line
// that are not there, and which stream carries what.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "TestFolder.h"
#include "TrelkProgram.h"

#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args)
        line += arg + " ";
    return line;
}

// Every mistake is the one documented line: "trelk: ", the option or
// argument at fault, and the help of the command being read.
TEST(ProgramMessages, CommandLineMistakesAreOneLineNamingTheOption)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", tone_song("A4"));
    const std::string out = folder / "out.wav";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case kCases[] = {
        {{"render", song, "-o", out, "--bits", "12"},
            "trelk: --bits: 12 not in {16,24,float} (see trelk render --help)\n"},
        {{"render", song, "-o", out, "--frobnicate"},
            "trelk: the following argument was not expected: --frobnicate (see trelk render"
            " --help)\n"},
        {{"render", song}, "trelk: --output is required (see trelk render --help)\n"},
        {{"render", song, "-o"},
            "trelk: --output: 1 required TEXT missing (see trelk render --help)\n"},
        {{"render", song, "-o", out, "--rate", "5"},
            "trelk: --rate: trelk renders at 22050 to 192000 Hz, not 5 (see trelk render"
            " --help)\n"},
        {{"frobnicate"},
            "trelk: the following argument was not expected: frobnicate (see trelk --help)\n"},
        {{"live"}, "trelk: --track is required (see trelk live --help)\n"},
        {{"resave", song}, "trelk: --output is required (see trelk resave --help)\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(joined(c.args));
        RunResult run = trelk(c.args);
        EXPECT_EQ(run.exitCode, kExitUsage);
        EXPECT_EQ(run.err, c.line);
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
