// The instrument catalogue: the walk over test instruments laid out in a
// temporary tree, the probe program that runs each candidate in a process
// of its own, the cache, and the real folder /usr/lib/vst. The test
// instruments append the calls they receive to the file TI_CALL_LOG names,
// which is how the calls made inside the probe processes are seen here.

#include <gtest/gtest.h>

#include <Mime.h>
#include <Node.h>
#include <TypeConstants.h>

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestInstrumentAccess.h"
#include "VSTAddOn.h"
#include "VSTCatalogue.h"
#include "VSTCatalogueCache.h"
#include "VSTInstrument.h"
#include "VSTProbeRunner.h"

namespace fs = std::filesystem;

namespace {

const char* const kProbe = TRELK_BINARY_DIR "/trelk-vsti-probe";
// Long enough for any well-behaved test instrument, short enough that the
// hanging one does not hold the tests up for the real 10 seconds.
const bigtime_t kTestTimeLimit = 2000000;

// A temporary tree of add-ons, with the call log of the test instruments
// inside it. The cache is off unless a test names a cache file.
class CatalogueTest : public testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/trelk-catalogue-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        fRoot = name;
        fTree = fRoot + "/VSTi";
        fs::create_directory(fTree);
        fLog = fRoot + "/calls.log";
        setenv("TI_CALL_LOG", fLog.c_str(), 1);
        setenv("TRELK_VSTI_PROBE", kProbe, 1);
        setenv("TRELK_VSTI_CACHE", "off", 1);
        // Nothing of the tests' may land in the real cache folder.
        setenv("XDG_CACHE_HOME", (fRoot + "/cache").c_str(), 1);
        fOptions.probeTimeLimit = kTestTimeLimit;
        fOptions.probeProgram = kProbe;
        fOptions.cacheFile = "";
        // Standard output is the tests' own, even on a terminal.
        fOptions.progressFd = -1;
    }

    void TearDown() override
    {
        unsetenv("TI_CALL_LOG");
        for (int32 i = 0; i < fList.CountItems(); i++)
            delete static_cast<PlugInEntry*>(fList.ItemAt(i));
        std::error_code error;
        fs::remove_all(fRoot, error);
    }

    // Links the test instrument fixture into the tree as at (a path below
    // the tree, "sub/name.so"); returns the full path.
    std::string Link(const char* fixture, const std::string& at)
    {
        std::string path = fTree + "/" + at;
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_EQ(symlink(test_instrument_path(fixture).c_str(), path.c_str()), 0);
        return path;
    }

    // The same with a copy of its own, whose times a test may change.
    std::string Copy(const char* fixture, const std::string& at)
    {
        std::string path = fTree + "/" + at;
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(test_instrument_path(fixture), path);
        return path;
    }

    void Walk(CatalogueCounts* counts = nullptr) { walk_catalogue(fTree.c_str(), &fList, fOptions, counts); }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int32 i = 0; i < fList.CountItems(); i++)
            names.push_back(static_cast<PlugInEntry*>(fList.ItemAt(i))->name.String());
        return names;
    }

    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (int32 i = 0; i < fList.CountItems(); i++)
        {
            const char* name = static_cast<PlugInEntry*>(fList.ItemAt(i))->ref.name;
            paths.push_back(name != nullptr ? name : "");
        }
        return paths;
    }

    void Clear()
    {
        for (int32 i = 0; i < fList.CountItems(); i++)
            delete static_cast<PlugInEntry*>(fList.ItemAt(i));
        fList.MakeEmpty();
    }

    // The lines the test instruments logged, optionally those of one only
    // ("ti_synth entry main_plugin", "ti_synth dispatch 0", ...).
    std::vector<std::string> LogLines(const std::string& fixture = "") const
    {
        std::vector<std::string> lines;
        std::ifstream in(fLog);
        std::string line;
        while (std::getline(in, line)) {
            if (fixture.empty() || line.rfind(fixture + " ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    // The dispatcher opcodes that fixture received, in order.
    std::vector<int> Opcodes(const std::string& fixture) const
    {
        std::vector<int> opcodes;
        std::string prefix = fixture + " dispatch ";
        for (const std::string& line : LogLines(fixture)) {
            if (line.rfind(prefix, 0) == 0)
                opcodes.push_back(atoi(line.c_str() + prefix.size()));
        }
        return opcodes;
    }

    // The names in folder, in the order readdir gives them.
    static std::vector<std::string> ReaddirOrder(const std::string& folder)
    {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
        return names;
    }

    std::string fRoot;
    std::string fTree;
    std::string fLog;
    CatalogueOptions fOptions;
    BList fList;
};

// The acceptance test, the product string or the file name, and the
// calls each kind of candidate receives: an accepted plug-in is opened
// before it is closed, a rejected one only closed, one without an entry
// or with the wrong magic neither.
TEST_F(CatalogueTest, ListsWhatPassesTheTestUnderItsNameAndCallsInOrder)
{
    struct Case {
        const char* fixture;
        const char* listedAs;   // null: not listed
        std::vector<int> opcodes;
    };
    const std::vector<int> accepted = {effOpen, effGetProductString, effClose};
    const std::vector<int> rejected = {effClose};
    const Case cases[] = {
        {"ti_synth", "Test Synth", accepted},
        {"ti_16out", "ti_16out.so", accepted},
        {"ti_17out_2in", nullptr, rejected},
        {"ti_effect", "Test Effect", accepted},
        {"ti_effect_3out", nullptr, rejected},
        {"ti_3in", nullptr, rejected},
        {"ti_17out", nullptr, rejected},
        {"ti_noproduct", "ti_noproduct.so", accepted},
        {"ti_entry_main", "ti_entry_main.so", accepted},
        {"ti_no_entry", nullptr, {}},
        {"ti_bad_magic", nullptr, {}},
    };
    for (const Case& c : cases)
        Link(c.fixture, std::string(c.fixture) + ".so");
    // A text file named like an add-on, and a folder that looks like one.
    std::ofstream(fTree + "/notes.so") << "not an add-on\n";
    fs::create_directory(fTree + "/empty.so");

    BList* list = &fList;
    PlugInEntry* earlier = new PlugInEntry;
    earlier->name = "earlier";
    list->AddItem(earlier);
    VSTInstrumentPlugin::load_plug_ins(fTree.c_str(), list, 0);

    std::vector<std::string> expected = {"earlier"};
    std::vector<std::string> expectedPaths = {""};
    for (const std::string& name : ReaddirOrder(fTree)) {
        for (const Case& c : cases) {
            if (name == std::string(c.fixture) + ".so" && c.listedAs != nullptr) {
                expected.push_back(c.listedAs);
                expectedPaths.push_back(fTree + "/" + name);
            }
        }
    }
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Paths(), expectedPaths);
    for (int32 i = 1; i < fList.CountItems(); i++) {
        const entry_ref& ref = static_cast<PlugInEntry*>(fList.ItemAt(i))->ref;
        EXPECT_EQ(ref.device, entry_ref().device);
        EXPECT_EQ(ref.directory, entry_ref().directory);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        EXPECT_EQ(Opcodes(c.fixture), c.opcodes);
    }
    // Entered by the first of its names, every time it was probed.
    EXPECT_EQ(LogLines("ti_synth").front(), "ti_synth entry main_plugin");
    EXPECT_EQ(LogLines("ti_entry_main").front(), "ti_entry_main entry main");
    EXPECT_EQ(LogLines("ti_no_entry").size(), 0u);
    EXPECT_EQ(LogLines("ti_bad_magic").front(), "ti_bad_magic entry main_plugin");
}

// For well-behaved plug-ins the probe program gives exactly what the
// probe gives in this process, long product strings included.
TEST_F(CatalogueTest, TheProbeProgramAnswersAsTheProbeInThisProcess)
{
    const char* const fixtures[] = {"ti_synth", "ti_long_names", "ti_noproduct",
        "ti_entry_linux", "ti_3in", "ti_bad_magic", "ti_no_entry"};
    for (const char* fixture : fixtures)
        Link(fixture, std::string(fixture) + ".so");
    Walk();

    std::vector<std::string> expected;
    for (const std::string& name : ReaddirOrder(fTree)) {
        ProbeAnswer answer;
        probe_add_on((fTree + "/" + name).c_str(), name.c_str(), &answer);
        if (answer.outcome == kProbeAccepted)
            expected.push_back(answer.name);
    }
    EXPECT_EQ(expected.size(), 4u);
    EXPECT_EQ(Names(), expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(),
        "Test Long with a product string far longer than the published maximum says....."),
        expected.end());
}

// A candidate belongs to no instrument: it gets the default sample rate
// and block size, and its request for idle calls is declined.
TEST_F(CatalogueTest, CandidatesGetTheAnswersForAPlugInOfNoInstrument)
{
    Link("ti_synth", "synth.so");
    Link("ti_idle", "idle.so");
    Walk();
    EXPECT_EQ(fList.CountItems(), 2);
    std::vector<std::string> synth = LogLines("ti_synth");
    std::vector<std::string> expected = {"ti_synth entry main_plugin",
        "ti_synth host 1 1", "ti_synth host 16 44100", "ti_synth dispatch 0",
        "ti_synth host 16 44100", "ti_synth host 17 4096", "ti_synth dispatch 48",
        "ti_synth dispatch 1"};
    EXPECT_EQ(synth, expected);
    std::vector<std::string> idle = LogLines("ti_idle");
    EXPECT_NE(std::find(idle.begin(), idle.end(), "ti_idle host 14 0"), idle.end());
}

// A sub-folder met between two add-ons puts its own add-ons between theirs.
TEST_F(CatalogueTest, SubFolderEntriesComeWhereTheFolderIsMet)
{
    const char* const tops[] = {"ti_synth", "ti_effect", "ti_mono", "ti_chunks"};
    for (const char* top : tops)
        Link(top, std::string(top) + ".so");
    Link("ti_editor", "folder/a.so");
    Link("ti_noproduct", "folder/b.so");

    // Renamed until readdir puts the folder between two add-ons.
    std::string folder = "folder";
    for (int attempt = 0; attempt < 50; attempt++) {
        std::vector<std::string> order = ReaddirOrder(fTree);
        if (order.front() != folder && order.back() != folder)
            break;
        std::string next = "folder" + std::to_string(attempt);
        fs::rename(fTree + "/" + folder, fTree + "/" + next);
        folder = next;
    }
    std::vector<std::string> order = ReaddirOrder(fTree);
    ASSERT_NE(order.front(), folder);
    ASSERT_NE(order.back(), folder);

    VSTInstrumentPlugin::load_plug_ins(fTree.c_str(), &fList, 7);

    std::vector<std::string> expected;
    for (const std::string& name : order) {
        if (name == folder) {
            for (const std::string& inner : ReaddirOrder(fTree + "/" + folder))
                expected.push_back(fTree + "/" + folder + "/" + inner);
        } else
            expected.push_back(fTree + "/" + name);
    }
    EXPECT_EQ(Paths(), expected);
}

// Folders reached again through links are walked once; a folder that
// cannot be opened and a path that does not fit 1024 bytes leave the list
// as it was.
TEST_F(CatalogueTest, WalksEachFolderOnceAndSkipsWhatItCannotReach)
{
    Link("ti_synth", "shared/synth.so");
    ASSERT_EQ(symlink("shared", (fTree + "/one").c_str()), 0);
    ASSERT_EQ(symlink("shared", (fTree + "/two").c_str()), 0);
    ASSERT_EQ(symlink("..", (fTree + "/shared/up").c_str()), 0);
    ASSERT_EQ(symlink(fTree.c_str(), (fTree + "/shared/top").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (fTree + "/dangling.so").c_str()), 0);

    // The deepest path that fits, and one byte more.
    std::string deep = fTree;
    while (deep.size() + 1 + 200 + strlen("/x.so") < 1023)
        deep += "/" + std::string(200, 'd');
    std::string fits = deep + "/" + std::string(1023 - deep.size() - 1 - 3, 'f') + ".so";
    std::string tooLong = deep + "/" + std::string(1024 - deep.size() - 1 - 3, 'g') + ".so";
    ASSERT_EQ(fits.size(), 1023u);
    ASSERT_EQ(tooLong.size(), 1024u);
    fs::create_directories(deep);
    ASSERT_EQ(symlink(test_instrument_path("ti_effect").c_str(), fits.c_str()), 0);
    ASSERT_EQ(symlink(test_instrument_path("ti_mono").c_str(), tooLong.c_str()), 0);

    Walk();
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Test Effect", "Test Synth"}));
    EXPECT_EQ(Opcodes("ti_synth").size(), 3u);
    EXPECT_EQ(LogLines("ti_mono").size(), 0u);

    size_t before = size_t(fList.CountItems());
    walk_catalogue((fRoot + "/missing").c_str(), &fList, fOptions);
    walk_catalogue(fLog.c_str(), &fList, fOptions);
    walk_catalogue(nullptr, &fList, fOptions);
    EXPECT_EQ(size_t(fList.CountItems()), before);
}

// Plug-ins that crash in their entry or in effOpen, hang in effOpen, end
// the probe quietly or print a forged answer are skipped or listed under
// their own name; the rest are listed and this process goes on, with no
// probe left behind.
TEST_F(CatalogueTest, SurvivesPlugInsThatCrashHangOrLie)
{
    const char* const fixtures[] = {"ti_synth", "ti_crash_entry", "ti_crash_open",
        "ti_hang_open", "ti_exit_open", "ti_chatty", "ti_effect"};
    for (const char* fixture : fixtures)
        Link(fixture, std::string(fixture) + ".so");

    fOptions.probeTimeLimit = 1000000;
    CatalogueCounts counts;
    // Nothing reaches this process's standard output, not even what the
    // plug-ins print.
    std::string printed = fRoot + "/stdout";
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int capture = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(capture, 0);
    dup2(capture, STDOUT_FILENO);
    close(capture);
    Walk(&counts);
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(fs::file_size(printed), 0u);

    std::vector<std::string> expected;
    for (const std::string& name : ReaddirOrder(fTree)) {
        if (name == "ti_synth.so")
            expected.push_back("Test Synth");
        else if (name == "ti_chatty.so")
            expected.push_back("Test Chatty");
        else if (name == "ti_effect.so")
            expected.push_back("Test Effect");
    }
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(counts.probed, 7);
    // Each faulty one got as far as its fault.
    EXPECT_EQ(LogLines("ti_crash_entry").size(), 1u);
    EXPECT_EQ(Opcodes("ti_crash_open"), std::vector<int>{effOpen});
    EXPECT_EQ(Opcodes("ti_hang_open"), std::vector<int>{effOpen});
    // Every probe was reaped, the killed one included.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// True when the read end of a pipe reaches its end within seconds: every
// process that had the write end has closed it (ended).
bool
closes_within(int fd, int seconds)
{
    for (int waited = 0; waited < seconds * 100;) {
        pollfd poller = {fd, POLLIN, 0};
        if (poll(&poller, 1, 10) == 0) {
            waited++;
            continue;
        }
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
    }
    return false;
}

// Plug-ins whose answer must be read right: one whose entry starts a child
// that keeps the probe's descriptors (the answer's pipe among them) is not
// judged hung, one whose child leaves for a session of its own does not
// keep this process's standard error, and a product string that fills its
// buffer without a NUL is read to the buffer's end and no further.
TEST_F(CatalogueTest, ProbesReadTheAnswerAndLeaveNoProcessBehind)
{
    struct Case {
        const char* fixture;
        std::string name;
    };
    const Case cases[] = {
        {"ti_fork_entry", "Fork Entry"},
        {"ti_setsid_entry", "Setsid Entry"},
        {"ti_unterminated_product", std::string(100, 'U')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string file = std::string(c.fixture) + ".so";
        std::string path = Link(c.fixture, file);
        // The probe's standard error is ours, on a pipe for the test.
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        int saved = dup(STDERR_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[1]);
        ProbeAnswer answer;
        status_t status = run_probe(kProbe, path.c_str(), file.c_str(), kTestTimeLimit, &answer);
        dup2(saved, STDERR_FILENO);
        close(saved);
        EXPECT_EQ(status, B_OK);
        EXPECT_EQ(answer.outcome, kProbeAccepted) << probe_outcome_name(answer.outcome);
        EXPECT_EQ(std::string(answer.name), c.name);
        // The children sleep for 30 s: an end within 5 s is their being
        // ended.
        EXPECT_TRUE(closes_within(pipeFds[0], 5));
        close(pipeFds[0]);
    }
}

// The probe program's answer carries the identity of the plug-in as it is
// once opened, for instruments of parameters and of chunks alike.
TEST_F(CatalogueTest, TheProbeProgramAnswersThePlugInsIdentity)
{
    const struct {
        const char* fixture;
        int32 parameters;
        int32 programs;
        bool chunks;
    } cases[] = {
        {"ti_3params", 3, 2, false},
        {"ti_program_chunks", 4, 3, true},
        {"ti_noprograms", 4, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string file = std::string(c.fixture) + ".so";
        std::string path = Link(c.fixture, file);
        ProbeAnswer answer;
        ASSERT_EQ(run_probe(kProbe, path.c_str(), file.c_str(), kTestTimeLimit, &answer), B_OK);
        ASSERT_EQ(answer.outcome, kProbeAccepted) << probe_outcome_name(answer.outcome);
        EXPECT_EQ(answer.uniqueID, 0x54497374u);
        EXPECT_EQ(answer.version, 1);
        EXPECT_EQ(answer.parameters, c.parameters);
        EXPECT_EQ(answer.programs, c.programs);
        EXPECT_EQ(answer.chunks, c.chunks);
    }
}

// Without a working probe program nothing is loaded, here or elsewhere,
// and nothing is remembered: a broken installation is not taken for a
// folder of crashing plug-ins. A garbled answer is not remembered either.
TEST_F(CatalogueTest, WithoutAWorkingProbeProgramNothingIsLoaded)
{
    Link("ti_synth", "synth.so");
    Link("ti_exit_open", "exit.so");
    fOptions.cacheFile = (fRoot + "/cache.json").c_str();
    std::string script = fRoot + "/old-probe";
    std::ofstream(script) << "#!/bin/sh\necho 'trelk-vsti-probe 1 accepted 41'\n";
    chmod(script.c_str(), 0755);
    const std::string programs[] = {fRoot + "/no-such-probe", "", "/bin/false", "/bin/true",
        script};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        fOptions.probeProgram = program.c_str();
        CatalogueCounts counts;
        Walk(&counts);
        EXPECT_EQ(counts.candidates, 2);
        EXPECT_EQ(counts.probed, 0);
    }
    EXPECT_EQ(fList.CountItems(), 0);
    EXPECT_EQ(LogLines().size(), 0u);

    fOptions.probeProgram = kProbe;
    CatalogueCounts counts;
    Walk(&counts);
    EXPECT_EQ(counts.probed, 2);
    EXPECT_EQ(Names(), std::vector<std::string>{"Test Synth"});
    EXPECT_EQ(Opcodes("ti_exit_open"), std::vector<int>{effOpen});
    CatalogueCounts again;
    Walk(&again);
    EXPECT_EQ(again.cached, 1);
    EXPECT_EQ(again.probed, 1);
}

TEST_F(CatalogueTest, FindsTheProbeProgram)
{
    EXPECT_STREQ(find_probe_program().String(), kProbe);
    EXPECT_STREQ(CatalogueOptions().probeProgram.String(), kProbe);
    EXPECT_EQ(CatalogueOptions().probeTimeLimit, 10000000);
}

// #pragma mark - the cache

class CatalogueCacheTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        fCacheFile = fRoot + "/cache/trelk/vsti-catalogue.json";
        fOptions.cacheFile = fCacheFile.c_str();
        fPaths = {Copy("ti_synth", "synth.so"), Copy("ti_effect", "sub/effect.so"),
            Copy("ti_3in", "three.so"), Copy("ti_crash_open", "crash.so"),
            Copy("ti_no_entry", "plain.so")};
    }

    // A fresh list from a walk; the counts of that walk.
    CatalogueCounts Rewalk()
    {
        Clear();
        CatalogueCounts counts;
        Walk(&counts);
        return counts;
    }

    std::string fCacheFile;
    std::vector<std::string> fPaths;
};

TEST_F(CatalogueCacheTest, UnchangedFilesAreNotProbedAgain)
{
    CatalogueCounts first = Rewalk();
    EXPECT_EQ(first.candidates, 5);
    EXPECT_EQ(first.probed, 5);
    std::vector<std::string> names = Names();
    std::vector<std::string> paths = Paths();
    EXPECT_EQ(names.size(), 2u);
    size_t lines = LogLines().size();
    struct stat info;
    ASSERT_EQ(stat(fCacheFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Crashed and not-a-plug-in answers are kept as well as the others.
    CatalogueCounts second = Rewalk();
    EXPECT_EQ(second.probed, 0);
    EXPECT_EQ(second.cached, 5);
    EXPECT_EQ(Names(), names);
    EXPECT_EQ(Paths(), paths);
    EXPECT_EQ(LogLines().size(), lines);

    // A newer file is probed again, and only that one.
    timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, fPaths[3].c_str(), times, 0), 0);
    CatalogueCounts third = Rewalk();
    EXPECT_EQ(third.probed, 1);
    EXPECT_EQ(Names(), names);
    std::vector<std::string> newLines = LogLines();
    newLines.erase(newLines.begin(), newLines.begin() + lines);
    EXPECT_EQ(newLines, (std::vector<std::string>{"ti_crash_open entry main_plugin",
        "ti_crash_open host 1 1", "ti_crash_open host 16 44100", "ti_crash_open dispatch 0"}));

    // A file replaced by another plug-in under the same name is probed
    // again and listed as what it now is.
    fs::remove(fPaths[2]);
    fs::copy_file(test_instrument_path("ti_mono"), fPaths[2]);
    CatalogueCounts fourth = Rewalk();
    EXPECT_EQ(fourth.probed, 1);
    EXPECT_EQ(Names().size(), 3u);
}

TEST_F(CatalogueCacheTest, BrokenOrForeignCachesAreRebuilt)
{
    Rewalk();
    std::vector<std::string> names = Names();
    std::string good;
    {
        std::ifstream in(fCacheFile);
        std::stringstream text;
        text << in.rdbuf();
        good = text.str();
    }
    ASSERT_GT(good.size(), 100u);

    struct stat synth;
    ASSERT_EQ(stat(fPaths[0].c_str(), &synth), 0);
    std::string key = "\"path\":\"" + fPaths[0] + "\",\"device\":" + std::to_string(synth.st_dev)
        + ",\"inode\":" + std::to_string(synth.st_ino) + ",\"size\":"
        + std::to_string(synth.st_size) + ",\"modified\":"
        + std::to_string(int64_t(synth.st_mtim.tv_sec) * 1000000000 + synth.st_mtim.tv_nsec);
    auto cache = [](const std::string& entries) {
        return "{\"format\":\"trelk-vsti-catalogue\",\"version\":3,\"entries\":[" + entries
            + "]}";
    };
    // The identity that a cached instrument's entry holds.
    const std::string identity = ",\"unique_id\":1414092869,\"plugin_version\":1,"
                                 "\"parameters\":8,\"programs\":1,\"chunks\":false";
    struct Case {
        const char* what;
        std::string text;
        int probed;     // candidates probed again
        // What the synth is listed as, when the cache's word is taken for it.
        const char* synthAs = "Test Synth";
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), 5},
        {"empty", "", 5},
        {"not JSON", "\x7f" "ELF garbage", 5},
        {"another format", "{\"format\":\"other\",\"version\":1,\"entries\":[]}", 5},
        {"a later version", "{\"format\":\"trelk-vsti-catalogue\",\"version\":4,\"entries\":[]}", 5},
        // A good entry of the version before identities is not taken for
        // one without: the file is rebuilt and the synth probed again.
        {"the version before identities", "{\"format\":\"trelk-vsti-catalogue\",\"version\":2,"
            "\"entries\":[{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\",\"instrument\":true}]}", 5},
        {"the version before kinds", "{\"format\":\"trelk-vsti-catalogue\",\"version\":1,\"entries\":[]}", 5},
        {"entries not a list", "{\"format\":\"trelk-vsti-catalogue\",\"version\":3,\"entries\":{}}", 5},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']'), 5},
        {"a good entry", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\",\"instrument\":true" + identity + "}"), 4, "Kept"},
        {"no identity", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\",\"instrument\":true}"), 5},
        {"an id past 32 bits", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\",\"instrument\":true,"
            "\"unique_id\":4294967296,\"plugin_version\":1,\"parameters\":8,\"programs\":1,\"chunks\":false}"), 5},
        {"text for the chunks", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\",\"instrument\":true,"
            "\"unique_id\":1,\"plugin_version\":1,\"parameters\":8,\"programs\":1,\"chunks\":\"no\"}"), 5},
        {"an identity on a rejection", cache("{" + key + ",\"outcome\":\"rejected\",\"unique_id\":1}"), 5},
        {"no kind", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\"" + identity + "}"), 5},
        {"text for the kind", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"Kept\",\"instrument\":\"yes\"}"), 5},
        {"a kind on a rejection", cache("{" + key + ",\"outcome\":\"rejected\",\"instrument\":false}"), 5},
        {"a name too long", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\""
            + std::string(300, 'n') + "\"}"), 5},
        {"an empty name", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"\"}"), 5},
        {"a NUL in the name", cache("{" + key + ",\"outcome\":\"accepted\",\"name\":\"a\\u0000b\"}"), 5},
        {"a name on a rejection", cache("{" + key + ",\"outcome\":\"rejected\",\"name\":\"x\"}"), 5},
        {"no name", cache("{" + key + ",\"outcome\":\"accepted\"}"), 5},
        {"an unknown outcome", cache("{" + key + ",\"outcome\":\"maybe\"}"), 5},
        {"a garbled answer kept", cache("{" + key + ",\"outcome\":\"garbage\"}"), 5},
        {"a crash kept", cache("{" + key + ",\"outcome\":\"crashed\"}"), 4, nullptr},
        {"a negative size", cache("{\"path\":\"" + fPaths[0]
            + "\",\"device\":1,\"inode\":1,\"size\":-1,\"modified\":1,\"outcome\":\"hung\"}"), 5},
        {"text for a number", cache("{\"path\":\"" + fPaths[0]
            + "\",\"device\":\"1\",\"inode\":1,\"size\":1,\"modified\":1,\"outcome\":\"hung\"}"), 5},
        {"another inode", cache("{\"path\":\"" + fPaths[0] + "\",\"device\":"
            + std::to_string(synth.st_dev) + ",\"inode\":1,\"size\":"
            + std::to_string(synth.st_size) + ",\"modified\":1,\"outcome\":\"hung\"}"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(fCacheFile, std::ios::trunc | std::ios::binary) << c.text;
        CatalogueCounts counts = Rewalk();
        EXPECT_EQ(counts.probed, c.probed);
        std::vector<std::string> expected;
        for (const std::string& name : names) {
            if (name != "Test Synth")
                expected.push_back(name);
            else if (c.synthAs != nullptr)
                expected.push_back(c.synthAs);
        }
        EXPECT_EQ(Names(), expected);
        // Rebuilt: the next walk is answered from it in full.
        CatalogueCounts again = Rewalk();
        EXPECT_EQ(again.probed, 0);
        EXPECT_EQ(again.cached, 5);
    }
}

