// The trelk program's live command against a JACK server of the test's own
// (dummy backend, see tests/live/JackServer.h), where what it says matters
// before anything plays.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "JackServer.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <sys/stat.h>

namespace {

// An instrument the wrapper does not have would play nothing until Ctrl-C:
// live ends at once instead, before it plays.
TEST(ProgramLive, AnInstrumentTheWrapperDoesNotHaveEndsLiveAtOnce)
{
    JackServer server;
    ASSERT_TRUE(server.Ready());
    TestFolder folder;
    mkdir((folder / "VSTi").c_str(), 0755);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    RunOptions options;
    options.timeoutSeconds = 30;
    RunResult run = trelk({"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "VSTi", "live",
                              "--track", "VSTi Wrap", "--instrument", "Nekobi-vst.so",
                              "--no-connect"},
        options);
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(run.exitCode, kExitUnreadable) << run.err;
    EXPECT_NE(run.err.find("trelk: --instrument Nekobi-vst.so: the instrument wrapper cannot play"
                           " it"),
        std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("playing a"), std::string::npos) << run.err;
}

} // namespace
