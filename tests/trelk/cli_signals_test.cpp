// The trelk program ended before its work is done: by a signal in every
// phase, or by an add-on that exits, crashes or hangs while it loads or
// renders. Each run ends with a failing status and leaves no temporary file,
// and the file the user had stays as it was.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The variable that makes the test add-on misbehave, for one scope.
class ToneFault
{
public:
    explicit ToneFault(const char* fault) { setenv("TRELK_TONE_FAULT", fault, 1); }
    ~ToneFault() { unsetenv("TRELK_TONE_FAULT"); }
};

// Waits until the render has made its temporary file beside the song (and
// the old output), then a little longer, so that audio is being written.
void wait_for_temporary_file(const TestFolder& folder, size_t filesBefore)
{
    for (int i = 0; i < 1000 && folder.Entries().size() <= filesBefore; i++)
        usleep(10000);
    usleep(100000);
}

const std::vector<std::string> kSongAndOldOutput = {"long.json", "out.wav"};

TEST(ProgramEnded, EverySignalThatStopsItRemovesTheTemporaryFile)
{
    TestFolder folder;
    // Two hours of steps: far longer than the test waits.
    std::string song = folder.Write("long.json", long_tone_song(14400));
    std::string out = folder.Write("out.wav", "what the user had");
    const int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};
    for (int signal : kSignals) {
        SCOPED_TRACE(strsignal(signal));
        RunOptions options;
        options.whileRunning = [&](pid_t pid) {
            wait_for_temporary_file(folder, 2);
            kill(pid, signal);
        };
        RunResult run = trelk({"render", song, "-o", out}, options);
        EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
        EXPECT_NE(run.err.find("interrupted; " + out + " was not written"), std::string::npos)
            << run.err;
        EXPECT_EQ(folder.Entries(), kSongAndOldOutput);
        EXPECT_EQ(slurp(out), "what the user had");
    }
}

// A signal that reaches trelk while an add-on never returns still ends it
// at once: while the add-on loads, and inside a track's Process.
TEST(ProgramEnded, StopsPromptlyWhileAnAddOnHangs)
{
    TestFolder folder;
    std::string song = folder.Write("long.json", long_tone_song(14400));
    std::string out = folder.Write("out.wav", "what the user had");
    struct Case {
        const char* fault;
        int signal;
    };
    const Case kCases[] = {{"hang-loading", SIGINT},
                           {"hang-loading", SIGTERM},
                           {"hang-rendering", SIGINT},
                           {"hang-rendering", SIGHUP}};
    TestFolder marks;
    const std::string mark = marks / "hanging";
    setenv("TRELK_TONE_MARK", mark.c_str(), 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.fault) + " " + strsignal(c.signal));
        ToneFault fault(c.fault);
        unlink(mark.c_str());
        std::chrono::steady_clock::time_point sent;
        RunOptions options;
        options.timeoutSeconds = 20;
        options.whileRunning = [&](pid_t pid) {
            for (int i = 0; i < 1000 && access(mark.c_str(), F_OK) != 0; i++)
                usleep(10000);
            sent = std::chrono::steady_clock::now();
            kill(pid, c.signal);
        };
        RunResult run = trelk({"render", song, "-o", out}, options);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
        // At once, not at the runner's time limit (even on a loaded machine).
        EXPECT_LT(seconds, 3.0);
        EXPECT_EQ(folder.Entries(), kSongAndOldOutput);
    }
    unsetenv("TRELK_TONE_MARK");
}

// Two stop signals at once reach two threads, whose handlers both run: the
// user still reads one message, whole.
TEST(ProgramEnded, TwoSignalsAtOnceGiveOneMessage)
{
    TestFolder folder;
    std::string song = folder.Write("long.json", R"({"format": "trelk-song", "version": 1,
  "tempo": 120, "tracks": [{"name": "a", "kind": "Tone", "patterns": {"p": "A4 C5"}},
    {"name": "b", "kind": "Tone", "patterns": {"p": "A4 C5"}},
    {"name": "c", "kind": "Tone", "patterns": {"p": "A4 C5"}},
    {"name": "d", "kind": "Tone", "patterns": {"p": "A4 C5"}}],
  "arrangement": [{"play": {"a": "p", "b": "p", "c": "p", "d": "p"}, "repeat": 9000}]})");
    const std::string out = folder / "out.wav";
    ToneFault fault("hang-rendering");
    TestFolder marks;
    const std::string mark = marks / "hanging";
    setenv("TRELK_TONE_MARK", mark.c_str(), 1);
    // A race: a few rounds, so that it shows if it can.
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE(round);
        unlink(mark.c_str());
        RunOptions options;
        options.timeoutSeconds = 20;
        options.whileRunning = [&](pid_t pid) {
            for (int i = 0; i < 1000 && access(mark.c_str(), F_OK) != 0; i++)
                usleep(10000);
            kill(pid, SIGINT);
            kill(pid, SIGTERM);
        };
        RunResult run = trelk({"render", song, "-o", out, "--jobs", "4"}, options);
        EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
        EXPECT_EQ(run.err, "trelk: interrupted; " + out + " was not written\n");
    }
    unsetenv("TRELK_TONE_MARK");
}