// Entries of files that another walk met stay while those files are
// unchanged, and go once the files are gone.
TEST_F(CatalogueCacheTest, KeepsOtherFoldersEntriesWhileTheirFilesExist)
{
    Rewalk();
    std::string other = fRoot + "/other";
    fs::create_directory(other);
    fs::copy_file(test_instrument_path("ti_mono"), other + "/mono.so");
    BList otherList;
    CatalogueCounts counts;
    walk_catalogue(other.c_str(), &otherList, fOptions, &counts);
    EXPECT_EQ(counts.probed, 1);
    for (int32 i = 0; i < otherList.CountItems(); i++)
        delete static_cast<PlugInEntry*>(otherList.ItemAt(i));

    EXPECT_EQ(Rewalk().probed, 0);
    fs::remove(fPaths[4]);
    EXPECT_EQ(Rewalk().cached, 4);
    std::ifstream in(fCacheFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("mono.so"), std::string::npos);
    EXPECT_EQ(text.str().find("plain.so"), std::string::npos);
}

TEST_F(CatalogueCacheTest, TheDefaultFileFollowsTheEnvironment)
{
    struct Case {
        const char* cacheHome;   // null: unset
        const char* home;
        const char* setting;
        std::string file;
    };
    const Case cases[] = {
        {"/c", "/h", nullptr, "/c/trelk/vsti-catalogue.json"},
        {nullptr, "/h", nullptr, "/h/.cache/trelk/vsti-catalogue.json"},
        {"relative", "/h", "on", "/h/.cache/trelk/vsti-catalogue.json"},
        {"/c", "/h", "off", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    const char* home = getenv("HOME");
    std::string savedHome = home != nullptr ? home : "";
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* value) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("XDG_CACHE_HOME", c.cacheHome);
        set("HOME", c.home);
        set("TRELK_VSTI_CACHE", c.setting);
        EXPECT_EQ(CatalogueCache::DefaultFile(), c.file);
    }
    setenv("HOME", savedHome.c_str(), 1);

    // load_plug_ins itself keeps its cache there.
    setenv("XDG_CACHE_HOME", (fRoot + "/xdg").c_str(), 1);
    unsetenv("TRELK_VSTI_CACHE");
    VSTInstrumentPlugin::load_plug_ins(fTree.c_str(), &fList, 0);
    EXPECT_EQ(fList.CountItems(), 2);
    EXPECT_TRUE(fs::is_regular_file(fRoot + "/xdg/trelk/vsti-catalogue.json"));
}

