// A MIDI file's parts through the program: a chord through a VST
// instrument sounds as three notes and through the Zp140 as its newest
// one (with the warning that counts the notes cut short), each part of a
// four-part file plays on its own track at its own pitches, the drums are
// left out unless named, --gain scales a part, and an instrument that is
// not there stops the run before any file is made, saying what to type.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "ScopedVariable.h"
#include "TestFolder.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace midi;

constexpr int kRate = 44100;

// The magnitude of samples[start, start + length) at frequency, by
// Goertzel's recurrence over a Hann window.
double magnitude_at(const std::vector<float>& samples, int64_t start, int64_t length,
    double frequency)
{
    const double w = 2 * M_PI * frequency / kRate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (int64_t i = 0; i < length; i++) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / (length - 1));
        const double s0 = samples[start + i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

double decibels(double a, double b)
{
    return 20 * std::log10(a / b);
}

double note_frequency(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// C4, E4 and G4 struck at once and held two seconds (480 ticks a beat at
// 120 BPM).
std::string chord_file()
{
    return header(0, 1, 480)
        + track(at(0, {0x90, 60, 100}) + at(0, {0x90, 64, 100}) + at(0, {0x90, 67, 100})
            + at(1920, {0x80, 60, 0}) + at(0, {0x80, 64, 0}) + at(0, {0x80, 67, 0}) + end(480));
}

// Four parts over two seconds (and a quarter second after them, where the
// last offs reach the tracks): a melody on channel 1 (A3, then C4 from the
// second beat, one note at a time), chords on channel 2 (C4 E4 G4 twice),
// a bass on channel 3 (A1 held) and drums on channel 10.
const int kMelody[] = {57, 60};
const int kBass = 33;
std::string four_parts()
{
    return header(0, 1, 480)
        + track(at(0, {0x90, kMelody[0], 100}) + at(0, {0x91, 60, 90}) + at(0, {0x91, 64, 90})
            + at(0, {0x91, 67, 90}) + at(0, {0x92, kBass, 110}) + at(0, {0x99, 36, 120})
            + at(960, {0x80, kMelody[0], 0}) + at(0, {0x81, 60, 0}) + at(0, {0x81, 64, 0})
            + at(0, {0x81, 67, 0}) + at(0, {0x89, 36, 0}) + at(0, {0x90, kMelody[1], 100})
            + at(0, {0x91, 60, 90}) + at(0, {0x91, 64, 90}) + at(0, {0x91, 67, 90})
            + at(0, {0x99, 38, 120}) + at(960, {0x80, kMelody[1], 0}) + at(0, {0x81, 60, 0})
            + at(0, {0x81, 64, 0}) + at(0, {0x81, 67, 0}) + at(0, {0x82, kBass, 0})
            + at(0, {0x89, 38, 0}) + end(480));
}

class MidiParts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fFolder.BecomeHome());
        // Inherited by the program: the test instrument writes the calls
        // and the MIDI events it receives there.
        setenv("TI_CALL_LOG", (fFolder / "calls.log").c_str(), 1);
    }

    void TearDown() override { unsetenv("TI_CALL_LOG"); }

    RunResult Trelk(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR, "--vsti", fFolder / "vsti"});
        return run_program(TRELK_PROGRAM, args);
    }

    // Renders the MIDI file to 32-bit float with the options and reads it
    // back; *err (when given) receives what the program said.
    Audio Render(const std::string& midiFile, std::vector<std::string> options,
        const std::string& name, std::string* err = nullptr)
    {
        // --tail 0: every render the file's own length, so that the parts'
        // renders line up (the test instrument would ring out for 30 s).
        std::vector<std::string> args = {"render", midiFile, "-b", "float", "--tail", "0", "-o",
            fFolder / (name + ".wav")};
        args.insert(args.end(), options.begin(), options.end());
        RunResult run = Trelk(args);
        EXPECT_EQ(run.exitCode, kExitOK) << run.err;
        if (err != nullptr)
            *err = run.err;
        return read_audio(fFolder / (name + ".wav"));
    }

    // A plug-in in the test's own folder of instruments, by its path;
    // false when it is not there.
    bool Offer(const std::string& path)
    {
        const std::string name = path.substr(path.rfind('/') + 1);
        return access(path.c_str(), R_OK) == 0
            && symlink(path.c_str(), (fFolder / ("vsti/" + name)).c_str()) == 0;
    }

    // The test instrument's log lines that start with prefix, the rest of
    // each, but the all notes off the wrapper sends when it loads or
    // silences it.
    std::vector<std::string> Logged(const std::string& prefix)
    {
        std::vector<std::string> lines;
        std::ifstream in(fFolder / "calls.log");
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, prefix.size(), prefix) == 0 && line != "ti_synth midi 176 123 0")
                lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

    TestFolder fFolder;
};

