// The trelk program with both real add-ons and real VST 2 instruments
// (Nekobi, Kars and amsynth of Debian's dpf-plugins-vst and amsynth
// packages; a test is skipped when its instrument is not installed):
// listing add-ons and instruments, songs and MIDI files played through
// instruments, resaving, and an instrument that cannot be found.
//
// Every test runs the program with a data, cache and home folder of its
// own, and a VSTi folder of links to the instruments it needs.
#include <ExitCodes.h>
#include <MessageJson.h>
#include <SongFile.h>
#include <Timeline.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"
#include "TestInstrumentAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kVstFolder = "/usr/lib/vst";

std::string
example(const std::string& name)
{
    return std::string(TRELK_SOURCE_DIR) + "/examples/" + name;
}

// MIDI note n at 440 Hz × 2^((n − 69) / 12).
double
midi_frequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// The entries of a trelk instruments listing, each from its index's last
// digit on ("   0  Name  path" gives "0  Name  path").
std::vector<std::string>
listed(const std::string& out)
{
    std::vector<std::string> lines;
    size_t start = out.find('\n');
    while (start != std::string::npos && start + 1 < out.size()) {
        size_t end = out.find('\n', start + 1);
        std::string line = out.substr(start + 1, end - start - 1);
        if (line.size() > 5)
            lines.push_back(line.substr(4));
        start = end;
    }
    return lines;
}

class VstProgram : public testing::Test {
protected:
    void SetUp() override
    {
        // amsynth keeps files of its own in the data folder.
        ASSERT_TRUE(fFolder.BecomeHome());
    }

    void TearDown() override { unsetenv("ASAN_OPTIONS"); }

    // Links the add-on file into the VSTi folder under the same name;
    // false when it is not installed.
    bool Offer(const std::string& path)
    {
        if (access(path.c_str(), R_OK) != 0)
            return false;
        std::string name = path.substr(path.rfind('/') + 1);
        return symlink(path.c_str(), (fFolder / ("vsti/" + name)).c_str()) == 0;
    }

    bool OfferInstalled(const char* fileName)
    {
        return Offer(std::string(kVstFolder) + "/" + fileName);
    }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti"});
        return run_program(TRELK_PROGRAM, args);
    }

    // Renders a song or MIDI file; the audio, or a failed test.
    Audio Render(const std::string& input, std::vector<std::string> extra = {})
    {
        std::string output = fFolder / ("out" + std::to_string(fRenders++) + ".wav");
        std::vector<std::string> args = {"render", input, "-o", output, "--bits", "float"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult run = Trelk(args);
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        return read_audio(output);
    }

    std::string Resave(const std::string& input, const std::string& name)
    {
        RunResult run = Trelk({"resave", input, "-o", fFolder / name});
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        return fFolder / name;
    }

    TestFolder fFolder;
    int fRenders = 0;
};

