// What the trelk program does with the files it is given: an output that
// is the input is refused; a replaced output keeps its permissions, and a
// symbolic link keeps pointing where it did; the longest names the file
// system takes are written; inputs that are not regular files are refused
// without blocking; floating options must be finite numbers.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The result labels a case in failure output; arguments are not quoted, so it is for reading and
// not for running again.
std::string joined(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args)
        line += arg + " ";
    return line;
}

// Uses stat, so a symbolic link gives the mode of the file it names. The mask drops the file type
// bits and keeps the permissions with setuid, setgid and sticky. If stat fails, the test is marked
// failed and the zeroed struct makes the result 0.
mode_t mode_of(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for one scope (the program inherits it).
class Umask
{
public:
    // umask() sets the new mask and returns the one before, which is the only way to read it; the
    // destructor needs that value. The mask belongs to the whole process, so it also applies to
    // files the test itself creates in the scope.
    explicit Umask(mode_t mask) : fOld(umask(mask)) {}
    ~Umask() { umask(fOld); }

private:
    mode_t fOld;
};

// Each case reaches the input by another route: the same path, a symbolic link, a hard link, a
// path with "..", and a link in another folder. A refusal must leave both the folder's entries and
// the inputs' bytes as they were.
TEST(ProgramFiles, AnOutputThatIsTheInputIsRefused)
{
    TestFolder folder;
    const std::string songText = tone_song("A4 C5");
    std::string song = folder.Write("song.json", songText);
    const std::string midiText =
        midi::header(0, 1, 96) +
        midi::track(midi::at(0, {0x90, 60, 100}) + midi::at(96, {0x80, 60, 0}) + midi::end());
    std::string mid = folder.Write("tune.mid", midiText);
    mkdir((folder / "sub").c_str(), 0755);
    ASSERT_EQ(symlink("song.json", (folder / "link.json").c_str()), 0);
    // A hard link has no target to resolve: its path differs from the song's although both name
    // one file, so comparing resolved paths would not find the match.
    ASSERT_EQ(link(song.c_str(), (folder / "hard.json").c_str()), 0);
    // A relative target is resolved from the link's own folder, so from sub this leads to tune.mid
    // one level up. The .wav name lets its case below go without --format.
    ASSERT_EQ(symlink("../tune.mid", (folder / "sub/tune.wav").c_str()), 0);
    // Taken after the links are made, so that any entry added later comes from a run.
    const std::vector<std::string> before = folder.Entries();
    const std::vector<std::vector<std::string>> kCases = {
        {"render", song, "--format", "wav", "-o", song},
        {"render", song, "--format", "flac", "-o", folder / "link.json"},
        {"render", folder / "link.json", "--format", "wav", "-o", folder / "hard.json"},
        {"render", song, "--format", "wav", "-o", folder / "sub/../song.json"},
        {"render", mid, "--track", "Tone", "--format", "wav", "-o", mid},
        {"render", mid, "--track", "Tone", "-o", folder / "sub/tune.wav"},
    };
    for (const std::vector<std::string>& args : kCases) {
        SCOPED_TRACE(joined(args));
        RunResult run = trelk(args);
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
        EXPECT_NE(run.err.find(" is the input "), std::string::npos) << run.err;
        EXPECT_EQ(folder.Entries(), before);
        // Comparing the text catches an input that was opened for writing and cut short before the
        // refusal, which the exit code and the entries would not show.
        EXPECT_EQ(slurp(song), songText);
        EXPECT_EQ(slurp(mid), midiText);
    }
    // Resaving a song over itself is what resave is for.
    EXPECT_EQ(trelk({"resave", song, "-o", song}).exitCode, kExitOK);
}

TEST(ProgramFiles, AReplacedOutputKeepsItsPermissions)
{
    TestFolder folder;
    std::string song = folder.Write("song.json", tone_song("A4"));
    // Fixed here because the modes below are chosen against it: a file newly created with 0666
    // would get 0644 under 022, so finding 0666 afterwards shows that the old mode was carried
    // over.
    Umask mask(022);
    for (mode_t mode : {0600, 0640, 0604, 0666, 0700}) {
        // The trace shows the mode in decimal: 0600 appears as 384.
        SCOPED_TRACE(std::to_string(mode));
        std::string out = folder.Write("out.wav", "old");
        ASSERT_EQ(chmod(out.c_str(), mode), 0);
        RunResult run = trelk({"render", song, "-o", out});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        // Shows that "old" was really replaced; an untouched file would keep its mode too.
        EXPECT_TRUE(read_audio(out).ok);
        EXPECT_EQ(mode_of(out), mode);
        std::string resaved = folder.Write("resaved.json", "{}");
        ASSERT_EQ(chmod(resaved.c_str(), mode), 0);
        ASSERT_EQ(trelk({"resave", song, "-o", resaved}).exitCode, kExitOK);
        EXPECT_EQ(mode_of(resaved), mode);
        // Both files go, so that the next mode starts from new files and not from those of this
        // round.
        unlink(out.c_str());
        unlink(resaved.c_str());
    }
    // Root may give the file its owner back.
    if (geteuid() == 0) {
        std::string out = folder.Write("owned.wav", "old");
        // chown takes bare numbers, so no such user or group has to exist. The two differ so that
        // a mix-up of owner and group would show.
        ASSERT_EQ(chown(out.c_str(), 4321, 4322), 0);
        ASSERT_EQ(trelk({"render", song, "-o", out}).exitCode, kExitOK);
        struct stat st = {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

TEST(ProgramFiles, ANewOutputGetsTheUmasksMode)
{
    TestFolder folder;
    std::string song = folder.Write("song.json", tone_song("A4"));
    for (mode_t mask : {022, 077, 0, 027}) {
        SCOPED_TRACE(std::to_string(mask));
        Umask scoped(mask);
        // A name of its own for each mask keeps every render a new file; a replaced one would keep
        // its earlier mode instead.
        std::string out = folder / ("new" + std::to_string(mask) + ".wav");
        ASSERT_EQ(trelk({"render", song, "-o", out}).exitCode, kExitOK);
        // For example, 022 gives 0644, 077 gives 0600, 0 gives 0666 and 027 gives 0640.
        EXPECT_EQ(mode_of(out), 0666 & ~mask);
    }
}

// The link stays a link; the file it names is replaced, by a temporary file
// made beside that file (never beside the link, which may be on another
// file system).
TEST(ProgramFiles, AnOutputThatIsASymbolicLinkReplacesItsTarget)
{
    TestFolder folder;
    std::string song = folder.Write("song.json", tone_song("A4 C5"));
    mkdir((folder / "real").c_str(), 0755);
    folder.Write("real/target.wav", "old");
    ASSERT_EQ(symlink("real/target.wav", (folder / "link.wav").c_str()), 0);
    ASSERT_EQ(symlink("link.wav", (folder / "chain.wav").c_str()), 0);
    // The target does not exist yet but its folder does, so a render through this link has to
    // create real/made.wav.
    ASSERT_EQ(symlink("real/made.wav", (folder / "dangling.wav").c_str()), 0);
    ASSERT_EQ(symlink("loop.wav", (folder / "loop.wav").c_str()), 0);
    ASSERT_EQ(chmod((folder / "real/target.wav").c_str(), 0640), 0);
    // Entries of the folder itself, not of real, so the same list must hold after every run below.
    // A temporary file made beside a link and left there would add a name.
    const std::vector<std::string> links = {"chain.wav", "dangling.wav", "link.wav",
                                            "loop.wav",  "real",         "song.json"};

    for (const char* name : {"link.wav", "chain.wav"}) {
        SCOPED_TRACE(name);
        RunResult run = trelk({"render", song, "-o", folder / name});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        struct stat st = {};
        // lstat looks at the link itself, where stat would follow it. The list of names cannot
        // tell a link from a regular file put in its place. In the chain.wav round this checks the
        // middle link.
        ASSERT_EQ(lstat((folder / "link.wav").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(read_audio(folder / "real/target.wav").ok);
        EXPECT_EQ(mode_of(folder / "real/target.wav"), 0640u);
        EXPECT_EQ(folder.Entries(), links);
    }
    ASSERT_EQ(trelk({"render", song, "-o", folder / "dangling.wav"}).exitCode, kExitOK);
    EXPECT_TRUE(read_audio(folder / "real/made.wav").ok);
    EXPECT_EQ(folder.Entries(), links);

    // A link to itself never resolves to a file, so this counts as an output failure and not as a
    // usage error.
    RunResult loop = trelk({"render", song, "-o", folder / "loop.wav"});
    EXPECT_EQ(loop.exitCode, kExitOutput);
    EXPECT_NE(loop.err.find("Too many levels of symbolic links"), std::string::npos) << loop.err;

    RunResult resave = trelk({"resave", song, "-o", folder / "chain.wav"});
    ASSERT_EQ(resave.exitCode, kExitOK) << resave.err;
    // A song is JSON and starts with a brace, while the WAV file left by the renders starts with
    // "RIFF".
    EXPECT_EQ(slurp(folder / "real/target.wav").substr(0, 1), "{");
    EXPECT_EQ(folder.Entries(), links);
    // No temporary file stayed beside the targets either.
    std::vector<std::string> real;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "real"))
        real.push_back(entry.path().filename());
    // directory_iterator gives entries in no particular order.
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"made.wav", "target.wav"}));
}

// A name of NAME_MAX characters is written; one more is refused before
// anything is rendered.
TEST(ProgramFiles, TheLongestNameTheFileSystemTakesIsWritten)
{
    TestFolder folder;
    std::string song = folder.Write("song.json", tone_song("A4"));
    const long nameMax = pathconf(folder.Path().c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when there is no limit or on an error; the subtractions below would then
    // wrap to a huge size.
    ASSERT_GT(nameMax, 10);
    // With a limit of 255 this is 251 letters and the 4 of ".wav". A temporary name made by
    // lengthening the output's name would not fit, so such a scheme would fail here.
    std::string longest = std::string(static_cast<size_t>(nameMax) - 4, 'n') + ".wav";
    RunResult run = trelk({"render", song, "-o", folder / longest});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_TRUE(read_audio(folder / longest).ok);
    std::string longestSong = std::string(static_cast<size_t>(nameMax) - 5, 's') + ".json";
    RunResult resave = trelk({"resave", song, "-o", folder / longestSong});
    ASSERT_EQ(resave.exitCode, kExitOK) << resave.err;
    std::string longer = "n" + longest;
    RunResult tooLong = trelk({"render", song, "-o", folder / longer});
    EXPECT_EQ(tooLong.exitCode, kExitOutput);
    EXPECT_NE(tooLong.err.find("File name too long"), std::string::npos) << tooLong.err;
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{longest, "song.json", longestSong}));
}