// Each of the chord's three pitches sounds, at levels within 3 dB of each
// other, through a real polyphonic instrument.
TEST_F(MidiParts, AChordThroughAVstInstrumentSoundsAsThreeNotes)
{
    const std::string file = fFolder.Write("chord.mid", chord_file());
    // With a data folder amsynth starts from the first preset of its bank,
    // which stacks a fifth over every note: the C's fifth is the chord's G,
    // and the two cancel or add by their phases. Where it can make no data
    // folder (this one lies under a file) it starts from its plain initial
    // sound, a tone for each note.
    setenv("XDG_DATA_HOME", (fFolder.Write("no-data", "") + "/data").c_str(), 1);
    const NoLeakCheck noLeakCheck;
    struct Instrument {
        const char* path;
    };
    const Instrument kInstruments[] = {
        {"/usr/lib/vst/amsynth_vst.so"},
        {"/usr/lib/vst/zynaddsubfx-vst.so"},
        {"/usr/lib/vst/ZynAddSubFX.so"},
    };
    int played = 0;
    for (const Instrument& instrument : kInstruments) {
        if (!Offer(instrument.path))
            continue;
        const std::string path = instrument.path;
        const std::string name = path.substr(path.rfind('/') + 1);
        SCOPED_TRACE(name);
        played++;
        const Audio audio
            = Render(file, {"--track", "VSTi Wrap", "--instrument", name}, "chord-" + name);
        ASSERT_TRUE(audio.ok);
        // The second after the attack, while all three are held.
        double levels[3];
        const int kNotes[] = {60, 64, 67};
        for (int i = 0; i < 3; i++)
            levels[i] = magnitude_at(audio.left, kRate / 2, kRate, note_frequency(kNotes[i]));
        const double quietest = std::min({levels[0], levels[1], levels[2]});
        const double loudest = std::max({levels[0], levels[1], levels[2]});
        EXPECT_GT(quietest, 0) << "a pitch of the chord is missing";
        EXPECT_LT(decibels(loudest, quietest), 3.0)
            << "C " << levels[0] << ", E " << levels[1] << ", G " << levels[2];
        // A pitch outside the chord stays well below it: the three are
        // notes, not noise.
        EXPECT_LT(magnitude_at(audio.left, kRate / 2, kRate, note_frequency(62)), quietest / 4);
    }
    if (played == 0)
        GTEST_SKIP() << "neither amsynth (amsynth_vst.so) nor ZynAddSubFX (zynaddsubfx-vst) is"
                        " installed in /usr/lib/vst";
}

// The Zp140 plays one note at a time: the chord is its newest note (the
// synth sounds two octaves below a note's name), and the warning counts
// the two notes that started over another.
TEST_F(MidiParts, AChordThroughTheZp140IsItsNewestNoteWithAWarning)
{
    const std::string file = fFolder.Write("chord.mid", chord_file());
    std::string err;
    const Audio audio = Render(file, {"--track", "Zp140"}, "chord", &err);
    ASSERT_TRUE(audio.ok);
    EXPECT_NEAR(fundamental(audio.left, kRate / 2, kRate / 2), note_frequency(67) / 4, 2.0);
    EXPECT_NE(err.find("warning: Zp140: 2 of 3 notes start while another sounds; the Zp140 plays"
                       " one at a time, so they were cut short"),
        std::string::npos)
        << err;

    // Through a part the warning names the channel; once only.
    Render(file, {"--part", "1=Zp140"}, "part", &err);
    const std::string warning = "warning: channel 1: 2 of 3 notes start while another sounds";
    const size_t at = err.find(warning);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << err;
}