// #pragma mark - recognising add-ons and the probe's answers

TEST_F(CatalogueTest, RecognisesAddOnsByTypeOrElfHeader)
{
    std::string library = test_instrument_path("ti_synth");
    std::string elf;
    {
        std::ifstream in(library, std::ios::binary);
        elf.assign(64, '\0');
        in.read(elf.data(), 64);
    }
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::string path = fRoot + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    };
    std::string thirtyTwo = elf;
    thirtyTwo[EI_CLASS] = ELFCLASS32;
    std::string executable = elf;
    executable[16] = ET_EXEC;
    std::string otherMachine = elf;
    otherMachine[18] = char(EM_AARCH64 == EM_X86_64 ? EM_386 : EM_AARCH64);

    EXPECT_TRUE(is_add_on_candidate(library.c_str()));
    EXPECT_TRUE(is_add_on_candidate(write("header", elf).c_str()));
    EXPECT_FALSE(is_add_on_candidate(write("text", "hello\n").c_str()));
    EXPECT_FALSE(is_add_on_candidate(write("empty", "").c_str()));
    EXPECT_FALSE(is_add_on_candidate(write("short", elf.substr(0, 10)).c_str()));
    EXPECT_FALSE(is_add_on_candidate(write("elf32", thirtyTwo).c_str()));
    EXPECT_FALSE(is_add_on_candidate(write("exec", executable).c_str()));
    EXPECT_FALSE(is_add_on_candidate(write("machine", otherMachine).c_str()));
    EXPECT_FALSE(is_add_on_candidate((fRoot + "/missing").c_str()));

    // The type attribute, where the file system keeps one, decides alone.
    std::string typedText = write("typed-text", "hello\n");
    BNode node(typedText.c_str());
    const char* appType = B_APP_MIME_TYPE;
    if (node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, appType, strlen(appType) + 1) < 0)
        GTEST_SKIP() << "no user attributes in " << fRoot;
    EXPECT_TRUE(is_add_on_candidate(typedText.c_str()));
    std::string typedLibrary = write("typed-library", elf);
    BNode other(typedLibrary.c_str());
    other.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "text/plain", 11);
    EXPECT_FALSE(is_add_on_candidate(typedLibrary.c_str()));
    other.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, appType, strlen(appType));
    EXPECT_TRUE(is_add_on_candidate(typedLibrary.c_str()));
    other.WriteAttr("BEOS:TYPE", B_STRING_TYPE, 0, appType, strlen(appType));
    EXPECT_FALSE(is_add_on_candidate(typedLibrary.c_str()));
}

