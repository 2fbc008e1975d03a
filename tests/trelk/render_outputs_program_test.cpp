// What trelk render writes besides one file, seen from outside: each
// track's stem beside the mix, the loudness line and --normalize, and audio
// to and songs from pipes. The songs are played by the test add-on of kind
// "Tone" (a sine per note, exact silence between notes).
#include <ExitCodes.h>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Three tracks, each playing in a bar of its own (16 steps, 2 s a bar at
// 120 BPM), at different gains and pans, and a last bar where none plays.
// Their names need making safe for file names.
std::string three_track_song()
{
    return R"({"format": "trelk-song", "version": 1, "tempo": 120, "steps-per-beat": 4,
  "tracks": [
    {"name": "Bass", "kind": "Tone",
     "patterns": {"a": "A2 - - - - - - - - - - - - - - -", "r": "."}},
    {"name": "lead/one", "kind": "Tone", "gain": 0.7, "pan": -0.5,
     "patterns": {"a": "E5 - - - - - - - C5 - - - - - - -", "r": "."}},
    {"name": "..pad\u0007", "kind": "Tone", "gain": 0.4, "pan": 0.8,
     "patterns": {"a": "C4 - - - - - - - - - - - - - - -", "r": "."}}],
  "arrangement": [{"play": {"Bass": "a"}}, {"play": {"lead/one": "a"}},
                  {"play": {"..pad\u0007": "a"}}, {"play": {"Bass": "r"}, "repeat": 16}]
})";
}

const char* const kStemNames[] = {"01 Bass.wav", "02 lead_one.wav", "03 pad_.wav"};

// The frames of one bar of the song above.
constexpr int64_t kBarFrames = 88200;


// The integrated loudness and the true peak of a file, measured here with
// libebur128 itself.
struct Measured {
    double integrated = 0;
    double truePeak = 0;
};

