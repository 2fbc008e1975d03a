// The trelk program run from outside, as a user runs it: exit codes, the
// audio files it writes (read back with libsndfile), its messages, and that
// a failed run leaves no file behind. The songs are played by the test
// add-on of kind "Tone" (a sine per note).
#include <ExitCodes.h>
#include <MessageJson.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Equal temperament with A4, note 69, at 440 Hz: twelve notes up doubles the frequency. Note 57
// gives 220 Hz, 60 about 261.63, 64 about 329.63 and 72 about 523.25.
double midi_frequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// Frames per step at 44100 Hz: half a second per beat is 22050 frames, over 4 steps. The half
// frame matters: multiply first and round the product, as the tests do, or the error grows with
// each step. Step 2 falls on 11025, step 5 on 27562.5, rounded to 27563.
const double kStep = 5512.5; // 120 BPM, 4 steps per beat

TEST(Program, RendersASongWithNotesOnTheirStepsAndAtTheirPitches)
{
    TestFolder folder;
    // Eight steps: A4 for one, C5 at half level held over the next by "-", E4 for one, and rests
    // between and after them. The tail adds a quarter of a second.
    std::string song = folder.Write("song.json", tone_song("A4 . C5:0.5 - . E4 . .", R"(, "tail": 0.25)"));
    std::string wav = folder / "out.wav";
    RunResult run = trelk({"render", song, "-o", wav});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_EQ(run.err, ""); // no progress line when standard error is not a terminal
    EXPECT_NE(run.out.find("wrote " + wav), std::string::npos) << run.out;

    Audio audio = read_audio(wav);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // 44100 frames of steps and 11025 of tail: 55125 in all.
    EXPECT_EQ(audio.frames, std::llround(8 * kStep) + 11025);
    EXPECT_TRUE(audio.AllFinite());
    EXPECT_GT(audio.Peak(), 0.3f);

    struct Expected {
        int step, steps, note;
        double level;
    };
    // Each row is a note's first step, its length in steps, its MIDI number and its peak level. A
    // plain note peaks at 0.5, so "C5:0.5" peaks at 0.25, and its "-" makes it 2 steps long.
    const Expected kNotes[] = {{0, 1, 69, 0.5}, {2, 2, 72, 0.25}, {5, 1, 64, 0.5}};
    int64_t from = 0;
    // The notes are taken in time order, because each search for an onset starts where the note
    // before ended. For the C5, start is 11025 and end is 22050.
    for (const Expected& n : kNotes) {
        SCOPED_TRACE("note at step " + std::to_string(n.step));
        int64_t start = std::llround(n.step * kStep);
        int64_t end = std::llround((n.step + n.steps) * kStep);
        // Silence before the note, and the sine's first sample after 0 on
        // the note's first frame (a sine starts at 0, so look one frame on).
        EXPECT_EQ(onset(audio.left, from, 1e-3f), start + 1);
        // The window ends 4196 frames into the note, inside even a one-step note of about 5512
        // frames, so no silence or other pitch gets into it. The tolerance of 0.2% is far below a
        // semitone, which is about 6%.
        EXPECT_NEAR(fundamental(audio.left, start + 100, 4096), midi_frequency(n.note),
            midi_frequency(n.note) * 0.002);
        // A sine's RMS is its peak divided by the square root of 2, so the product is the peak
        // level. The window is the whole note, so a gap or a late start within it would lower the
        // result.
        EXPECT_NEAR(rms(audio.left, start, end - start) * std::sqrt(2.0), n.level, 0.01);
        // Cut on its last frame: nothing from the end of its length.
        EXPECT_LT(rms(audio.left, end, 500), 1e-4);
        // The next search begins at this note's end, so any sound in the rest between them would
        // be found as a too early onset.
        from = end;
    }
}