TEST(ProbeAnswer, OnlyTheExactFormatIsRead)
{
    ProbeAnswer accepted;
    memset(&accepted, 0, sizeof(accepted));
    accepted.outcome = kProbeAccepted;
    strcpy(accepted.name, "N\xe9" "kobi\n two");
    accepted.instrument = true;
    accepted.uniqueID = 0xF00D0001;
    accepted.version = -7;
    accepted.parameters = 41;
    accepted.programs = 2147483647;
    accepted.chunks = true;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_TRUE(write_probe_answer(fds[1], accepted));
    close(fds[1]);
    char buffer[1024];
    ssize_t size = read(fds[0], buffer, sizeof(buffer));
    close(fds[0]);
    ProbeAnswer read;
    ASSERT_TRUE(read_probe_answer(buffer, size_t(size), &read));
    EXPECT_EQ(read.outcome, kProbeAccepted);
    EXPECT_STREQ(read.name, accepted.name);
    EXPECT_TRUE(read.instrument);
    EXPECT_EQ(read.uniqueID, 0xF00D0001u);
    EXPECT_EQ(read.version, -7);
    EXPECT_EQ(read.parameters, 41);
    EXPECT_EQ(read.programs, 2147483647);
    EXPECT_TRUE(read.chunks);

    // The identity of an accepted answer: id, version, parameters,
    // programs and how the plug-in keeps its state.
    const std::string id = " 414d5359 3 8 16 parameters";
    struct Case {
        std::string text;
        bool valid;
        probe_outcome outcome;
        bool instrument = false;
    };
    const Case cases[] = {
        {"trelk-vsti-probe 3 rejected\n", true, kProbeRejected},
        {"trelk-vsti-probe 3 not-a-plug-in\n", true, kProbeNotPlugIn},
        {"trelk-vsti-probe 3 no-entry\n", true, kProbeNoEntry},
        {"trelk-vsti-probe 3 did-not-load\n", true, kProbeDidNotLoad},
        {"trelk-vsti-probe 3 accepted instrument 41" + id + "\n", true, kProbeAccepted, true},
        {"trelk-vsti-probe 3 accepted effect 41" + id + "\n", true, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 -2147483648 0 0 chunks\n", true,
            kProbeAccepted},
        {"trelk-vsti-probe 3 accepted 41" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted synth 41" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted  41" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect \n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 4" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 4G" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 4A" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 4100" + id + "\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect " + std::string(2 * 256, '4') + id + "\n", false,
            kProbeAccepted},
        // The identity missing, short, spelt another way or out of range.
        {"trelk-vsti-probe 3 accepted effect 41\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 3 8 16\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414D5359 3 8 16 chunks\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 14d5359 3 8 16 chunks\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 03 8 16 chunks\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 -0 8 16 chunks\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 +3 8 16 chunks\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 3 2147483648 16 chunks\n", false,
            kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 3 8 16 chunk\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 3 8  16 chunks\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 3 8 16 chunks \n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41 414d5359 3 8 16 chunks 1\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41" + id, false, kProbeAccepted},
        {std::string("trelk-vsti-probe 3 rejected\0\0\n", 30), false, kProbeAccepted},
        {"trelk-vsti-probe 3 accepted effect 41" + id + "\nmore\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 rejected 41\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 rejected effect\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 crashed\n", false, kProbeAccepted},
        {"trelk-vsti-probe 3 hung\n", false, kProbeAccepted},
        // Answers of the versions before, which a probe program left
        // from an older installation may give.
        {"trelk-vsti-probe 2 rejected\n", false, kProbeAccepted},
        {"trelk-vsti-probe 2 accepted instrument 41\n", false, kProbeAccepted},
        {"trelk-vsti-probe 1 accepted 41\n", false, kProbeAccepted},
        {"rejected\n", false, kProbeAccepted},
        {"", false, kProbeAccepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProbeAnswer answer;
        EXPECT_EQ(read_probe_answer(c.text.data(), c.text.size(), &answer), c.valid);
        if (c.valid) {
            EXPECT_EQ(answer.outcome, c.outcome);
            EXPECT_EQ(answer.instrument, c.instrument);
        }
    }
}

// #pragma mark - the real folder

TEST_F(CatalogueTest, ListsTheRealInstrumentsAndLeavesNoneLoaded)
{
    const char* const real = "/usr/lib/vst";
    struct stat info;
    if (stat((std::string(real) + "/Nekobi-vst.so").c_str(), &info) != 0
        || stat((std::string(real) + "/amsynth_vst.so").c_str(), &info) != 0)
        GTEST_SKIP() << "dpf-plugins-vst and amsynth are not installed";

    VSTInstrumentPlugin::load_plug_ins(real, &fList, 0);
    std::vector<std::string> names = Names();
    std::vector<std::string> paths = Paths();
    auto listed = [&](const std::string& name, const std::string& file) {
        for (size_t i = 0; i < names.size(); i++) {
            if (names[i] == name && paths[i] == std::string(real) + "/" + file)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(listed("Nekobi", "Nekobi-vst.so"));
    EXPECT_TRUE(listed("Kars", "Kars-vst.so"));
    EXPECT_TRUE(listed("amsynth", "amsynth_vst.so"));

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    EXPECT_EQ(text.str().find(real), std::string::npos);
}

} // namespace
