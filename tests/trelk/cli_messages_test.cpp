// What the trelk program says, run from outside: mistakes on the command
// line, text from songs on the terminal, names given on the command line
// that are not there, and which stream carries what.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "MidiBuilder.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
        {{"render", song},
            "trelk: --output is required, or --stems DIR (see trelk render --help)\n"},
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

// Names from a song or the command line reach the terminal as text: a
// control byte (an escape sequence, a bell) is written \xNN, in trelk's own
// messages and in the warnings that add-ons give through it.
TEST(ProgramMessages, ControlBytesFromSongsAndTheCommandLineAreEscaped)
{
    TestFolder folder;
    mkdir((folder / "VSTi").c_str(), 0755);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    const std::string kind = folder.Write("kind.json",
        R"({"format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [{"name": "t", "kind": "To\u001b[2Jne", "patterns": {"a": "A4"}}],
  "arrangement": [{"play": {"t": "a"}}]})");
    const std::string wrapped = folder.Write("wrapped.json",
        R"({"format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [{"name": "le\u0007ad", "kind": "VSTi Wrap",
              "settings": {"fields": {"plugin_name": {"string": "Ne\u001b]0;x\u0007.so"}}},
              "patterns": {"a": "A4"}}],
  "arrangement": [{"play": {"le\u0007ad": "a"}}]})");
    const std::string midi = folder.Write("tune.mid", midi::header(0, 1, 96)
        + midi::track(midi::at(0, {0x90, 60, 100}) + midi::at(96, {0x80, 60, 0}) + midi::end()));
    struct Case {
        std::vector<std::string> args;
        std::string shown;
    };
    const Case kCases[] = {
        {{"render", kind, "-o", folder / "a.wav"}, "kind \"To\\x1b[2Jne\""},
        {{"render", midi, "--track", "Bass\x07\x1b[A", "-o", folder / "b.wav"},
            "kind \"Bass\\x07\\x1b[A\""},
        {{"render", folder / "no\x1b[Kne.json", "-o", folder / "c.wav"}, "no\\x1b[Kne.json"},
        {{"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "VSTi", "render", wrapped, "-o",
             folder / "d.wav"},
            "warning: track \"le\\x07ad\": the instrument \"Ne\\x1b]0;x\\x07.so\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(joined(c.args));
        RunResult run = trelk(c.args);
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        for (char control : {'\x07', '\x1b'}) {
            EXPECT_EQ(run.err.find(control), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find(control), std::string::npos) << run.out;
        }
    }
    unsetenv("XDG_CACHE_HOME");
}

// What the command line names and is not there ends the run before it
// renders: a VSTi folder that cannot be read, and an instrument the
// wrapper does not have (a render of its one track would be silence).
TEST(ProgramMessages, AFolderOrInstrumentNamedOnTheCommandLineMustBeThere)
{
    TestFolder folder;
    mkdir((folder / "VSTi").c_str(), 0755);
    mkdir((folder / "cache").c_str(), 0755);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    const std::string song = folder.Write("song.json", tone_song("A4"));
    const std::string midi = folder.Write("tune.mid", midi::header(0, 1, 96)
        + midi::track(midi::at(0, {0x90, 60, 100}) + midi::at(96, {0x80, 60, 0}) + midi::end()));
    const std::string missing = folder / "missing";
    const std::string noFolder = "cannot read the VSTi folder " + missing
        + ": No such file or directory (give another with --vsti DIR)";
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int exitCode = kExitUnreadable;
    };
    const Case kCases[] = {
        {{"--vsti", missing, "render", song, "-o", folder / "a.wav"}, noFolder},
        {{"render", song, "-o", folder / "a.wav", "--vsti", missing}, noFolder},
        {{"--vsti", missing, "add-ons"}, noFolder},
        {{"--vsti", missing, "resave", song, "-o", folder / "a.json"}, noFolder},
        {{"--vsti", missing, "live", "--track", "Tone"}, noFolder},
        // An instrument missing from a folder that is there is the
        // wrapper's to lack, as a missing add-on is.
        {{"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "VSTi", "render", midi,
             "--track", "VSTi Wrap", "--instrument", "Nekobi-vst.so", "-o", folder / "a.wav"},
            "trelk: --instrument Nekobi-vst.so: the instrument wrapper finds no instrument",
            kExitAddOn},
    };
    const std::vector<std::string> before = folder.Entries();
    for (const Case& c : kCases) {
        SCOPED_TRACE(joined(c.args));
        RunResult run = trelk(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.Entries(), before) << "a file was written";
    }
    unsetenv("XDG_CACHE_HOME");
}