// Each part on a track of its own: rendered alone (the others none), the
// melody and the bass sound at their pitches and the chords' instrument
// gets its channel's notes, every one, and nothing else; together they
// are the sum of the parts alone. The drums are left out, with a line.
TEST_F(MidiParts, EachPartPlaysOnItsOwnTrackAndTheDrumsAreLeftOut)
{
    ASSERT_TRUE(Offer(std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so"));
    const std::string file = fFolder.Write("four.mid", four_parts());
    const std::string chords = "2=VSTi Wrap:ti_synth.so";

    std::string err;
    const Audio all
        = Render(file, {"--part", "1=Zp140", "--part", chords, "--part", "3=Zp140"}, "all", &err);
    ASSERT_TRUE(all.ok);
    EXPECT_NE(err.find("warning: channel 10 (drums) has notes that no track plays"),
        std::string::npos)
        << err;
    // The instrument plays every note of the chords, on the first channel,
    // as they come: three on, three off, twice.
    std::vector<std::string> expected;
    for (int twice = 0; twice < 2; twice++) {
        for (const char* status : {"144", "128"}) {
            for (int note : {60, 64, 67})
                expected.push_back(std::string(status) + " " + std::to_string(note) + " "
                    + (status[0] == '1' && status[1] == '4' ? "90" : "0"));
        }
    }
    std::vector<std::string> notes = Logged("ti_synth midi ");
    // The offs carry the velocity the wrapper gives them; the notes and
    // their order are what counts.
    ASSERT_EQ(notes.size(), expected.size()) << err;
    for (size_t i = 0; i < notes.size(); i++)
        EXPECT_EQ(notes[i].substr(0, 7), expected[i].substr(0, 7)) << i;

    const Audio melody = Render(file,
        {"--part", "1=Zp140", "--part", "2=none", "--part", "3=none"}, "melody");
    const Audio bass = Render(file,
        {"--part", "1=none", "--part", "2=none", "--part", "3=Zp140"}, "bass");
    unlink((fFolder / "calls.log").c_str());
    const Audio chordsAlone = Render(file,
        {"--part", "1=none", "--part", chords, "--part", "3=none"}, "chords");
    ASSERT_TRUE(melody.ok && bass.ok && chordsAlone.ok);
    EXPECT_EQ(Logged("ti_synth midi ").size(), expected.size());
    // One second each of A3 and C4, two octaves down; the bass A1 as low.
    EXPECT_NEAR(fundamental(melody.left, kRate / 4, kRate / 2), note_frequency(kMelody[0]) / 4,
        1.5);
    EXPECT_NEAR(fundamental(melody.left, kRate + kRate / 4, kRate / 2),
        note_frequency(kMelody[1]) / 4, 1.5);
    EXPECT_NEAR(fundamental(bass.left, kRate / 4, kRate, 10), note_frequency(kBass) / 4, 0.5);

    ASSERT_EQ(all.frames, melody.frames);
    double worst = 0;
    for (int64_t i = 0; i < all.frames; i++) {
        const double sum = double(melody.left[i]) + bass.left[i] + chordsAlone.left[i];
        worst = std::max(worst, std::fabs(sum - all.left[i]));
    }
    EXPECT_LT(worst, 1e-5) << "the parts together are not the sum of the parts";

    // Named, the drums play: a track more than without them.
    const Audio drums = Render(file,
        {"--part", "1=none", "--part", "2=none", "--part", "3=none", "--part", "10=Zp140"},
        "drums", &err);
    ASSERT_TRUE(drums.ok);
    EXPECT_GT(drums.Peak(), 0.01f);
    EXPECT_EQ(err.find("no track plays"), std::string::npos) << err;
}

// --gain scales a part's track alone, as a song track's gain does; the
// channels no part names follow --track, each on its own track, and
// take --gain too.
TEST_F(MidiParts, GainScalesItsPartAlone)
{
    const std::string file = fFolder.Write("four.mid", four_parts());
    const Audio plain = Render(file, {"--part", "1=Zp140", "--part", "3=Zp140"}, "plain");
    const Audio softer = Render(file,
        {"--part", "1=Zp140", "--part", "3=Zp140", "--gain", "3=0.25"}, "softer");
    const Audio melody = Render(file, {"--part", "1=Zp140"}, "melody");
    ASSERT_TRUE(plain.ok && softer.ok && melody.ok);
    double worst = 0;
    for (int64_t i = 0; i < plain.frames; i++) {
        // plain = melody + bass, softer = melody + bass / 4.
        const double bass = double(plain.left[i]) - melody.left[i];
        worst = std::max(worst, std::fabs(melody.left[i] + 0.25 * bass - softer.left[i]));
    }
    EXPECT_GT(rms(plain.left, 0, plain.frames), rms(melody.left, 0, melody.frames));
    EXPECT_LT(worst, 1e-5);

    // The bass from --track, not named: the same track as its part.
    std::string err;
    const Audio followed = Render(file,
        {"--track", "Zp140", "--part", "1=none", "--part", "2=none", "--gain", "3=0.25"},
        "followed", &err);
    const Audio bassPart = Render(file, {"--part", "3=Zp140", "--gain", "3=0.25"}, "bass");
    ASSERT_TRUE(followed.ok && bassPart.ok);
    EXPECT_TRUE(followed.left == bassPart.left);
    EXPECT_NE(err.find("channel 10 (drums)"), std::string::npos) << err;
}

// The sound of the tracks of --track and of a part's: a settings file
// reaches the track by either way alike, a preset by name is what the
// synth starts with by default (acid), and each differs from the bare
// Init. A settings file that is not there cannot be read.
TEST_F(MidiParts, SoundsReachTheirTracks)
{
    const std::string file = fFolder.Write("chord.mid", chord_file());
    const std::string settings
        = fFolder.Write("open.json", R"({"fields": {"ZP_cutoff": {"float": 0.9}}})");
    const Audio byOption = Render(file, {"--track", "Zp140", "--settings", settings}, "option");
    const Audio byPart = Render(file, {"--part", "1=Zp140," + settings}, "part");
    const Audio byDefault = Render(file, {"--track", "Zp140"}, "default");
    const Audio acid = Render(file, {"--part", "1=Zp140,acid"}, "acid");
    const Audio init = Render(file, {"--track", "Zp140", "--preset", "Init"}, "init");
    ASSERT_TRUE(byOption.ok && byPart.ok && byDefault.ok && acid.ok && init.ok);
    EXPECT_TRUE(byOption.left == byPart.left);
    EXPECT_TRUE(byDefault.left == acid.left);
    EXPECT_FALSE(byOption.left == byDefault.left);
    EXPECT_FALSE(init.left == byDefault.left);
    EXPECT_FALSE(init.left == byOption.left);

    RunResult run = Trelk({"render", file, "--track", "Zp140", "--settings",
        fFolder / "missing.json", "-o", fFolder / "x.wav"});
    EXPECT_EQ(run.exitCode, kExitUnreadable) << run.err;
    EXPECT_NE(run.err.find("missing.json"), std::string::npos) << run.err;
}

// What the command line gets wrong about parts is a usage error, with
// nothing written.
TEST_F(MidiParts, PartsThatCannotBePlayedAreUsageErrors)
{
    const std::string file = fFolder.Write("four.mid", four_parts());
    const std::string out = fFolder / "x.wav";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case kCases[] = {
        {{"--part", "1=Zp140", "--channel", "1"}, "--part names its channels itself"},
        {{"--part", "1=Zp140", "--gain", "1=11"}, "the gain is a number from 0 to 10"},
        {{"--part", "1=Zp140", "--gain", "x"}, "give CH=GAIN"},
        {{"--track", "Zp140", "--gain", "1=2"}, "--gain sets the gain of a part"},
        {{"--part", "1=Zp140", "--part", "1=none"}, "is given a part twice"},
        {{"--part", "2=VSTi Wrap"}, "needs the file name of its instrument"},
        {{"--part", "1=Zp140:ti_synth.so"}, "an instrument is for \"VSTi Wrap\" parts"},
        {{"--part", "1=Zp140,nonesuch"}, "nonesuch"},
        {{"--track", "Zp140", "--preset", "nonesuch"}, "its presets are"},
        {{"--track", "VSTi Wrap", "--instrument", "ti_synth.so", "--preset", "acid"},
            "have no presets"},
        {{"--track", "Zp140", "--program", "3"}, "--program chooses a program"},
        {{"--part", "1=Zp140", "--preset", "acid"}, "give a part its sound"},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args = {"render", file, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = Trelk(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << "a file was written";
    }
}

// An instrument that is not in the wrapper's catalogue, or is an effect,
// ends the run with exit code 5 before anything is made, and says what to
// type where a listed instrument is close.
TEST_F(MidiParts, AnInstrumentThatIsNotThereStopsTheRunWithWhatToType)
{
    ASSERT_TRUE(Offer(std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so"));
    ASSERT_TRUE(Offer(std::string(TRELK_TEST_VST_DIR) + "/ti_effect.so"));
    const std::string file = fFolder.Write("four.mid", four_parts());
    const std::string fullPath = fFolder / "vsti/ti_synth.so";
    // The catalogue is cached, and the instrument's log written, once the
    // probe has seen the folder: what a run writes is what comes after.
    unsetenv("TI_CALL_LOG");
    ASSERT_EQ(Trelk({"instruments"}).exitCode, kExitOK);
    struct Case {
        std::string instrument;
        std::string message;
    };
    const Case kCases[] = {
        {"TI_Synth.so", "finds no instrument TI_Synth.so: did you mean ti_synth.so?"},
        {"ti_synth", "finds no instrument ti_synth: did you mean ti_synth.so?"},
        {fullPath, "give the file name in the VSTi folder, not a path: did you mean ti_synth.so?"},
        {"ti_effect.so", "ti_effect.so is an effect, not an instrument"},
        {"nothing-like-it.so", "finds no instrument nothing-like-it.so (the closest it has:"
                               " ti_synth.so)"},
    };
    const std::vector<std::string> before = fFolder.Entries();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.instrument);
        for (bool part : {false, true}) {
            std::vector<std::string> args = {"render", file, "-o", fFolder / "x.wav"};
            if (part) {
                args.insert(args.end(),
                    {"--part", "1=Zp140", "--part", "2=VSTi Wrap:" + c.instrument});
            } else {
                args.insert(args.end(), {"--track", "VSTi Wrap", "--instrument", c.instrument});
            }
            RunResult run = Trelk(args);
            EXPECT_EQ(run.exitCode, kExitAddOn) << run.err;
            EXPECT_NE(run.err.find(part ? "channel 2: " : "--instrument " + c.instrument + ": "),
                std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(fFolder.Entries(), before) << "a file was written";
        }
    }
}

// A part's program number reaches the instrument before its first note,
// as the program change the wrapper turns into effSetProgram (the test
// instrument has four programs).
TEST_F(MidiParts, APartsProgramIsChosenBeforeItsFirstNote)
{
    ASSERT_TRUE(Offer(std::string(TRELK_TEST_VST_DIR) + "/ti_synth.so"));
    const std::string file = fFolder.Write("four.mid", four_parts());
    auto programs_before_first_note = [this]() {
        int programs = 0;
        std::ifstream in(fFolder / "calls.log");
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 18, "ti_synth midi 144 ") == 0)
                break;
            programs += line == "ti_synth dispatch 2"; // effSetProgram
        }
        return programs;
    };
    // The probe's calls to the instrument are logged too: it runs first.
    unsetenv("TI_CALL_LOG");
    ASSERT_EQ(Trelk({"instruments"}).exitCode, kExitOK);
    setenv("TI_CALL_LOG", (fFolder / "calls.log").c_str(), 1);
    Render(file, {"--part", "2=VSTi Wrap:ti_synth.so"}, "plain");
    const int without = programs_before_first_note();
    unlink((fFolder / "calls.log").c_str());
    Render(file, {"--part", "2=VSTi Wrap:ti_synth.so,3"}, "program");
    EXPECT_EQ(programs_before_first_note(), without + 1);
    unlink((fFolder / "calls.log").c_str());
    Render(file, {"--track", "VSTi Wrap", "--instrument", "ti_synth.so", "--program", "3",
                     "--part", "1=none", "--part", "3=none"},
        "option");
    EXPECT_EQ(programs_before_first_note(), without + 1);
}

// A program change in the file, or --program, selects one of amsynth's
// own programs: the sound changes, and the file's change and the option
// give the same sound.
TEST_F(MidiParts, AProgramChangeSelectsAmsynthsProgram)
{
    if (!Offer("/usr/lib/vst/amsynth_vst.so"))
        GTEST_SKIP() << "amsynth (amsynth_vst.so) is not installed";
    const NoLeakCheck noLeakCheck;
    // A at 110 Hz for one beat, after a program change to 5 or none.
    const std::string plain = fFolder.Write("plain.mid",
        header(0, 1, 480) + track(at(0, {0x90, 57, 100}) + at(480, {0x80, 57, 0}) + end(480)));
    const std::string changed = fFolder.Write("changed.mid",
        header(0, 1, 480)
            + track(at(0, {0xC0, 5}) + at(0, {0x90, 57, 100}) + at(480, {0x80, 57, 0}) + end(480)));
    const std::vector<std::string> amsynth = {"--track", "VSTi Wrap", "--instrument",
        "amsynth_vst.so"};
    std::vector<std::string> five = amsynth;
    five.insert(five.end(), {"--program", "5"});
    const Audio first = Render(plain, amsynth, "first");
    const Audio fromFile = Render(changed, amsynth, "file");
    const Audio fromOption = Render(plain, five, "option");
    ASSERT_TRUE(first.ok && fromFile.ok && fromOption.ok);
    EXPECT_GT(first.Peak(), 0.01f);
    EXPECT_GT(fromFile.Peak(), 0.01f);
    EXPECT_FALSE(first.left == fromFile.left);
    EXPECT_TRUE(fromFile.left == fromOption.left);
}

} // namespace