TEST(Program, WritesEveryAudioFormat)
{
    TestFolder folder;
    std::string song = folder.Write("song.json", tone_song("A4 -"));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int format;
    };
    // Between them the rows cover the long and short spelling of the option, the 16-bit default,
    // an ending in capitals, and a name whose ending tells nothing, so that --format has to. Float
    // samples in a WAV file are expected under the extensible header, SF_FORMAT_WAVEX.
    const Case kCases[] = {
        {"a.wav", {"--bits", "24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"b.wav", {"-b", "float"}, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
        {"c.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"d.flac", {"--bits", "24"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"e.audio", {"--format", "flac"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"f.WAV", {"-q"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", song, "-o", folder / c.name};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult run = trelk(args);
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        Audio audio = read_audio(folder / c.name);
        ASSERT_TRUE(audio.ok);
        EXPECT_EQ(audio.format, c.format);
        // One note held for two steps, with no tail: 11025 frames in every format.
        EXPECT_EQ(audio.frames, std::llround(2 * kStep));
        // The right channel is measured here; the test above measures the left one.
        EXPECT_NEAR(fundamental(audio.right, 1000, 4096), 440.0, 1.0);
    }
    // The quiet option is also taken before the command's name; the "f.WAV" row gives it after.
    // Here the line that tells what was written must be gone too.
    RunResult quiet = trelk({"-q", "render", song, "-o", folder / "g.wav"});
    EXPECT_EQ(quiet.out, "");
}

// Every field type in a track's settings goes to the add-on and comes back
// from it unchanged; the resaved song renders the same samples.
TEST(Program, ResaveLosesNothing)
{
    TestFolder folder;
    // The integers sit at or near the ends of their types' ranges, so a detour through a narrower
    // type or a double would show: a double cannot hold 18446744073709551615 exactly. JSON has no
    // infinity or NaN, so these are strings, and "bits:" keeps a NaN's exact bits. Single values,
    // lists, nested messages and an empty message each have their own form.
    const std::string settings = R"(, "settings": {"what": "Tone", "fields": {
        "tone_level": {"float": 0.3},
        "name": {"string": ["first", "\u00e9t\u00e9", {"base64": "Y2Fm6Q=="}]},
        "i8": {"int8": -128}, "u8": {"uint8": 255}, "i16": {"int16": -25536},
        "u16": {"uint16": 65535}, "i32": {"int32": -2147483648}, "u32": {"uint32": 4294967295},
        "i64": {"int64": -9223372036854775808}, "u64": {"uint64": 18446744073709551615},
        "on": {"bool": [true, false]},
        "f": {"float": [0.1, -0.0, 1e-45, 3.4028235e+38, "inf", "bits:0x7fc00001"]},
        "d": {"double": [0.1, "-inf", 5e-324]},
        "blob": {"raw": "AAECA/8="},
        "chunks": {"raw": ["AAE=", "AAECA/8="], "fixed-size": false},
        "frame": {"data": "AAAAAAAAAAAAADRDAABmQw==", "code": "RECT"},
        "preset": {"message": [{"what": "Prog", "fields": {"index": {"int32": 7},
                                  "nested": {"message": {"fields": {"deep": {"string": "yes"}}}}}},
                               {}]}}})";
    std::string song = folder.Write("song.json", tone_song("A4 C5~ E5 .", "", settings));
    std::string resaved = folder / "resaved.json";
    RunResult run = trelk({"resave", song, "-o", resaved});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("wrote " + resaved), std::string::npos) << run.out;

    // ordered_json keeps the keys in the order of the file and compares them in that order, so a
    // resave that shuffled the fields would fail as well.
    ordered_json original = ordered_json::parse(slurp(song));
    ordered_json again = ordered_json::parse(slurp(resaved));
    // The hand-written forms come back in their canonical spelling; read
    // both through the same reader to compare what they mean.
    EXPECT_EQ(again["tracks"][0]["settings"]["fields"]["f"]["float"].dump(),
        R"([0.1,-0.0,1e-45,3.4028235e+38,"inf","bits:0x7fc00001"])");
    // With f and d taken from the original, the comparison below still covers the other fields,
    // the rest of the song and the order of the keys.
    again["tracks"][0]["settings"]["fields"]["f"] = original["tracks"][0]["settings"]["fields"]["f"];
    again["tracks"][0]["settings"]["fields"]["d"] = original["tracks"][0]["settings"]["fields"]["d"];
    EXPECT_EQ(again, original);

    // A second resave changes nothing at all.
    std::string twice = folder / "twice.json";
    // The text itself is compared, not the parsed JSON: what resave writes must come out the same,
    // byte for byte, when it is resaved again.
    ASSERT_EQ(trelk({"resave", resaved, "-o", twice}).exitCode, kExitOK);
    EXPECT_EQ(slurp(twice), slurp(resaved));

    // Float output keeps small differences that rounding to 16 bits could hide.
    ASSERT_EQ(trelk({"render", song, "-o", folder / "a.wav", "-b", "float"}).exitCode, kExitOK);
    ASSERT_EQ(trelk({"render", resaved, "-o", folder / "b.wav", "-b", "float"}).exitCode, kExitOK);
    Audio a = read_audio(folder / "a.wav");
    Audio b = read_audio(folder / "b.wav");
    ASSERT_TRUE(a.ok && b.ok);
    // Exact equality, with no tolerance: both renders must give the same samples and the same
    // number of them.
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_NEAR(a.Peak(), 0.3, 0.01); // the add-on took its level from the settings
}