// Standard output carries what trelk promises and nothing else: what the
// add-ons print there (the tone add-on's note, the wrapper's "creating
// VSTi list" and the sound it dumps on saving) goes to standard error, and
// with --quiet nowhere.
TEST(ProgramMessages, WhatAddOnsPrintGoesToStandardErrorAndNowhereWhenQuiet)
{
    TestFolder folder;
    mkdir((folder / "VSTi").c_str(), 0755);
    mkdir((folder / "cache").c_str(), 0755);
    ASSERT_EQ(symlink(TRELK_TEST_VST_DIR "/ti_synth.so", (folder / "VSTi/ti_synth.so").c_str()), 0);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    setenv("TRELK_TONE_SAYS_VSTI", "1", 1);
    const std::string tone = folder.Write("tone.json", tone_song("A4"));
    const std::string wrapped = folder.Write("wrapped.json",
        R"({"format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [{"name": "lead", "kind": "VSTi Wrap",
              "settings": {"fields": {"plugin_name": {"string": "ti_synth.so"}}},
              "patterns": {"a": "A4"}}],
  "arrangement": [{"play": {"lead": "a"}}]})");
    const std::vector<std::string> wrapper = {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti",
        folder / "VSTi"};
    struct Case {
        std::vector<std::string> args;
        std::string out;        // all of standard output
        std::string addOnLine;  // what an add-on printed, on standard error
    };
    const Case kCases[] = {
        {{"render", tone, "-o", folder / "a.wav"}, "wrote " + folder / "a.wav" + ": 0:00.1, 44100"
            " Hz stereo, 16-bit WAV (", "tone: VSTi folder "},
        {{"add-ons"}, "add-ons in " TRELK_TONE_ADDON_DIR ":\n", "tone: VSTi folder "},
        {{"render", wrapped, "-o", folder / "b.wav"}, "wrote " + folder / "b.wav" + ": ",
            "__ creating VSTi list..\n"},
        {{"resave", wrapped, "-o", folder / "c.json"},
            "wrote " + folder / "c.json" + ": 1 track saved through its add-ons\n",
            "__ creating VSTi list..\n"},
    };
    for (const Case& c : kCases) {
        for (bool quiet : {false, true}) {
            std::vector<std::string> args = c.args;
            if ((args[0] == "render" && args[1] == wrapped) || args[0] == "resave")
                args.insert(args.begin(), wrapper.begin(), wrapper.end());
            if (quiet)
                args.insert(args.begin(), "-q");
            SCOPED_TRACE(joined(args));
            RunResult run = trelk(args);
            ASSERT_EQ(run.exitCode, kExitOK) << run.err;
            if (quiet && c.args[0] != "add-ons") {
                EXPECT_EQ(run.out, "");
            } else {
                EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
                EXPECT_EQ(run.out.find(c.addOnLine), std::string::npos) << run.out;
            }
            EXPECT_EQ(run.err.find(c.addOnLine) != std::string::npos, !quiet) << run.err;
        }
    }
    // The sound the wrapper dumps as it saves the track is among the
    // add-on's lines, not in trelk's output.
    RunResult resave = trelk({"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", folder / "VSTi",
        "resave", wrapped, "-o", folder / "d.json"});
    EXPECT_EQ(std::count(resave.out.begin(), resave.out.end(), '\n'), 1) << resave.out;
    EXPECT_GT(std::count(resave.err.begin(), resave.err.end(), '\n'), 1) << resave.err;
    unsetenv("TRELK_TONE_SAYS_VSTI");
    unsetenv("XDG_CACHE_HOME");
}

} // namespace