// A pipe nobody writes to would block the open forever; a device is no
// song. Both are refused at once.
TEST(ProgramFiles, AnInputThatIsNotARegularFileIsRefusedWithoutBlocking)
{
    TestFolder folder;
    ASSERT_EQ(mkfifo((folder / "pipe.json").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((folder / "pipe.mid").c_str(), 0644), 0);
    // The pipes would block in the open, while /dev/zero opens at once and then never reaches an
    // end.
    const std::vector<std::vector<std::string>> kCases = {
        {"render", folder / "pipe.json", "-o", folder / "out.wav"},
        {"render", folder / "pipe.mid", "--track", "Tone", "-o", folder / "out.wav"},
        {"render", "/dev/zero", "-o", folder / "out.wav"},
        {"resave", folder / "pipe.json", "-o", folder / "out.json"},
    };
    for (const std::vector<std::string>& args : kCases) {
        SCOPED_TRACE(joined(args));
        RunOptions options;
        // Keeps a program stuck on a pipe from hanging the whole test run.
        options.timeoutSeconds = 10;
        RunResult run = trelk(args, options);
        EXPECT_EQ(run.exitCode, kExitUnreadable) << run.err;
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"pipe.json", "pipe.mid"}));
}

TEST(ProgramFiles, FloatingOptionsMustBeFiniteNumbers)
{
    TestFolder folder;
    std::string song = folder.Write("song.json", tone_song("A4"));
    // C's strtod reads the nan and inf spellings as valid values, so a successful parse is not
    // enough. 1e999 is written as an ordinary number but is beyond a double's range, and abc is no
    // number at all.
    for (const char* tail : {"nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e999", "abc"}) {
        SCOPED_TRACE(tail);
        RunResult run = trelk({"render", song, "-o", folder / "out.wav", "--tail", tail});
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
        EXPECT_NE(run.err.find("--tail"), std::string::npos) << run.err;
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"song.json"});
    ASSERT_EQ(trelk({"render", song, "-o", folder / "out.wav", "--tail", "0.5"}).exitCode, kExitOK);
    // One step at 120 BPM, four steps a beat, is 0.125 s or 5512.5 frames at 44100 Hz, which
    // llround takes up to 5513. The half second of tail adds 22050, making 27563.
    EXPECT_EQ(read_audio(folder / "out.wav").frames, std::llround(5512.5) + 22050);
}

} // namespace