TEST(Program, PlaysAMidiFileThroughOneTrack)
{
    using namespace midi;
    // The events fall at these ticks: A3 on at 0, E4 on at 960, A3 off at 1440, E4 off and C4 on
    // together at 2400, C4 off at 3360. In quarters that is 0, 2, 3, 5, 5 and 7.
    TestFolder folder;
    // 480 ticks per quarter at 100 BPM: 1323 frames per 48 ticks. A3, then
    // E4 over it (the newest wins), then A3's late off (dropped), then C4.
    std::string file = header(1, 2, 480) + track(tempo(0, 600000) + end())
        + track(at(0, {0x90, 57, 127}) + at(960, {0x90, 64, 64}) + at(480, {0x80, 57, 0})
            + at(960, {0x80, 64, 0}) + at(0, {0x90, 60, 127}) + at(960, {0x80, 60, 0}) + end());
    std::string mid = folder.Write("tune.mid", file);
    // --tail 0: the file's own length, without the 100 ms of quiet a tail
    // that rings out ends with.
    RunResult run = trelk(
        {"render", mid, "--track", "Tone", "--tail", "0", "-o", folder / "tune.wav"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    Audio audio = read_audio(folder / "tune.wav");
    ASSERT_TRUE(audio.ok);
    // The tempo event gives 600000 microseconds per quarter, so a quarter is 26460 frames.
    const double quarter = 0.6 * 44100; // frames per 480 ticks
    // The last event is at tick 3360, which is 7 quarters or 185220 frames.
    EXPECT_EQ(audio.frames, std::llround(7 * quarter));
    EXPECT_NEAR(fundamental(audio.left, 1000, 8192), midi_frequency(57), 0.5);
    // E4 starts at quarter 2 while A3 is still held. Starting 1000 frames later keeps the window
    // clear of the change from one note to the other.
    EXPECT_NEAR(fundamental(audio.left, std::llround(2 * quarter) + 1000, 8192),
        midi_frequency(64), 0.5);
    // E4 goes on through A3's off, up to its own.
    EXPECT_NEAR(fundamental(audio.left, std::llround(3.2 * quarter), 8192), midi_frequency(64),
        0.5);
    // C4 starts on the very tick that ends E4. If the two events were taken in the wrong order,
    // the off could silence the new note.
    EXPECT_NEAR(fundamental(audio.left, std::llround(5 * quarter) + 1000, 8192),
        midi_frequency(60), 0.5);
    // Velocity 127 gives the full level of 0.5. The level follows velocity in proportion, so E4's
    // 64 gives about 0.252 in the check below.
    EXPECT_NEAR(rms(audio.left, 2000, 8000) * std::sqrt(2.0), 0.5, 0.01);
    EXPECT_NEAR(rms(audio.left, std::llround(2 * quarter) + 2000, 8000) * std::sqrt(2.0),
        0.5 * 64 / 127, 0.01);

    // Status byte 0x90 has channel bits 0, which is channel 1 on the command line, so the notes
    // pass the filter. Twelve semitones up turn note 57 into 69, 440 Hz.
    RunResult transposed = trelk({"render", mid, "--track", "Tone", "--transpose", "12",
        "--channel", "1", "-o", folder / "up.wav"});
    ASSERT_EQ(transposed.exitCode, kExitOK) << transposed.err;
    Audio up = read_audio(folder / "up.wav");
    EXPECT_NEAR(fundamental(up.left, 1000, 8192), midi_frequency(69), 0.5);
}

// Bad input of every kind: its own message and exit code, and no file.
TEST(Program, BadInputFailsCleanlyAndWritesNothing)
{
    TestFolder folder;
    const std::string good = tone_song("A4 . C5 .");
    folder.Write("good.json", good);
    folder.Write("syntax.json", "{\n  \"format\": \"trelk-song\",\n  \"version\": 1\n  \"tempo\": 120\n}");
    folder.Write("kind.json", tone_song("A4").replace(good.find("\"Tone\"") - 0, 6, "\"Tonee\""));
    // Valid JSON with a value of the wrong type, so the message has to come from the song reader
    // and not from the JSON parser.
    folder.Write("type.json", tone_song("A4", R"(, "steps-per-beat": "four")"));
    folder.Write("cut.json", good.substr(0, good.size() / 2));
    // Steps are counted from 1 and rests count too, so "Q5" is step 3.
    folder.Write("step.json", tone_song("A4 . Q5 ."));
    // A MIDI header chunk takes 14 bytes, so the track chunk starts at byte 14, the place the
    // message names. It claims 20 bytes, but only an unfinished note event follows.
    folder.Write("cut.mid", midi::header(0, 1, 96) + "MTrk" + midi::be(20, 4) + midi::at(0, {0x90, 60}));
    folder.Write("format2.mid", midi::header(2, 1, 96) + midi::track(midi::end()));
    folder.Write("garbage.mid", "not a midi file at all");
    // A folder with the name of an audio file, for the case whose output path cannot be replaced
    // by a file.
    mkdir((folder / "folder.wav").c_str(), 0755);
    const std::string out = folder / "out.wav";

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Some rows have two faults and fix which one is reported. "cut.mid" without --track is a
    // usage error, though the file is damaged too. "format2.mid" with the unknown kind "Zp141" is
    // bad input, so the file is read before the kind is looked up. Messages are matched as parts
    // of the error text, so a row needs only the words that matter.
    const Case kCases[] = {
        {{"render", folder / "missing.json", "-o", out}, kExitUnreadable,
            folder / "missing.json: cannot be read: No such file or directory"},
        {{"render", folder.Path(), "-o", out}, kExitUnreadable, "is a folder"},
        {{"render", folder / "syntax.json", "-o", out}, kExitBadInput,
            folder / "syntax.json:4:9: syntax error while parsing object - unexpected string"
                     " literal; expected '}'"},
        {{"render", folder / "kind.json", "-o", out}, kExitAddOn,
            folder / "kind.json:2:39: track \"sine\" is of kind \"Tonee\", which no add-on"
                     " provides (found: Tone)"},
        {{"render", folder / "type.json", "-o", out}, kExitBadInput,
            folder / "type.json:1:72: \"steps-per-beat\" is a whole number"},
        {{"render", folder / "cut.json", "-o", out}, kExitBadInput,
            folder / "cut.json:2:43: syntax error while parsing value - invalid string: missing"
                     " closing quote"},
        {{"render", folder / "step.json", "-o", out}, kExitBadInput,
            folder / "step.json:3:39: step 3 \"Q5\": not a step"},
        {{"render", folder / "cut.mid", "--track", "Tone", "-o", out}, kExitBadInput,
            folder / "cut.mid: at byte 14: truncated: the chunk says it holds 20 bytes"},
        {{"render", folder / "format2.mid", "--track", "Tone", "-o", out}, kExitBadInput,
            "format 2 (independent sequences) is not supported"},
        {{"render", folder / "garbage.mid", "--track", "Tone", "-o", out}, kExitBadInput,
            "not a Standard MIDI File"},
        {{"render", folder / "cut.mid", "-o", out}, kExitUsage, "--track"},
        {{"render", folder / "format2.mid", "--track", "Zp141", "-o", out}, kExitBadInput,
            "format 2"},
        {{"render", folder / "good.json", "--track", "Tone", "-o", out}, kExitUsage,
            "--track is for MIDI files"},
        {{"render", folder / "good.json", "-o", folder / "missing/out.wav"}, kExitOutput,
            "its folder " + folder / "missing" + " does not exist"},
        {{"render", folder / "good.json", "-o", folder / "folder.wav"}, kExitOutput,
            "folder.wav: is a folder"},
        {{"render", folder / "good.json", "-o", folder / "out.mp3"}, kExitUsage,
            "cannot tell the format"},
        {{"render", folder / "good.json", "-o", folder / "out.flac", "-b", "float"}, kExitUsage,
            "FLAC holds 16 or 24-bit samples"},
        {{"render", folder / "good.json", "-o", out, "--bits", "8"}, kExitUsage, "--bits"},
        {{"render", folder / "good.json"}, kExitUsage, "--output is required"},
        {{"render", folder / "good.json", "-o", out, "--frobnicate"}, kExitUsage, "frobnicate"},
        {{"resave", folder / "kind.json", "-o", folder / "out.json"}, kExitAddOn, "Tonee"},
        {{"resave", folder / "cut.json", "-o", folder / "out.json"}, kExitBadInput, "cut.json:2:43:"},
        {{"resave", folder / "good.json", "-o", folder / "missing/out.json"}, kExitOutput,
            "does not exist"},
        {{"--add-ons", folder / "none", "add-ons"}, kExitAddOn, "cannot read the add-on folder"},
    };
    // Taken after all the inputs and the folder are made and before the first run. Each run is
    // compared with this same list, so one stray output or temporary file fails its own case and
    // those after it.
    const std::vector<std::string> before = folder.Entries();
    for (const Case& c : kCases) {
        std::string line;
        // The arguments are joined so that a failure shows the command that caused it.
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        RunResult run = trelk(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err << run.out;
        EXPECT_EQ(folder.Entries(), before) << "a file was left behind";
    }
}

// What the user already has survives a failed run.
TEST(Program, AFailedRunKeepsTheOldOutput)
{
    // The good run at the end writes to the same path and replaces the old file. This shows that
    // the path could be written all along, so the failed run did spare the file.
    TestFolder folder;
    std::string out = folder.Write("out.wav", "precious");
    std::string bad = folder.Write("bad.json", tone_song("A4 X4"));
    EXPECT_EQ(trelk({"render", bad, "-o", out}).exitCode, kExitBadInput);
    EXPECT_EQ(slurp(out), "precious");
    std::string song = folder.Write("song.json", tone_song("A4"));
    ASSERT_EQ(trelk({"render", song, "-o", out}).exitCode, kExitOK);
    EXPECT_TRUE(read_audio(out).ok);
}

TEST(Program, ProgressLineOnlyOnATerminal)
{
    TestFolder folder;
    // 400 steps of half a second are 200 seconds of audio, which gives the render some progress to
    // report.
    std::string song = folder.Write("song.json", long_tone_song(400));
    RunOptions terminal;
    terminal.terminal = true;
    RunResult run = trelk({"render", song, "-o", folder / "a.wav"}, terminal);
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.err.find("x real time"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("left"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("%"), std::string::npos) << run.err;

    // Quiet wins over the terminal: standard error stays empty although a progress line could be
    // shown.
    RunResult quiet = trelk({"render", song, "-o", folder / "b.wav", "--quiet"}, terminal);
    ASSERT_EQ(quiet.exitCode, kExitOK) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// The "VSTi" folder given on the command line (or in the environment) is
// the one an add-on's factory is given as it is made.
TEST(Program, TheVstiFolderReachesTheAddOns)
{
    TestFolder folder;
    // The program inherits these variables from the test process. The first makes the test add-on
    // print the folder it was given, which is what the checks read.
    setenv("TRELK_TONE_SAYS_VSTI", "1", 1);
    setenv("TRELK_VSTI", "/from/the/environment", 1);
    // The option and TRELK_VSTI are both set in this run, and the option's folder must win. The
    // next run has only the variable.
    RunResult given = trelk({"--vsti", folder.Path(), "add-ons"});
    RunResult environment = trelk({"add-ons"});
    // Cleared before the checks, so that later tests in this process do not run the program with
    // them.
    unsetenv("TRELK_VSTI");
    unsetenv("TRELK_TONE_SAYS_VSTI");
    EXPECT_EQ(given.exitCode, kExitOK);
    EXPECT_NE(given.err.find("tone: VSTi folder " + folder.Path() + "\n"), std::string::npos)
        << given.err;
    EXPECT_NE(environment.err.find("tone: VSTi folder /from/the/environment\n"),
        std::string::npos) << environment.err;
}

TEST(Program, HelpVersionAndAddOns)
{
    RunResult help = trelk({"--help"});
    EXPECT_EQ(help.exitCode, kExitOK);
    EXPECT_NE(help.out.find("Exit codes:"), std::string::npos);
    // The text comes from the same function the help is checked against, so a new exit code needs
    // no change here.
    EXPECT_NE(help.out.find(trelk_exit_code_table()), std::string::npos);
    EXPECT_NE(help.out.find("render"), std::string::npos);
    RunResult renderHelp = trelk({"render", "--help"});
    EXPECT_EQ(renderHelp.exitCode, kExitOK);
    EXPECT_NE(renderHelp.out.find("--track"), std::string::npos);

    RunResult version = trelk({"--version"});
    EXPECT_EQ(version.exitCode, kExitOK);
    // The whole output is compared, so this line has to change along with the program's version.
    EXPECT_EQ(version.out, "trelk 0.1.0\n");

    RunResult addOns = trelk({"add-ons"});
    EXPECT_EQ(addOns.exitCode, kExitOK);
    // The spaces are part of the check: the name is padded to a column before the model number.
    EXPECT_NE(addOns.out.find("Tone         model 42"), std::string::npos) << addOns.out;
}

// An add-on that does not load says why, in the loader's words; a kind that
// two add-ons give is taken from the first, and the user is told.
TEST(Program, AddOnsThatFailOrClashAreExplained)
{
    TestFolder folder;
    mkdir((folder / "add-ons").c_str(), 0755);
    const std::string tone = std::string(TRELK_TONE_ADDON_DIR) + "/tone.so";
    // The same library under two names gives the clash. The one named a-tone.so is expected to
    // count as the first.
    std::filesystem::copy_file(tone, folder / "add-ons/a-tone.so");
    std::filesystem::copy_file(tone, folder / "add-ons/b-tone.so");
    // 200 bytes are more than an ELF header needs, so the loader gets as far as finding the header
    // invalid. A very short file would get another message.
    folder.Write("add-ons/broken.so", std::string(200, 'x'));
    const std::string addOns = folder / "add-ons";
    const std::string broken = addOns + "/broken.so";
    const std::string clash = "warning: " + addOns + "/b-tone.so also gives tracks of kind"
        " \"Tone\"; those of " + addOns + "/a-tone.so are used";

    RunResult listing = trelk({"--add-ons", addOns, "add-ons"});
    // Neither the broken add-on nor the clash is an error when listing. The skipped one is part of
    // the list on standard output, while the clash is a warning on standard error.
    EXPECT_EQ(listing.exitCode, kExitOK);
    EXPECT_NE(listing.out.find("(skipped " + broken + ": cannot be loaded: invalid ELF header)"),
        std::string::npos) << listing.out;
    EXPECT_NE(listing.err.find(clash), std::string::npos) << listing.err;

    // Rendering a kind nobody gives: the add-on that did not load may be
    // the one, so its reason comes with the error.
    std::string song = folder.Write("song.json", tone_song("A4"));
    // "Bass" has as many letters as "Tone", so the six characters, quotes included, are swapped
    // and nothing else in the song moves.
    std::string other = folder.Write("other.json", tone_song("A4").replace(
        tone_song("A4").find("\"Tone\""), 6, "\"Bass\""));
    RunResult missing = trelk({"--add-ons", addOns, "render", other, "-o", folder / "a.wav"});
    EXPECT_EQ(missing.exitCode, kExitAddOn);
    EXPECT_NE(missing.err.find("warning: the add-on " + broken
                  + " was not loaded: cannot be loaded: invalid ELF header"),
        std::string::npos) << missing.err;
    // Here the kind is found, so the broken add-on has no bearing on the result and is not
    // mentioned. The clash is, since it decides which add-on plays the song.
    RunResult played = trelk({"--add-ons", addOns, "render", song, "-o", folder / "b.wav"});
    EXPECT_EQ(played.exitCode, kExitOK) << played.err;
    EXPECT_NE(played.err.find(clash), std::string::npos) << played.err;
    EXPECT_EQ(played.err.find("broken.so"), std::string::npos) << played.err;
}

// The table of exit codes in docs/trelk.md is the one the program knows.
TEST(Program, TheDocumentedExitCodesAreTheProgramsOwn)
{
    const std::string docs = slurp(std::string(TRELK_SOURCE_DIR) + "/docs/trelk.md");
    std::string table = "| code | meaning |\n|---|---|\n";
    // Rows are built in the order of kTrelkExitCodes and searched for as one block with the
    // heading. A row that is missing, reordered or worded differently in the document fails the
    // test, so a change to the codes has to be made in both places.
    for (const TrelkExitCodeRow& row : kTrelkExitCodes)
        table += "| " + std::to_string(row.code) + " | " + row.meaning + " |\n";
    EXPECT_NE(docs.find(table), std::string::npos) << "expected in docs/trelk.md:\n" << table;
}

} // namespace