// Once the recording of a play is complete, a Ctrl-C while a track hangs
// as it is taken down ends trelk at once, and says that the recording is
// kept, which it is.
TEST(ProgramEnded, ACtrlCAfterTheRecordingIsCompleteEndsAtOnceAndKeepsIt)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", tone_song("A4 C5 E5 A5"));
    const std::string take = folder / "take.wav";
    ToneFault fault("hang-closing");
    TestFolder marks;
    const std::string mark = marks / "hanging";
    setenv("TRELK_TONE_MARK", mark.c_str(), 1);
    std::chrono::steady_clock::time_point sent;
    RunOptions options;
    options.timeoutSeconds = 20;
    options.whileRunning = [&](pid_t pid) {
        for (int i = 0; i < 1500 && access(mark.c_str(), F_OK) != 0; i++)
            usleep(10000);
        sent = std::chrono::steady_clock::now();
        kill(pid, SIGINT);
    };
    RunResult run = trelk({"play", song, "--alsa", "--alsa-device", "null", "--record", take},
        options);
    unsetenv("TRELK_TONE_MARK");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
    EXPECT_LT(seconds, 3.0) << "the first Ctrl-C ends it";
    EXPECT_NE(run.err.find("trelk: interrupted; " + take + " was written in full and is kept\n"),
        std::string::npos) << run.err;
    Audio audio = read_audio(take);
    ASSERT_TRUE(audio.ok);
    EXPECT_GT(audio.frames, 4 * 5512);
}

// A closed pipe is no reason to stop: SIGPIPE is ignored and the render
// completes.
TEST(ProgramEnded, SigpipeDoesNotEndTheRender)
{
    TestFolder folder;
    std::string song = folder.Write("long.json", long_tone_song(200));
    RunOptions options;
    options.whileRunning = [&](pid_t pid) {
        for (int i = 0; i < 1000 && folder.Entries().size() < 2; i++)
            usleep(1000);
        kill(pid, SIGPIPE);
    };
    RunResult run = trelk({"render", song, "-o", folder / "out.wav"}, options);
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    Audio audio = read_audio(folder / "out.wav");
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.frames, 200 * 22050);
}

TEST(ProgramEnded, AnAddOnThatExitsOrCrashesLeavesNothingBehind)
{
    TestFolder folder;
    std::string song = folder.Write("long.json", long_tone_song(14400));
    std::string out = folder.Write("out.wav", "what the user had");
    // A crash must not leave a core file in the test's folder either.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct Case {
        const char* fault;
        int exitCode;
        std::string message;
    };
    const std::string notWritten = "; " + out + " was not written";
    const Case kCases[] = {
        {"exit-loading", kExitAddOn, "an add-on ended the program before trelk had finished"},
        {"crash-loading", 128 + SIGSEGV, "crashed (signal 11)"},
        {"abort-loading", 128 + SIGABRT, "crashed (signal 6)"},
        {"exit-rendering", kExitAddOn, "an add-on ended the program before trelk had finished"},
        {"crash-rendering", 128 + SIGSEGV, "crashed (signal 11)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fault);
        ToneFault fault(c.fault);
        RunResult run = trelk({"render", song, "-o", out});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find("trelk: " + c.message + notWritten), std::string::npos) << run.err;
        EXPECT_EQ(folder.Entries(), kSongAndOldOutput);
        EXPECT_EQ(slurp(out), "what the user had");
    }
    // Listing the add-ons is no exception: an add-on's exit is no success.
    ToneFault fault("exit-loading");
    RunResult listing = trelk({"add-ons"});
    EXPECT_EQ(listing.exitCode, kExitAddOn) << listing.err;
    EXPECT_NE(listing.err.find("an add-on ended the program"), std::string::npos) << listing.err;
}

// A file system that refuses to grow the file (here a file size limit)
// fails the write: the run reports it, and the old file stays.
TEST(ProgramEnded, AnOutputThatCannotGrowIsReported)
{
    TestFolder folder;
    std::string song = folder.Write("long.json", long_tone_song(100));
    std::string out = folder.Write("out.wav", "what the user had");
    RunOptions options;
    options.fileSizeLimit = 1 << 20;
    RunResult run = trelk({"render", song, "-o", out}, options);
    EXPECT_EQ(run.exitCode, kExitOutput) << run.err;
    EXPECT_NE(run.err.find(out + ": cannot be written"), std::string::npos) << run.err;
    EXPECT_EQ(folder.Entries(), kSongAndOldOutput);
    EXPECT_EQ(slurp(out), "what the user had");
}

} // namespace
