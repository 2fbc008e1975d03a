// trelk with the instrument wrapper, run as the user runs it, over a VSTi
// folder of test instruments: what trelk instruments lists, how it ends
// when it is stopped or its standard output cannot take the list, and a
// song of as many instrument tracks as a song may have. Every test has its
// own VSTi, cache and home folders.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "RunProgram.h"
#include "TestFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// trelk started with its standard output and error on descriptors of the
// test's choosing (-1: a pipe the test reads).
struct Started {
    pid_t pid = -1;
    int out = -1;   // the read end of its standard output's pipe, or -1
    int err = -1;   // the same for standard error
};

Started
start_trelk(const std::vector<std::string>& args, int outFd = -1)
{
    int outPipe[2] = {-1, -1};
    int errPipe[2];
    if (outFd < 0 && pipe2(outPipe, O_CLOEXEC) != 0)
        return Started();
    if (pipe2(errPipe, O_CLOEXEC) != 0)
        return Started();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TRELK_PROGRAM));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Started started;
    started.pid = fork();
    if (started.pid == 0) {
        dup2(outFd >= 0 ? outFd : outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        execv(TRELK_PROGRAM, argv.data());
        _exit(127);
    }
    if (outPipe[1] >= 0)
        close(outPipe[1]);
    close(errPipe[1]);
    started.out = outPipe[0];
    started.err = errPipe[0];
    return started;
}

// The exit code, or 128 + the signal; -1 when it has not ended within
// seconds (it is then killed).
int
wait_trelk(pid_t pid, int seconds)
{
    int status = 0;
    for (int waited = 0; waited < seconds * 100; waited++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// What the pipe gives until its end; *ended tells whether the end came
// within seconds (every process that held the write end has closed it).
std::string
read_to_end(int fd, int seconds, bool* ended)
{
    std::string text;
    *ended = false;
    for (int waited = 0; waited < seconds * 100;) {
        pollfd poller = {fd, POLLIN, 0};
        if (poll(&poller, 1, 10) == 0) {
            waited++;
            continue;
        }
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got == 0) {
            *ended = true;
            break;
        }
        if (got < 0)
            break;
        text.append(buffer, size_t(got));
    }
    close(fd);
    return text;
}

class InstrumentsProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fFolder.BecomeHome());
        setenv("TI_CALL_LOG", (fFolder / "calls.log").c_str(), 1);
    }

    void TearDown() override { unsetenv("TI_CALL_LOG"); }

    void Offer(const char* fixture)
    {
        std::string link = fFolder / ("vsti/" + std::string(fixture) + ".so");
        std::string built = std::string(TRELK_TEST_VST_DIR) + "/" + fixture + ".so";
        ASSERT_EQ(symlink(built.c_str(), link.c_str()), 0);
    }

    std::vector<std::string> Arguments(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> args = {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti",
            fFolder / "vsti", "instruments"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // True once the test instruments' log holds line, within seconds.
    bool Logged(const std::string& line, int seconds) const
    {
        for (int waited = 0; waited < seconds * 100; waited++) {
            std::ifstream in(fFolder / "calls.log");
            std::string logged;
            while (std::getline(in, logged)) {
                if (logged == line)
                    return true;
            }
            usleep(10000);
        }
        return false;
    }

    TestFolder fFolder;
};

// The lines of a listing after its heading.
std::vector<std::string>
lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    size_t start = out.find('\n');
    while (start != std::string::npos && start + 1 < out.size()) {
        size_t end = out.find('\n', start + 1);
        lines.push_back(out.substr(start + 1, end - start - 1));
        start = end;
    }
    return lines;
}