TEST_F(VstProgram, AddOnsListsBothKinds)
{
    RunResult run = Trelk({"add-ons"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("VSTi Wrap    model 10  " TRELK_BUILD_ADDON_DIR "/Hulm.so\n"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Zp140        model 1   " TRELK_BUILD_ADDON_DIR "/Zp140.so\n"),
        std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("skipped"), std::string::npos) << run.out;
}

TEST_F(VstProgram, InstrumentsListsTheCatalogueOfTheFolder)
{
    ASSERT_TRUE(Offer(test_instrument_path("ti_synth")));
    ASSERT_TRUE(Offer(test_instrument_path("ti_bad_magic")));
    ASSERT_EQ(mkdir((fFolder / "vsti/deeper").c_str(), 0755), 0);
    ASSERT_EQ(symlink(test_instrument_path("ti_noproduct").c_str(),
                  (fFolder / "vsti/deeper/ti_noproduct.so").c_str()),
        0);

    RunResult run = Trelk({"instruments"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const std::string folder = fFolder / "vsti";
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
        "VST instruments in " + folder + ":\n");
    // Index, name (padded to the longest), path; the order is the walk's.
    std::vector<std::string> lines = listed(run.out);
    EXPECT_EQ(lines.size(), 2u) << run.out;
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return a.substr(1) < b.substr(1);
    });
    if (lines.size() == 2) {
        EXPECT_EQ(lines[0].substr(1), "  Test Synth       " + folder + "/ti_synth.so");
        EXPECT_EQ(lines[1].substr(1), "  ti_noproduct.so  " + folder + "/deeper/ti_noproduct.so");
        EXPECT_NE(lines[0][0], lines[1][0]) << "indexes 0 and 1";
    }
    EXPECT_EQ(run.out.find("ti_bad_magic"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);

    // The answers were cached: an answer edited in the cache is believed
    // until --rescan asks the plug-ins again and puts theirs back.
    const std::string cacheFile = fFolder / "cache/trelk/vsti-catalogue.json";
    std::string cache = slurp(cacheFile);
    size_t name = cache.find("\"Test Synth\"");
    ASSERT_NE(name, std::string::npos) << cache;
    cache.replace(name, 12, "\"Cached One\"");
    fFolder.Write("cache/trelk/vsti-catalogue.json", cache);
    run = Trelk({"instruments"});
    EXPECT_NE(run.out.find("Cached One"), std::string::npos) << run.out;
    run = Trelk({"instruments", "--rescan"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("Test Synth"), std::string::npos) << run.out;
    run = Trelk({"instruments"});
    EXPECT_NE(run.out.find("Test Synth"), std::string::npos) << run.out;
}

TEST_F(VstProgram, InstrumentsFollowsTheHostsFolder)
{
    ASSERT_TRUE(Offer(test_instrument_path("ti_synth")));
    const std::string folder = fFolder / "vsti";

    // TRELK_VSTI names the folder when --vsti does not.
    setenv("TRELK_VSTI", folder.c_str(), 1);
    RunResult run = run_program(TRELK_PROGRAM, {"instruments"});
    unsetenv("TRELK_VSTI");
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find(folder + "/ti_synth.so"), std::string::npos) << run.out;

    // Else the data folder's VSTi folder, made with links to the VST
    // folders that exist.
    setenv("VST_PATH", folder.c_str(), 1);
    run = run_program(TRELK_PROGRAM, {"instruments"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    std::string made = fFolder / "data/trelk/VSTi";
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "VST instruments in " + made + ":\n");
    std::vector<std::string> lines = listed(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(lines[0].find("  Test Synth  " + made + "/"), 1u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 12), "/ti_synth.so") << lines[0];

    run = run_program(TRELK_PROGRAM, {"--vsti", fFolder / "missing", "instruments"});
    EXPECT_EQ(run.exitCode, kExitUnreadable);
    EXPECT_NE(run.err.find(fFolder / "missing"), std::string::npos) << run.err;
}

TEST_F(VstProgram, TheDuoExampleRendersAndResavesExactly)
{
    if (!OfferInstalled("Nekobi-vst.so"))
        GTEST_SKIP() << "Nekobi is not installed";
    Audio first = Render(example("vst-duo.json"));
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(first.AllFinite());
    EXPECT_GT(rms(first.left, 0, first.frames), 0.02);
    EXPECT_LT(first.Peak(), 1.0f);

    std::string resaved = Resave(example("vst-duo.json"), "duo.json");
    std::string again = Resave(resaved, "again.json");
    EXPECT_EQ(slurp(again), slurp(resaved));
    std::string text = slurp(resaved);
    for (const char* key : {"\"plugin_name\"", "\"instrument_preset\"", "\"window_settings\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    Audio second = Render(resaved);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.right, first.right);
}

// A song of one track of the given instrument, at 105 BPM: 6300 frames a
// step.
std::string
instrument_song(const std::string& fileName, const std::string& steps)
{
    return R"({"format": "trelk-song", "version": 1, "tempo": 105,
 "tracks": [{"name": "lead", "kind": "VSTi Wrap", "pan": -1,
   "settings": {"fields": {"plugin_name": {"string": ")" + fileName + R"("}}},
   "patterns": {"a": ")" + steps + R"("}},
  {"name": "bass", "kind": "Zp140", "pan": 1, "patterns": {"a": "C3 . . . C3 . . ."}}],
 "arrangement": [{"play": {"lead": "a", "bass": "a"}}]})";
}

const int64_t kStep = 6300;

// A song that names its instrument and nothing of its sound plays the
// instrument's own sound; resaved, it stores that sound and plays it again
// sample for sample: loading the stored values must not change what the
// instrument plays.
TEST_F(VstProgram, AResavedSongSoundsAsTheOriginal)
{
    // In the address-sanitizer build amsynth's leaks cannot be told from
    // trelk's once its add-on is unloaded (see below).
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    std::string missing;
    for (const char* fileName : {"Nekobi-vst.so", "Kars-vst.so", "amsynth_vst.so"}) {
        SCOPED_TRACE(fileName);
        if (!OfferInstalled(fileName)) {
            missing += std::string(missing.empty() ? "" : ", ") + fileName;
            continue;
        }
        const std::string name = fileName;
        fFolder.Write(name + ".json", instrument_song(fileName, "A3 - - - E4 - . . C4 . A4 - . . . ."));
        Audio original = Render(fFolder / (name + ".json"));
        ASSERT_TRUE(original.ok);
        EXPECT_GT(rms(original.left, 0, original.frames), 0.001) << "the instrument plays";
        Audio resaved = Render(Resave(fFolder / (name + ".json"), name + "-saved.json"));
        ASSERT_TRUE(resaved.ok);
        EXPECT_TRUE(resaved.left == original.left) << "the resaved song sounds otherwise";
        EXPECT_TRUE(resaved.right == original.right);
    }
    if (!missing.empty())
        GTEST_SKIP() << "not installed, so not tried: " << missing;
}

TEST_F(VstProgram, NekobiNotesSoundAtTheirPitchesFromTheirSteps)
{
    if (!OfferInstalled("Nekobi-vst.so"))
        GTEST_SKIP() << "Nekobi is not installed";
    // The lead is on the left alone, the synth on the right.
    fFolder.Write("lead.json", instrument_song("Nekobi-vst.so", ". . A3 - - . E4 - - . A4 - - ."));
    Audio audio = Render(fFolder / "lead.json");
    ASSERT_TRUE(audio.ok);
    // Silence until the note's step; the instrument's own attack takes a
    // few samples to leave zero.
    int64_t start = onset(audio.left, 0, 0.0f);
    EXPECT_GE(start, 2 * kStep);
    EXPECT_LE(start, 2 * kStep + 16);
    const struct {
        int step;
        int note;
    } notes[] = {{2, 57}, {6, 64}, {10, 69}};
    for (const auto& note : notes) {
        double hz = fundamental(audio.left, note.step * kStep + 2000, 2 * kStep, 50, 1000);
        EXPECT_NEAR(hz, midi_frequency(note.note), midi_frequency(note.note) * 0.01) << note.note;
    }
}

TEST_F(VstProgram, AMidiFileThroughKarsPlaysAtItsTimesAndPitches)
{
    if (!OfferInstalled("Kars-vst.so"))
        GTEST_SKIP() << "Kars is not installed";
    using namespace midi;
    // 96 ticks per quarter at 120 BPM: a quarter note is 22050 frames. A
    // rest first, then A3, E4 and A4.
    std::string file = header(0, 1, 96)
        + track(at(96, {0x90, 57, 100}) + at(96, {0x80, 57, 0}) + at(0, {0x90, 64, 100})
            + at(96, {0x80, 64, 0}) + at(0, {0x90, 69, 100}) + at(96, {0x80, 69, 0}) + end());
    fFolder.Write("tune.mid", file);
    // At the default rate, and at another one that the program renders at
    // and tells the instrument when it loads it: the quarter note lasts
    // half a second either way.
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        // --tail 0: the file's own length, without the release rung out.
        std::vector<std::string> options = {"--track", "VSTi Wrap", "--instrument", "Kars-vst.so",
            "--tail", "0"};
        if (rate != 44100)
            options.insert(options.end(), {"--rate", std::to_string(rate)});
        Audio audio = Render(fFolder / "tune.mid", options);
        ASSERT_TRUE(audio.ok);
        EXPECT_EQ(audio.sampleRate, rate);
        const int quarter = rate / 2;
        EXPECT_EQ(audio.frames, 4 * quarter);
        EXPECT_EQ(onset(audio.left, 0, 0.0f), quarter);
        // A plucked string's loop is a whole number of samples plus its
        // filter's delay, so each note's period is within two samples of
        // its pitch's (a semitone is six samples at A4); an instrument left
        // at 44100 Hz would be seven samples off at A4 at 48000 Hz.
        const int notes[] = {57, 64, 69};
        for (int n = 0; n < 3; n++) {
            double hz = fundamental(audio.left, (n + 1) * quarter + 1000, 12000, 50, 1000, rate);
            EXPECT_NEAR(rate / hz, rate / midi_frequency(notes[n]), 2.0) << notes[n];
        }
    }

    RunResult usage = Trelk({"render", fFolder / "tune.mid", "--track", "VSTi Wrap", "-o",
        fFolder / "x.wav"});
    EXPECT_EQ(usage.exitCode, kExitUsage);
    usage = Trelk({"render", example("minimal.json"), "--instrument", "Kars-vst.so", "-o",
        fFolder / "x.wav"});
    EXPECT_EQ(usage.exitCode, kExitUsage);
}

// The synth's own VST 2 plug-in through the wrapper plays a MIDI file
// sample for sample as a Zp140 track does: both hold a note until its
// note-off.
TEST_F(VstProgram, TheSynthsVstPlugInPlaysAMidiFileAsItsTrackDoes)
{
    ASSERT_TRUE(Offer(std::string(TRELK_BINARY_DIR) + "/vst/Zp140-vst.so"));
    using namespace midi;
    // 480 ticks per quarter at 120 BPM; notes of 8 to 14 ticks.
    std::string file = header(0, 1, 480)
        + track(tempo(0, 500000) + at(0, {0x90, 45, 100}) + at(10, {0x80, 45, 0})
            + at(230, {0x90, 57, 127}) + at(12, {0x80, 57, 0}) + at(228, {0x90, 52, 64})
            + at(8, {0x80, 52, 0}) + at(472, {0x90, 64, 100}) + at(14, {0x80, 64, 0}) + end());
    fFolder.Write("bass.mid", file);
    // Init, the plug-in's first program, is the sound it starts with.
    Audio track = Render(fFolder / "bass.mid", {"--track", "Zp140", "--preset", "Init"});
    Audio wrapped = Render(
        fFolder / "bass.mid", {"--track", "VSTi Wrap", "--instrument", "Zp140-vst.so"});
    ASSERT_TRUE(track.ok && wrapped.ok);
    ASSERT_GT(track.Peak(), 0.01f);
    EXPECT_EQ(wrapped.frames, track.frames);
    EXPECT_TRUE(wrapped.left == track.left);
    EXPECT_TRUE(wrapped.right == track.right);
}

// The sound of an amsynth track as a song keeps it: the settings that
// resave wrote, with one parameter of its text preset changed.
TEST_F(VstProgram, AnAmsynthSoundSavedInTheSongSurvivesAResave)
{
    if (!OfferInstalled("amsynth_vst.so"))
        GTEST_SKIP() << "amsynth is not installed";
    // In the address-sanitizer build: amsynth leaks, and once its add-on is
    // unloaded its leaks can no longer be told from trelk's, so this run
    // does not look for leaks. The other runs of trelk here still do.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    fFolder.Write("plain.json", instrument_song("amsynth_vst.so", "A3 - - - E4 - - ."));
    std::string plainPath = Resave(fFolder / "plain.json", "plain-saved.json");
    Audio plain = Render(plainPath);

    // The preset is amsynth's text chunk, kept as raw bytes.
    ordered_json song = ordered_json::parse(slurp(plainPath));
    ordered_json& preset = song["tracks"][0]["settings"]["fields"]["instrument_preset"];
    ASSERT_TRUE(preset.is_object()) << song.dump(1);
    ordered_json* chunk = nullptr;
    for (auto& field : preset["message"]["fields"].items()) {
        if (field.value().contains("raw"))
            chunk = &field.value()["raw"];
    }
    ASSERT_NE(chunk, nullptr) << preset.dump(1);
    std::string text;
    ASSERT_TRUE(base64_decode(chunk->get<std::string>(), &text));
    const std::string cutoff = "<parameter> filter_cutoff ";
    size_t at = text.find(cutoff);
    ASSERT_NE(at, std::string::npos) << text;
    at += cutoff.size();
    text.replace(at, text.find('\n', at) - at, "0.3");
    *chunk = base64_encode(text.data(), text.size());
    fFolder.Write("dark.json", song.dump(2));

    Audio dark = Render(fFolder / "dark.json");
    ASSERT_TRUE(dark.ok);
    EXPECT_NE(dark.left, plain.left) << "the changed sound is heard";
    std::string resaved = Resave(fFolder / "dark.json", "dark-saved.json");
    EXPECT_NE(slurp(resaved).find(*chunk), std::string::npos) << "the sound is saved again";
    Audio again = Render(resaved);
    EXPECT_EQ(again.left, dark.left);
    EXPECT_EQ(again.right, dark.right);
}

// Instruments of thousands of parameters, and one that claims a billion
// parameters and programs, render and resave in moments (their window and
// its sliders are made all the same), and save as many values as the
// wrapper takes of them.
TEST_F(VstProgram, InstrumentsOfManyParametersAndProgramsRenderAndResave)
{
    const struct {
        const char* name;
        int32 saved;    // parameter values in the resaved sound
    } cases[] = {
        {"ti_16000_params", 16000},
        // The most parameters the wrapper takes, as docs/trelk.md says.
        {"ti_huge_counts", 16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fileName = std::string(c.name) + ".so";
        ASSERT_TRUE(Offer(test_instrument_path(c.name)));
        fFolder.Write(fileName + ".json", instrument_song(fileName, "A3 - - - . . . ."));
        Audio audio = Render(fFolder / (fileName + ".json"));
        ASSERT_TRUE(audio.ok);
        EXPECT_GT(rms(audio.left, 0, audio.frames), 0.001) << "the instrument plays";

        std::string resaved = Resave(fFolder / (fileName + ".json"), fileName + "-saved.json");
        ordered_json song = ordered_json::parse(slurp(resaved));
        const ordered_json& floats = song["tracks"][0]["settings"]["fields"]["instrument_preset"]
                                         ["message"]["fields"]["floats"];
        ASSERT_TRUE(floats.contains("raw")) << floats.dump();
        std::string bytes;
        ASSERT_TRUE(base64_decode(floats["raw"].get<std::string>(), &bytes));
        EXPECT_EQ(bytes.size(), sizeof(float) * size_t(c.saved));
    }
}

// An add-on folder named relative to where trelk starts, by option or by
// environment, with nothing in the cache: the wrapper still finds its probe
// program and plays the instrument, as it does with a full path.
TEST_F(VstProgram, ARelativeAddOnFolderStillProbesAndPlays)
{
    ASSERT_TRUE(Offer(test_instrument_path("ti_synth")));
    fFolder.Write("lead.json", instrument_song("ti_synth.so", "A3 - - - . . . ."));
    // From the test's own folder, which is neither the build tree nor where
    // the tests start.
    const std::string relative
        = std::filesystem::relative(TRELK_BUILD_ADDON_DIR, fFolder.Path()).string();
    ASSERT_EQ(relative.find("../"), 0u) << relative;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(fFolder.Path());

    const struct {
        const char* how;
        bool option;
    } ways[] = {{"--add-ons", true}, {"TRELK_ADDONS", false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        const std::string cache = fFolder / (std::string("cache-") + way.how);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        std::vector<std::string> args = {"--vsti", fFolder / "vsti", "render", "lead.json", "-o",
            std::string("out") + way.how + ".wav", "--bits", "float"};
        if (way.option)
            args.insert(args.begin(), {"--add-ons", relative});
        else
            setenv("TRELK_ADDONS", relative.c_str(), 1);
        RunResult run = run_program(TRELK_PROGRAM, args);
        unsetenv("TRELK_ADDONS");
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
        Audio audio = read_audio(fFolder / (std::string("out") + way.how + ".wav"));
        ASSERT_TRUE(audio.ok);
        // The test instrument's first output is a constant 1/64 while it
        // plays; the lead is panned to the left alone.
        EXPECT_GT(rms(audio.left, 0, audio.frames), 0.001) << "the instrument plays";
    }
    std::filesystem::current_path(saved);
}

TEST_F(VstProgram, AMissingInstrumentIsReportedAndItsSettingsKept)
{
    const std::string settings = R"({"fields": {
      "plugin_name": {"string": "Missing-vst.so"},
      "instrument_preset": {"message": {"fields": {"floats": {"raw": "AACAPw=="}}}},
      "window_settings": {"message": {"fields": {"Xpos": {"float": 40}}}}}})";
    std::string song = instrument_song("Missing-vst.so", "A3 - . .");
    song.replace(song.find(R"({"fields": {"plugin_name": {"string": "Missing-vst.so"}}})"),
        std::string(R"({"fields": {"plugin_name": {"string": "Missing-vst.so"}}})").size(),
        settings);
    fFolder.Write("missing.json", song);

    std::string output = fFolder / "missing.wav";
    RunResult run = Trelk({"render", fFolder / "missing.json", "-o", output});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.err.find("warning: track \"lead\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\"Missing-vst.so\""), std::string::npos) << run.err;
    Audio audio = read_audio(output);
    ASSERT_TRUE(audio.ok);
    EXPECT_EQ(rms(audio.left, 0, audio.frames), 0.0) << "the lead is silent";
    EXPECT_GT(rms(audio.right, 0, audio.frames), 0.01) << "the bass plays";

    run = Trelk({"resave", fFolder / "missing.json", "-o", fFolder / "kept.json"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    ordered_json kept = ordered_json::parse(slurp(fFolder / "kept.json"));
    EXPECT_EQ(kept["tracks"][0]["settings"], ordered_json::parse(settings));
}

} // namespace