Measured measure(const Audio& audio)
{
    Measured m;
    ebur128_state* state = ebur128_init(2, static_cast<unsigned long>(audio.sampleRate),
        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> frames;
    for (size_t i = 0; i < audio.left.size(); i++) {
        frames.push_back(audio.left[i]);
        frames.push_back(audio.right[i]);
    }
    ebur128_add_frames_float(state, frames.data(), audio.left.size());
    ebur128_loudness_global(state, &m.integrated);
    double peak = 0, channel = 0;
    for (unsigned int c = 0; c < 2; c++) {
        ebur128_true_peak(state, c, &channel);
        peak = std::max(peak, channel);
    }
    m.truePeak = 20 * std::log10(peak);
    ebur128_destroy(&state);
    return m;
}

// Float WAV files hold a time stamp (in their PEAK chunk): renders are
// compared by their samples.
bool same_samples(const std::string& first, const std::string& second)
{
    const Audio a = read_audio(first), b = read_audio(second);
    return a.ok && b.ok && a.left == b.left && a.right == b.right;
}

float peak_of(const std::vector<float>& samples)
{
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

RunResult shell(const std::string& command)
{
    return run_program("/bin/bash", {"-c", "set -o pipefail; " + command});
}

std::string trelk_command()
{
    return std::string(TRELK_PROGRAM) + " --add-ons " + TRELK_TONE_ADDON_DIR;
}

TEST(ProgramStems, EachTrackAloneAddingUpToTheMixWhichStaysAsItWas)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", three_track_song());
    RunResult run = trelk({"render", song, "-o", folder / "plain.wav", "--bits", "float"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        const std::string stems = folder / (std::string("stems") + jobs);
        const std::string mix = folder / (std::string("mix") + jobs + ".wav");
        run = trelk({"render", song, "-o", mix, "--stems", stems, "--bits", "float", "--jobs",
            jobs});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_NE(run.out.find("and the stems in " + stems), std::string::npos) << run.out;
        EXPECT_TRUE(same_samples(mix, folder / "plain.wav")) << "the mix changed";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(stems))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, std::vector<std::string>(std::begin(kStemNames), std::end(kStemNames)));
    }
    for (const char* name : kStemNames)
        EXPECT_TRUE(same_samples(folder / ("stems1/" + std::string(name)),
            folder / ("stems3/" + std::string(name))))
            << name << " differs between one job and three";

    const Audio mix = read_audio(folder / "plain.wav");
    ASSERT_TRUE(mix.ok);
    std::vector<Audio> stems;
    for (const char* name : kStemNames) {
        stems.push_back(read_audio(folder / ("stems3/" + std::string(name))));
        ASSERT_TRUE(stems.back().ok) << name;
        ASSERT_EQ(stems.back().frames, mix.frames) << name;
    }
    double worst = 0;
    for (int64_t i = 0; i < mix.frames; i++) {
        double left = 0, right = 0;
        for (const Audio& stem : stems) {
            left += stem.left[i];
            right += stem.right[i];
        }
        worst = std::max({worst, std::fabs(left - mix.left[i]), std::fabs(right - mix.right[i])});
    }
    EXPECT_LE(worst, 1e-6);
    // Track t plays in bar t alone: its stem is exact silence elsewhere and
    // sounds there, on the sides its pan gives it.
    for (size_t t = 0; t < stems.size(); t++) {
        SCOPED_TRACE(kStemNames[t]);
        const int64_t from = static_cast<int64_t>(t) * kBarFrames, to = from + kBarFrames;
        int64_t strays = 0;
        double left = 0, right = 0;
        for (int64_t i = 0; i < mix.frames; i++) {
            if (i >= from && i < to) {
                left = std::max(left, std::fabs(static_cast<double>(stems[t].left[i])));
                right = std::max(right, std::fabs(static_cast<double>(stems[t].right[i])));
            } else {
                strays += stems[t].left[i] != 0.0f || stems[t].right[i] != 0.0f;
            }
        }
        EXPECT_EQ(strays, 0);
        EXPECT_GT(left, 0.02);
        EXPECT_GT(right, 0.02);
    }
    // The pans: lead/one (-0.5) quieter on the right, the pad (0.8) on the left.
    EXPECT_LT(peak_of(stems[1].right), 0.6 * peak_of(stems[1].left));
    EXPECT_LT(peak_of(stems[2].left), 0.3 * peak_of(stems[2].right));
}