// The instruments alone, by name whatever its case; with --all every
// candidate, the listed ones marked instrument or effect under the same
// index, the others with the reason they were left out.
TEST_F(InstrumentsProgram, ListsInstrumentsByNameAndWithAllSaysWhatEachOneIs)
{
    const char* const fixtures[] = {"ti_synth", "ti_effect", "ti_mono", "ti_3in", "ti_no_entry",
        "ti_bad_magic", "ti_crash_open"};
    for (const char* fixture : fixtures)
        Offer(fixture);
    // Listed under its file name, which sorts first only when case is
    // not taken into account.
    std::string built = std::string(TRELK_TEST_VST_DIR) + "/ti_noproduct.so";
    ASSERT_EQ(symlink(built.c_str(), (fFolder / "vsti/alpha.so").c_str()), 0);
    // An ELF header and nothing after it: a candidate the loader refuses.
    std::string head(64, '\0');
    {
        std::ifstream in(built, std::ios::binary);
        in.read(head.data(), std::streamsize(head.size()));
    }
    fFolder.Write("vsti/cut.so", head);

    const std::string folder = fFolder / "vsti";
    RunResult run = run_program(TRELK_PROGRAM, Arguments());
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "VST instruments in " + folder + ":\n");
    std::vector<std::string> lines = lines_of(run.out);
    const std::string expected[] = {
        "alpha.so    " + folder + "/alpha.so",
        "Test Mono   " + folder + "/ti_mono.so",
        "Test Synth  " + folder + "/ti_synth.so",
    };
    ASSERT_EQ(lines.size(), 3u) << run.out;
    std::vector<std::string> indexes;
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(lines[i].substr(7), expected[i]) << run.out;
        indexes.push_back(lines[i].substr(0, 7));
    }

    run = run_program(TRELK_PROGRAM, Arguments({"--all"}));
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "VST plug-ins in " + folder + ":\n");
    struct Row {
        std::string index;    // as the listing above gives it, or "    -  "
        const char* name;
        const char* mark;
        const char* file;
    };
    const std::string none = "    -  ";
    const Row rows[] = {
        {indexes[0], "alpha.so", "instrument", "alpha.so"},
        {none, "cut.so", "left out: did not load", "cut.so"},
        {"", "Test Effect", "effect", "ti_effect.so"},
        {indexes[1], "Test Mono", "instrument", "ti_mono.so"},
        {indexes[2], "Test Synth", "instrument", "ti_synth.so"},
        {none, "ti_3in.so", "left out: more inputs or outputs than the wrapper takes",
            "ti_3in.so"},
        {none, "ti_bad_magic.so", "left out: not a VST 2 plug-in", "ti_bad_magic.so"},
        {none, "ti_crash_open.so", "left out: crashed", "ti_crash_open.so"},
        {none, "ti_no_entry.so", "left out: no entry point", "ti_no_entry.so"},
    };
    lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), std::size(rows)) << run.out;
    // Names padded to the longest name, marks to the longest mark.
    size_t nameWidth = strlen("ti_crash_open.so");
    size_t markWidth = strlen("left out: more inputs or outputs than the wrapper takes");
    std::vector<std::string> sorted;
    for (const Row& row : rows) {
        std::string name = row.name;
        std::string mark = row.mark;
        std::string line = name + std::string(nameWidth - name.size() + 2, ' ') + mark
            + std::string(markWidth - mark.size() + 2, ' ') + folder + "/" + row.file;
        sorted.push_back(line);
    }
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].substr(7), sorted[i]);
        if (!rows[i].index.empty()) {
            EXPECT_EQ(lines[i].substr(0, 7), rows[i].index);
        } else {
            EXPECT_NE(lines[i].substr(0, 7), none);
        }
    }
}

// A song whose instrument track names an effect is told so: the track
// renders, but hears nothing.
TEST_F(InstrumentsProgram, ASongThatPlaysAnEffectIsWarned)
{
    Offer("ti_effect");
    Offer("ti_synth");
    std::string song = fFolder.Write("effect.json", R"({"format": "trelk-song", "version": 1,
  "tempo": 120, "tracks": [
    {"name": "fx", "kind": "VSTi Wrap", "settings": {"fields": {"plugin_name": {"string": "ti_effect.so"}}}, "patterns": {"a": "C4"}},
    {"name": "lead", "kind": "VSTi Wrap", "settings": {"fields": {"plugin_name": {"string": "ti_synth.so"}}}, "patterns": {"a": "C4"}}],
  "arrangement": [{"play": {"fx": "a", "lead": "a"}}]})");
    std::vector<std::string> args = Arguments();
    args.back() = "render";
    args.insert(args.end(), {song, "-o", fFolder / "effect.wav"});
    RunResult run = run_program(TRELK_PROGRAM, args);
    EXPECT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.err.find("trelk: warning: track \"fx\": \"ti_effect.so\" is an effect, not an"
                           " instrument: it makes no sound of its own\n"),
        std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("\"lead\""), std::string::npos) << run.err;
}

