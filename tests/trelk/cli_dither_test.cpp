// The dither of 16 and 24-bit renders, seen from outside: the same render
// always writes the same file, the noise has the level that triangular
// dither of one step gives, and silence stays silent. The songs are played
// by the test add-on of kind "Tone" (a sine per note) at a low gain, so that
// the sine is a few dozen steps of a 16-bit file high.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "TestFolder.h"
#include "TrelkProgram.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A note, a rest of exact silence, a note and the tail, at about -60 dBFS.
std::string quiet_song()
{
    return tone_song("A4 - - - . . C5 - - -", R"(, "tail": 0.2)", R"(, "gain": 0.004)");
}

// What a dithered file holds against the float render of the same song,
// in steps of the file's least significant bit.
struct Difference {
    double rms = 0, mean = 0, peak = 0;
    int64_t compared = 0;
    int64_t silentNotZero = 0; // exact zeros of the float render that are not 0
};

Difference difference(const Audio& rounded, const Audio& exact, double steps)
{
    Difference d;
    double sum = 0, squares = 0;
    for (size_t i = 0; i < exact.left.size(); i++) {
        const float pairs[2][2] = {{rounded.left[i], exact.left[i]},
            {rounded.right[i], exact.right[i]}};
        for (const auto& pair : pairs) {
            if (pair[1] == 0.0f) {
                d.silentNotZero += pair[0] != 0.0f;
                continue;
            }
            const double error = (static_cast<double>(pair[0]) - pair[1]) * steps;
            sum += error;
            squares += error * error;
            d.peak = std::max(d.peak, std::fabs(error));
            d.compared++;
        }
    }
    d.mean = sum / d.compared;
    d.rms = std::sqrt(squares / d.compared);
    return d;
}

TEST(ProgramDither, TheNoiseIsOneStepOfTriangularDitherAndSilenceStaysSilent)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", quiet_song());
    const std::string exact = folder / "float.wav";
    RunResult run = trelk({"render", song, "-o", exact, "--bits", "float", "--dither", "tpdf"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Audio reference = read_audio(exact);
    ASSERT_TRUE(reference.ok);
    ASSERT_GT(reference.Peak(), 20.0 / 32768) << "the sine is some steps high";
    ASSERT_LT(reference.Peak(), 0.01);

    struct Case {
        const char* name;
        std::vector<std::string> options;
        double steps; // of full scale
    };
    const Case kCases[] = {
        {"default.wav", {}, 32768},
        {"tpdf.flac", {"--dither", "tpdf"}, 32768},
        {"24.wav", {"--bits", "24"}, 8388608},
        {"24.flac", {"--bits", "24", "--dither", "tpdf"}, 8388608},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", song, "-o", folder / c.name};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run = trelk(args);
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        const Audio dithered = read_audio(folder / c.name);
        ASSERT_TRUE(dithered.ok);
        ASSERT_EQ(dithered.frames, reference.frames);
        const Difference d = difference(dithered, reference, c.steps);
        ASSERT_GT(d.compared, 80000);
        // Triangular noise of variance 1/6 and the rounding's 1/12 after it
        // make 1/4: an RMS of half a step, centred, never beyond 1.5 steps.
        EXPECT_NEAR(d.rms, 0.5, 0.02);
        EXPECT_NEAR(d.mean, 0.0, 0.02);
        EXPECT_LE(d.peak, 1.5 + 1e-6);
        EXPECT_GT(d.peak, 1.0) << "noise beyond what rounding alone leaves";
        EXPECT_EQ(d.silentNotZero, 0) << "the rest and the end of the tail are exact silence";
    }

    // Rounded as they are, the samples differ from the float render by less
    // than a step: no noise is added.
    run = trelk({"render", song, "-o", folder / "none.wav", "--dither", "none"});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const Difference plain = difference(read_audio(folder / "none.wav"), reference, 32768);
    EXPECT_LE(plain.peak, 1.0 + 1e-6);
    EXPECT_EQ(plain.silentNotZero, 0);
}

// The noise comes from fixed seeds and runs through the samples in order,
// so a render gives the same bytes every time, on one thread or several.
TEST(ProgramDither, TheSameRenderWritesTheSameFile)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", quiet_song());
    for (const char* bits : {"16", "24"}) {
        SCOPED_TRACE(bits);
        std::vector<std::string> files;
        for (const char* jobs : {"1", "1", "4"}) {
            files.push_back(folder / (std::string("r") + std::to_string(files.size()) + ".wav"));
            RunResult run = trelk({"render", song, "-o", files.back(), "--bits", bits, "-j", jobs});
            ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        }
        const std::string first = bytes_of(files[0]);
        ASSERT_GT(first.size(), 100000u);
        EXPECT_EQ(bytes_of(files[1]), first);
        EXPECT_EQ(bytes_of(files[2]), first);

        RunResult run = trelk({"render", song, "-o", folder / "plain.wav", "--bits", bits,
            "--dither", "none"});
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        EXPECT_NE(bytes_of(folder / "plain.wav"), first) << "the default is dithered";
    }
}

TEST(ProgramDither, OnlyNoneAndTpdfAreDithers)
{
    TestFolder folder;
    const std::string song = folder.Write("song.json", quiet_song());
    RunResult run = trelk({"render", song, "-o", folder / "x.wav", "--dither", "rect"});
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find("--dither"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "x.wav"));
}

} // namespace
