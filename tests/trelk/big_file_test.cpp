// A render whose WAV file outgrows the 4 GiB a RIFF header counts, for
// real: three and a half hours of float samples, 4.4 GB on disk. Labelled
// "bench", so that the usual test run skips it; run it by hand with
//   ctest --test-dir build -L bench
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "TestFolder.h"
#include "TrelkProgram.h"

#include <sndfile.h>
#include <sys/stat.h>

namespace {

TEST(BigFile, AWavFileOver4GiBIsRf64WithItsWholeLength)
{
    TestFolder folder;
    // Tempo 20 at one step per beat: 3 s a step, 4200 steps.
    std::string steps = "A4";
    for (int i = 1; i < 4200; i++)
        steps += " .";
    std::string song =
        folder.Write("long.json",
                     R"({"format": "trelk-song", "version": 1, "tempo": 20, "steps-per-beat": 1,
            "tracks": [{"name": "t", "kind": "Tone", "patterns": {"a": ")" +
                         steps + R"("}}],
            "arrangement": [{"play": {"t": "a"}}]})");
    const std::string out = folder / "long.wav";
    RunResult run = trelk({"render", song, "-b", "float", "-o", out});
    ASSERT_EQ(run.exitCode, kExitOK) << run.err;
    const int64_t frames = 4200LL * 3 * 44100;
    EXPECT_NE(run.out.find("wrote " + out + ": 210:00.0, 44100 Hz stereo, float RF64"),
              std::string::npos)
        << run.out;

    SF_INFO info = {};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, frames);
    // The last frames read back: the sizes reach the end of the file.
    ASSERT_EQ(sf_seek(file, frames - 1000, SEEK_SET), frames - 1000);
    std::vector<float> tail(2000);
    EXPECT_EQ(sf_readf_float(file, tail.data(), 1000), 1000);
    sf_close(file);
    struct stat st = {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_GE(st.st_size, frames * 8);
}

} // namespace