// Probing shows how far it has got, on a terminal, unless trelk is quiet;
// answers from the cache need no probing and show nothing.
TEST_F(InstrumentsProgram, ProbingShowsItsProgressOnATerminal)
{
    Offer("ti_synth");
    Offer("ti_effect");
    std::string song = fFolder.Write("song.json", R"({"format": "trelk-song", "version": 1,
  "tempo": 120, "tracks": [
    {"name": "lead", "kind": "VSTi Wrap", "settings": {"fields": {"plugin_name": {"string": "ti_synth.so"}}}, "patterns": {"a": "C4"}}],
  "arrangement": [{"play": {"lead": "a"}}]})");
    std::vector<std::string> render = Arguments();
    render.back() = "render";
    render.insert(render.end(), {song, "-o", fFolder / "song.wav"});
    std::vector<std::string> quietRender = render;
    quietRender.push_back("-q");
    std::vector<std::string> rescan = Arguments({"--rescan"});
    std::vector<std::string> quietRescan = Arguments({"--rescan", "-q"});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool terminal;
        bool shown;
    };
    const Case cases[] = {
        {"render, probing", render, true, true},
        {"render, from the cache", render, true, false},
        {"instruments --rescan", rescan, true, true},
        {"instruments --rescan -q", quietRescan, true, false},
        {"instruments --rescan, no terminal", rescan, false, false},
        {"render -q", quietRender, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "render -q")
            unlink((fFolder / "cache/trelk/vsti-catalogue.json").c_str());
        RunOptions options;
        options.terminal = c.terminal;
        RunResult run = run_program(TRELK_PROGRAM, c.args, options);
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        bool shown = run.err.find("\rprobing VST plug-ins: 1 of 2\rprobing VST plug-ins: 2 of 2\r\033[K")
            != std::string::npos;
        EXPECT_EQ(shown, c.shown) << run.err;
        if (!c.shown) {
            EXPECT_EQ(run.err.find("probing"), std::string::npos) << run.err;
        }
    }
}

// What a plug-in prints while it is probed stays out of the user's
// terminal: it is kept in the cache folder's log, under the plug-in's
// path, and -v shows it on standard error instead.
TEST_F(InstrumentsProgram, WhatPlugInsPrintWhileProbedGoesToTheLog)
{
    Offer("ti_chatty");
    Offer("ti_synth");
    const std::string chatter = "trelk-vsti-probe 1 accepted 466f72676564\n";
    const std::string log = fFolder / "cache/trelk/vsti-probe.log";
    std::string song = fFolder.Write("song.json", R"({"format": "trelk-song", "version": 1,
  "tempo": 120, "tracks": [
    {"name": "lead", "kind": "VSTi Wrap", "settings": {"fields": {"plugin_name": {"string": "ti_synth.so"}}}, "patterns": {"a": "C4"}}],
  "arrangement": [{"play": {"lead": "a"}}]})");
    std::vector<std::string> render = Arguments();
    render.back() = "render";
    render.insert(render.end(), {song, "-o", fFolder / "song.wav"});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool verbose;
    };
    const Case cases[] = {
        {"render", render, false},
        {"instruments", Arguments({"--rescan"}), false},
        {"instruments -v", Arguments({"--rescan", "-v"}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every run probes: the cache is gone, or --rescan asks again.
        unlink((fFolder / "cache/trelk/vsti-catalogue.json").c_str());
        unlink(log.c_str());
        RunResult run = run_program(TRELK_PROGRAM, c.args);
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_EQ(run.err.find(chatter) != std::string::npos, c.verbose) << run.err;
        std::string kept = slurp(log);
        if (c.verbose) {
            EXPECT_EQ(kept.find(chatter), std::string::npos) << kept;
        } else {
            EXPECT_NE(kept.find("== " + fFolder / "vsti/ti_chatty.so\n" + chatter),
                std::string::npos)
                << kept;
        }
    }
}

// Stopped while a plug-in hangs in its probe, trelk ends at once, and so
// does everything it started: nothing holds its standard output or error
// open after it, and nothing is printed there later.
TEST_F(InstrumentsProgram, StoppedBySIGTERMLeavesNothingRunning)
{
    Offer("ti_synth");
    Offer("ti_hang_open");
    Started trelk = start_trelk(Arguments());
    ASSERT_GT(trelk.pid, 0);
    // The hanging plug-in has been opened: the lister is waiting for its
    // probe, which takes 10 seconds to be given up.
    ASSERT_TRUE(Logged("ti_hang_open dispatch 0", 30));
    kill(trelk.pid, SIGTERM);
    EXPECT_EQ(wait_trelk(trelk.pid, 30), kExitInterrupted);

    bool outEnded;
    bool errEnded;
    std::string out = read_to_end(trelk.out, 5, &outEnded);
    std::string err = read_to_end(trelk.err, 5, &errEnded);
    EXPECT_TRUE(outEnded);
    EXPECT_TRUE(errEnded);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "trelk: interrupted\n");
}