TEST(ProgramStems, RangesMidiPartsAndStemsWithoutAMix)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", three_track_song());
    // Bar 2 alone: the stems are cut where the mix is.
    RunResult run = trelk({"render", song, "-o", folder / "bar2.wav", "--stems",
        folder / "bar2", "--from", "2", "--to", "3", "--bits", "float"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Audio bar = read_audio(folder / "bar2.wav");
    ASSERT_EQ(bar.frames, kBarFrames);
    EXPECT_EQ(read_audio(folder / ("bar2/" + std::string(kStemNames[1]))).frames, kBarFrames);
    EXPECT_EQ(read_audio(folder / ("bar2/" + std::string(kStemNames[0]))).Peak(), 0.0)
        << "Bass plays in bar 1";

    // A MIDI file's parts, without -o: FLAC stems of one track a channel.
    const std::string mid = folder.Write("tune.mid",
        midi::header(0, 1, 96)
            + midi::track(midi::at(0, {0x90, 60, 100}) + midi::at(96, {0x80, 60, 0})
                + midi::at(0, {0x91, 67, 100}) + midi::at(96, {0x81, 67, 0}) + midi::end()));
    run = trelk({"render", mid, "--part", "1=Tone", "--part", "2=Tone", "--stems",
        folder / "parts", "--format", "flac"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Audio first = read_audio(folder / "parts/01 channel 1.flac");
    const Audio second = read_audio(folder / "parts/02 channel 2.flac");
    ASSERT_TRUE(first.ok && second.ok) << run.err;
    // The tail that rings out ends the stems where it ends the mix.
    run = trelk({"render", mid, "--part", "1=Tone", "--part", "2=Tone", "-o",
        folder / "tune.flac"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Audio tune = read_audio(folder / "tune.flac");
    EXPECT_EQ(first.frames, tune.frames);
    EXPECT_EQ(second.frames, tune.frames);
    EXPECT_LT(tune.frames, 2 * 44100) << "it rang out well before 30 s";
    // Channel 1 plays the first beat, channel 2 the second.
    const int64_t half = first.frames / 2;
    EXPECT_GT(std::fabs(first.left[half / 2]) + std::fabs(first.left[half / 2 + 20]), 0.0);
    EXPECT_EQ(first.left[half + half / 2], 0.0f);
    EXPECT_EQ(second.left[half / 2], 0.0f);
    EXPECT_EQ(std::filesystem::exists(folder / "tune.wav"), false);

    // A folder that is a file is refused before anything is made.
    const std::string file = folder.Write("taken", "x");
    run = trelk({"render", song, "-o", folder / "never.wav", "--stems", file});
    EXPECT_EQ(run.exitCode, kExitOutput);
    EXPECT_NE(run.err.find("is not a folder"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "never.wav"));
}

// A file that cannot be written in full (here: past the process's file size
// limit) ends the render, and neither the mix nor any stem takes its name.
TEST(ProgramStems, AFailedWriteLeavesNoFileAtAll)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", three_track_song());
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("jobs ") + jobs);
        RunOptions options;
        options.fileSizeLimit = 200000;
        const RunResult run = trelk({"render", song, "-o", folder / "mix.wav", "--stems",
            folder / "stems", "--jobs", jobs}, options);
        EXPECT_EQ(run.exitCode, kExitOutput) << run.err;
        EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.json", "stems"}));
        EXPECT_TRUE(std::filesystem::is_empty(folder / "stems"));
    }
}

TEST(ProgramLoudness, TheSummaryLineAndNormalisingToATargetOrToTheCeiling)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", three_track_song());
    RunResult run = trelk({"render", song, "-o", folder / "plain.wav", "--bits", "float"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Measured plain = measure(read_audio(folder / "plain.wav"));
    char line[160];
    snprintf(line, sizeof(line), "loudness: %.1f LUFS integrated", plain.integrated);
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("dBTP true peak\n"), std::string::npos) << run.out;
    EXPECT_EQ(trelk({"render", song, "-o", folder / "q.wav", "-q"}).out, "");

    // The target sets the gain of a quiet song, mix and stems alike.
    run = trelk({"render", song, "-o", folder / "n14.wav", "--normalize", "-14", "--bits",
        "float", "--stems", folder / "n14"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("normalised to -14.0 LUFS: a gain of"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("loudness: -14.0 LUFS integrated"), std::string::npos) << run.out;
    const Audio normalised = read_audio(folder / "n14.wav");
    EXPECT_NEAR(measure(normalised).integrated, -14.0, 0.1);
    const Audio bass = read_audio(folder / ("n14/" + std::string(kStemNames[0])));
    const Audio plainMix = read_audio(folder / "plain.wav");
    const double gain = std::pow(10.0, (-14.0 - plain.integrated) / 20);
    EXPECT_NEAR(bass.Peak(), plainMix.Peak() * gain, 1e-4) << "the stem took the mix's gain";
    // The files of raw samples are gone.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".trelk-", 0), std::string::npos)
            << entry.path();

    // 0 LUFS is beyond what -1 dBTP allows: the ceiling sets the gain.
    run = trelk({"render", song, "-o", folder / "n0.flac", "--normalize", "0"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("normalised by the true-peak ceiling of -1.0 dBTP"), std::string::npos)
        << run.out;
    const Measured loud = measure(read_audio(folder / "n0.flac"));
    EXPECT_NEAR(loud.truePeak, -1.0, 0.1);
    EXPECT_LT(loud.integrated, -1.0);

    // Silence is written as it is, with a warning.
    const std::string rest = folder.Write("rest.json", tone_song(". . . .", R"(, "tail": 0.5)"));
    run = trelk({"render", rest, "-o", folder / "rest.wav", "--normalize", "-14"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.out.find("loudness: silent\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("nothing to normalise"), std::string::npos) << run.err;
    EXPECT_EQ(read_audio(folder / "rest.wav").Peak(), 0.0);
}

// Ctrl-C while a normalised render goes into its raw files removes them
// with the temporary files of the outputs, stems included.
TEST(ProgramLoudness, CtrlCWhileNormalisingLeavesNoFileBehind)
{
    TestFolder folder;
    // Two hours of steps: far longer than the test waits.
    const std::string song = folder.Write("long.json", long_tone_song(14400));
    RunOptions options;
    options.whileRunning = [&](pid_t pid) {
        // The song, the stem folder, and the mix's two temporary files.
        for (int i = 0; i < 1000 && folder.Entries().size() < 4; i++)
            usleep(10000);
        usleep(200000);
        kill(pid, SIGINT);
    };
    const RunResult run = trelk({"render", song, "-o", folder / "out.wav", "--stems",
        folder / "stems", "--normalize", "-14"}, options);
    EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"long.json", "stems"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "stems"));
}

TEST(ProgramLoudness, LevelsOutsideTheirRangeAreUsageErrors)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", tone_song("A4"));
    const std::vector<std::vector<std::string>> kCases = {
        {"--normalize", "nan"},
        {"--normalize", "1"},
        {"--normalize", "-71"},
        {"--normalize", "-14dB"},
        {"--true-peak-max", "-1"},
        {"--normalize", "-14", "--true-peak-max", "0.5"},
    };
    for (const auto& options : kCases) {
        std::vector<std::string> args = {"render", song, "-o", folder / "x.wav"};
        args.insert(args.end(), options.begin(), options.end());
        SCOPED_TRACE(options[0] + " " + options[1]);
        const RunResult run = trelk(args);
        EXPECT_EQ(run.exitCode, kExitUsage) << run.err;
        EXPECT_NE(run.err.find(options.size() == 2 && options[0] == "--true-peak-max"
                          ? "give --normalize"
                          : "from -70 to 0"),
            std::string::npos)
            << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "x.wav"));
}

TEST(ProgramPipes, StandardOutputHoldsTheSamplesOfTheFileRenderAndNothingElse)
{
    if (system("command -v sox >/dev/null && command -v flac >/dev/null") != 0)
        GTEST_SKIP() << "sox and flac are not installed (scripts/install-deps.sh)";
    TestFolder folder;
    const std::string song = folder.Write("song.json", three_track_song());
    const std::string t = trelk_command();
    for (const char* bits : {"16", "24"}) {
        SCOPED_TRACE(std::string("bits ") + bits);
        const std::string b = std::string(" --bits ") + bits;
        RunResult run = trelk({"render", song, "-o", folder / "file.wav", "--bits", bits});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        run = trelk({"render", song, "-o", folder / "file.flac", "--bits", bits});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        run = shell(t + " render " + song + b + " -o - | sox -t wav - " + folder / "sox.wav");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        run = shell(t + " render " + song + b + " --format flac -o - | flac -s -d -f -o "
            + folder / "flac.wav" + " -");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio file = read_audio(folder / "file.wav");
        const Audio flacFile = read_audio(folder / "file.flac");
        const Audio viaSox = read_audio(folder / "sox.wav");
        const Audio viaFlac = read_audio(folder / "flac.wav");
        ASSERT_TRUE(file.ok && viaSox.ok && viaFlac.ok);
        EXPECT_EQ(viaSox.left, file.left);
        EXPECT_EQ(viaSox.right, file.right);
        EXPECT_EQ(viaFlac.left, flacFile.left);
        EXPECT_EQ(viaFlac.right, flacFile.right);
    }

    // An add-on that prints while the audio goes out: its lines go to
    // standard error, the promised lines too, and standard output is the
    // stream's header and the file's samples, byte for byte.
    setenv("TRELK_TONE_SAYS_FORMAT", "1", 1);
    RunResult run = trelk({"render", song, "-o", "-", "--jobs", "2"});
    unsetenv("TRELK_TONE_SAYS_FORMAT");
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    EXPECT_NE(run.err.find("tone: a track made at 44100 Hz"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wrote standard output:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("loudness: "), std::string::npos) << run.err;
    const std::string file = bytes_of(folder / "file.wav");
    RunResult sixteen = trelk({"render", song, "-o", folder / "file.wav"});
    ASSERT_EQ(sixteen.exitCode, kExitOK);
    const Audio samples = read_audio(folder / "file.wav");
    const size_t dataBytes = static_cast<size_t>(samples.frames) * 4;
    ASSERT_EQ(run.out.size(), 44 + dataBytes);
    EXPECT_EQ(run.out.compare(0, 8, std::string("RIFF\xFF\xFF\xFF\xFF", 8)), 0);
    EXPECT_EQ(run.out.compare(36, 8, std::string("data\xFF\xFF\xFF\xFF", 8)), 0);
    const std::string fileBytes = bytes_of(folder / "file.wav");
    EXPECT_TRUE(run.out.substr(44) == fileBytes.substr(fileBytes.size() - dataBytes))
        << "the samples differ from the file's";

    // Normalising into a pipe goes through a temporary file first.
    run = shell(t + " render " + song + " --normalize -20 --bits float -o - > "
        + folder / "n.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("normalised to -20.0 LUFS"), std::string::npos) << run.err;
    run = shell("sox " + folder / "n.wav" + " " + folder / "n-read.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(measure(read_audio(folder / "n-read.wav")).integrated, -20.0, 0.1);
}

TEST(ProgramPipes, SongsAndMidiFilesFromStandardInput)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", three_track_song());
    const std::string t = trelk_command();
    RunResult run = trelk({"render", song, "-o", folder / "file.wav"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    run = shell(t + " render - -o " + folder / "stdin.wav" + " < " + song);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(bytes_of(folder / "stdin.wav") == bytes_of(folder / "file.wav"));

    // A MIDI file is told by its content; its rules hold as for a file.
    const std::string mid = folder.Write("tune.mid",
        midi::header(0, 1, 96)
            + midi::track(
                midi::at(0, {0x90, 60, 100}) + midi::at(96, {0x80, 60, 0}) + midi::end()));
    run = shell(t + " render - -o " + folder / "tune.wav" + " < " + mid);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find("standard input is a MIDI file"), std::string::npos) << run.err;
    run = shell(t + " render - --track Tone -o " + folder / "tune.wav" + " < " + mid);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = trelk({"render", mid, "--track", "Tone", "-o", folder / "tune-file.wav"});
    EXPECT_TRUE(bytes_of(folder / "tune.wav") == bytes_of(folder / "tune-file.wav"));

    // Errors name standard input.
    run = shell("echo '{' | " + t + " render - -o " + folder / "bad.wav");
    EXPECT_EQ(run.exitCode, kExitBadInput);
    EXPECT_EQ(run.err.rfind("trelk: standard input:", 0), 0u) << run.err;
}

TEST(ProgramPipes, AReaderThatStopsEndsTheRenderWithExitCodeSix)
{
    TestFolder folder;
    // 80 s of audio: far more than a pipe holds.
    const std::string song = folder.Write("long.json", long_tone_song(40));
    const RunResult run = shell(trelk_command() + " render " + song
        + " -o - | head -c 1000 > /dev/null; echo \"${PIPESTATUS[0]}\"");
    EXPECT_EQ(run.out, std::to_string(kExitOutput) + "\n") << run.err;
    EXPECT_NE(run.err.find("the program reading the audio has stopped reading"),
        std::string::npos)
        << run.err;
}

} // namespace