// A standard output that cannot take the list is the output's fault, said
// as such, with the exit code of an output that cannot be written; the
// probe program is not blamed.
TEST_F(InstrumentsProgram, AStandardOutputThatFailsIsReportedAsOurs)
{
    Offer("ti_synth");
    struct Case {
        const char* what;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/full", "No space left on device"},
        {"a pipe closed by its reader", "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int outFd = -1;
        int reader[2] = {-1, -1};
        if (c.what[0] == '/')
            outFd = open(c.what, O_WRONLY | O_CLOEXEC);
        else {
            ASSERT_EQ(pipe2(reader, O_CLOEXEC), 0);
            close(reader[0]);
            outFd = reader[1];
        }
        ASSERT_GE(outFd, 0);
        Started trelk = start_trelk(Arguments(), outFd);
        close(outFd);
        ASSERT_GT(trelk.pid, 0);
        bool ended;
        std::string err = read_to_end(trelk.err, 60, &ended);
        EXPECT_EQ(wait_trelk(trelk.pid, 30), kExitOutput) << err;
        EXPECT_EQ(err, "trelk: standard output: cannot be written: " + std::string(c.reason)
                + "; the list of instruments is incomplete\n");
    }
}

// Each instrument track has a window, and each window's view an idle
// runner: a song of the most tracks a song may have renders, and its
// tracks' teardown ends, well within the time limit.
TEST_F(InstrumentsProgram, TheMostInstrumentTracksASongMayHaveRenderAndEnd)
{
    Offer("ti_synth");
    const int kTracks = 1024;
    std::string tracks;
    std::string play;
    for (int i = 0; i < kTracks; i++) {
        std::string name = "t" + std::to_string(i);
        tracks += std::string(i > 0 ? ",\n" : "") + R"({"name": ")" + name
            + R"(", "kind": "VSTi Wrap", "settings": {"fields": {"plugin_name": {"string": "ti_synth.so"}}}, "patterns": {"a": "C4 . . ."}})";
        play += std::string(i > 0 ? ", " : "") + "\"" + name + "\": \"a\"";
    }
    std::string song = fFolder.Write("many.json",
        R"({"format": "trelk-song", "version": 1, "tempo": 120, "tracks": [)" + tracks
            + R"(], "arrangement": [{"play": {)" + play + "}}]}");
    std::vector<std::string> args = Arguments();
    args.back() = "render";
    args.insert(args.end(), {song, "-o", fFolder / "many.wav"});
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Isolated, each track starts a bridge of its own: 1024 of them take
    // 9 s here, but far longer than the limit when each is a sanitizer's
    // program. The sanitizer's build looks at the tracks in process.
    args.insert(args.end(), {"--isolate", "no"});
#endif
    RunOptions options;
    options.timeoutSeconds = 120;
    RunResult run = run_program(TRELK_PROGRAM, args, options);
    EXPECT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("wrote " + fFolder / "many.wav"), std::string::npos) << run.out;
}

} // namespace
