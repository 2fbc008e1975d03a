// Output files: written beside their destination, renamed only when
// complete; and audio files that libsndfile reads back.
#include <AudioFile.h>
#include <Files.h>

#include <gtest/gtest.h>

#include "TestFolder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string content_of(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The format chunk of a WAV or RF64 file, as its bytes; empty when there is
// none.
std::string wav_format_chunk(const std::string& path)
{
    const std::string bytes = content_of(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "fmt ") == 0)
            return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return "";
}

uint16_t little16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at])
        | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// What readers take float samples to need: the extensible format chunk
// (tag 0xfffe, 22 more bytes), all 32 bits valid, front left and right, and
// the IEEE float sub-format.
void expect_extensible_float(const std::string& path)
{
    const std::string chunk = wav_format_chunk(path);
    ASSERT_EQ(chunk.size(), 40u);
    EXPECT_EQ(little16(chunk, 0), 0xfffe);
    EXPECT_EQ(little16(chunk, 14), 32);
    EXPECT_EQ(little16(chunk, 16), 22);
    EXPECT_EQ(little16(chunk, 18), 32);
    EXPECT_EQ(little16(chunk, 20), 3);
    const std::string kFloatGuid("\x03\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    EXPECT_EQ(chunk.substr(24), kFloatGuid);
}

TEST(OutputFile, ReplacesTheDestinationOnlyOnCommit)
{
    TestFolder folder;
    std::string path = folder.Path() + "/out.json";
    std::ofstream(path) << "what the user had";
    std::string why;
    {
        OutputFile file;
        ASSERT_TRUE(file.Open(path, &why)) << why;
        ASSERT_TRUE(file.Write("new", 3, &why));
        EXPECT_EQ(content_of(path), "what the user had");
        EXPECT_EQ(folder.Entries().size(), 2u);
        // Abandoned by its destructor.
    }
    EXPECT_EQ(content_of(path), "what the user had");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.json"});

    OutputFile file;
    ASSERT_TRUE(file.Open(path, &why)) << why;
    ASSERT_TRUE(file.Write("new", 3, &why));
    ASSERT_TRUE(file.Commit(&why)) << why;
    EXPECT_EQ(content_of(path), "new");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.json"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(OutputFile, PathsThatCannotBeWritten)
{
    TestFolder folder;
    struct Case {
        std::string path;
        const char* why;
    };
    const Case kCases[] = {
        {folder.Path(), "is a folder"},
        {folder.Path() + "/", "is not a file name"},
        {folder.Path() + "/missing/out.wav", "does not exist"},
        {"", "is not a file name"},
    };
    for (const Case& c : kCases) {
        OutputFile file;
        std::string why;
        EXPECT_FALSE(file.Open(c.path, &why)) << c.path;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
    }
    EXPECT_TRUE(folder.Entries().empty());
}

// A device or a pipe at the output's name is not a file to replace: renaming
// the finished file over /dev/null, as root may, would destroy the device.
TEST(OutputFile, LeavesWhatIsNotARegularFileAlone)
{
    TestFolder folder;
    std::string path = folder.Path() + "/pipe.wav";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    OutputFile file;
    std::string why;
    EXPECT_FALSE(file.Open(path, &why));
    EXPECT_EQ(why, "is not a regular file");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"pipe.wav"});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ReadFile, ReportsWhatCannotBeRead)
{
    TestFolder folder;
    std::string content, why;
    EXPECT_FALSE(read_file(folder.Path() + "/none", &content, &why));
    EXPECT_EQ(why, "cannot be read: No such file or directory");
    EXPECT_FALSE(read_file(folder.Path(), &content, &why));
    EXPECT_EQ(why, "is a folder, not a file");
    std::ofstream(folder.Path() + "/f") << "abc";
    EXPECT_TRUE(read_file(folder.Path() + "/f", &content, &why));
    EXPECT_EQ(content, "abc");
}

// Each format at another rate: the header carries the rate it was given.
TEST(AudioFile, EveryFormatReadsBack)
{
    struct Case {
        const char* name;
        AudioContainer container;
        AudioEncoding encoding;
        int32 rate;
        int format;
        double tolerance;
    };
    const Case kCases[] = {
        {"a.wav", AudioContainer::kWav, AudioEncoding::kPcm16, 44100,
            SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"b.wav", AudioContainer::kWav, AudioEncoding::kPcm24, 48000,
            SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.0 / 8388608},
        {"c.wav", AudioContainer::kWav, AudioEncoding::kFloat, 192000,
            SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0},
        {"d.flac", AudioContainer::kFlac, AudioEncoding::kPcm16, 22050,
            SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
        {"e.flac", AudioContainer::kFlac, AudioEncoding::kPcm24, 96000,
            SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
    };
    TestFolder folder;
    const int64 kFrames = 10000;
    std::vector<float> left(kFrames), right(kFrames);
    for (int64 i = 0; i < kFrames; i++) {
        left[i] = 0.5f * std::sin(i * 0.01f);
        right[i] = i == 5 ? 1.5f : -0.25f; // one sample beyond full scale
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.Path() + "/" + c.name;
        AudioFileWriter writer;
        std::string why;
        ASSERT_TRUE(writer.Open(path, c.container, c.encoding, c.rate, kFrames,
            AudioDither::kNone, &why)) << why;
        ASSERT_TRUE(writer.Write(left.data(), right.data(), 6000, &why)) << why;
        ASSERT_TRUE(writer.Write(left.data() + 6000, right.data() + 6000, kFrames - 6000, &why));
        ASSERT_TRUE(writer.Commit(&why)) << why;
        EXPECT_EQ(writer.ClippedSamples(), c.encoding == AudioEncoding::kFloat ? 0 : 1);

        SF_INFO info = {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.samplerate, c.rate);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, kFrames);
        EXPECT_EQ(info.format, c.format);
        if (c.encoding == AudioEncoding::kFloat) {
            expect_extensible_float(path);
        } else if (c.container == AudioContainer::kWav) {
            EXPECT_EQ(little16(wav_format_chunk(path), 0), 1) << "the short PCM chunk";
        }
        std::vector<float> back(2 * kFrames);
        EXPECT_EQ(sf_readf_float(file, back.data(), kFrames), kFrames);
        sf_close(file);
        for (int64 i = 0; i < kFrames; i++) {
            ASSERT_NEAR(back[2 * i], left[i], c.tolerance) << i;
            float expected = c.encoding == AudioEncoding::kFloat ? right[i]
                                                                 : std::min(right[i], 1.0f);
            ASSERT_NEAR(back[2 * i + 1], expected, c.tolerance) << i;
        }
    }
    AudioFileWriter writer;
    std::string why;
    EXPECT_FALSE(writer.Open(folder.Path() + "/f.flac", AudioContainer::kFlac,
        AudioEncoding::kFloat, 44100, kFrames, AudioDither::kTpdf, &why));
    EXPECT_EQ(folder.Entries().size(), std::size(kCases));
}

// Dithered integers are made by the writer: exact zeros (of either sign)
// and samples that are not numbers stay 0 while the samples around them get
// noise; full scale and beyond clip to the extreme steps instead of
// wrapping; the two channels' noise differs; and the file does not depend
// on how the samples were divided into calls.
TEST(AudioFile, DitheredSamplesKeepSilenceAndClipAtFullScale)
{
    TestFolder folder;
    const int64 kFrames = 20000;
    std::vector<float> left(kFrames), right(kFrames);
    for (int64 i = 0; i < kFrames; i++) {
        const bool silent = i % 1000 < 300;
        left[i] = right[i] = silent ? (i % 2 ? -0.0f : 0.0f) : 0.001f;
    }
    left[400] = std::nanf("");
    right[401] = INFINITY;
    left[500] = 1.0f;
    right[500] = -1.0f;
    left[501] = 3.0f;
    right[501] = -3.0f;
    for (AudioEncoding encoding : {AudioEncoding::kPcm16, AudioEncoding::kPcm24}) {
        const int bits = encoding == AudioEncoding::kPcm16 ? 16 : 24;
        SCOPED_TRACE(bits);
        const int32 top = (1 << (bits - 1)) - 1;
        std::string files[2];
        for (int calls : {1, 7}) {
            files[calls == 7] = folder.Path() + "/" + std::to_string(bits) + "-"
                + std::to_string(calls) + ".wav";
            AudioFileWriter writer;
            std::string why;
            ASSERT_TRUE(writer.Open(files[calls == 7], AudioContainer::kWav, encoding, 44100,
                kFrames, AudioDither::kTpdf, &why))
                << why;
            for (int64 done = 0; done < kFrames;) {
                const int64 frames = calls == 1 ? kFrames : std::min<int64>(kFrames - done, 2999);
                ASSERT_TRUE(writer.Write(left.data() + done, right.data() + done, frames, &why));
                done += frames;
            }
            ASSERT_TRUE(writer.Commit(&why)) << why;
            EXPECT_EQ(writer.InvalidSamples(), 2);
            EXPECT_EQ(writer.ClippedSamples(), 2);
        }
        EXPECT_EQ(content_of(files[0]), content_of(files[1]));

        SF_INFO info = {};
        SNDFILE* file = sf_open(files[0].c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<int> back(2 * kFrames);
        ASSERT_EQ(sf_readf_int(file, back.data(), kFrames), kFrames);
        sf_close(file);
        const int shift = 32 - bits;
        const double expected = 0.001 * (1 << (bits - 1));
        int64 differing = 0;
        for (int64 i = 0; i < kFrames; i++) {
            const int32 l = back[2 * i] >> shift, r = back[2 * i + 1] >> shift;
            if (i == 500 || i == 501) {
                EXPECT_EQ(l, top) << i;
                EXPECT_EQ(r, -top - 1) << i;
            } else if (i % 1000 < 300) {
                ASSERT_EQ(l, 0) << i;
                ASSERT_EQ(r, 0) << i;
            } else if (i != 400 && i != 401) {
                ASSERT_LE(std::fabs(l - expected), 1.5) << i;
                ASSERT_LE(std::fabs(r - expected), 1.5) << i;
                differing += l != r;
            }
        }
        EXPECT_EQ(back[2 * 400] >> shift, 0) << "not a number is written as silence";
        EXPECT_EQ(back[2 * 401 + 1] >> shift, 0) << "nor is infinity";
        EXPECT_GT(differing, kFrames / 4) << "each channel has noise of its own";
    }
}

// The WAV limit lowered to a few kilobytes stands in for the 4 GiB a RIFF
// header counts: a render expected to pass it is written as RF64, one that
// fits stays a plain WAV file, and one that grows past its expected length
// fails instead of wrapping its sizes.
TEST(AudioFile, WavFilesPastTheirLimitAreRf64)
{
    TestFolder folder;
    const int64 kLimit = 40000; // 10000 frames of 16-bit stereo
    std::vector<float> samples(25000, 0.25f);
    struct Case {
        const char* name;
        AudioEncoding encoding;
        int64 expected, written;
        bool ok;
        int format;
        const char* magic;
    };
    const Case kCases[] = {
        {"fits.wav", AudioEncoding::kPcm16, 10000, 10000, true, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
            "RIFF"},
        {"long.wav", AudioEncoding::kPcm16, 10001, 10001, true, SF_FORMAT_RF64 | SF_FORMAT_PCM_16,
            "RF64"},
        {"longer.wav", AudioEncoding::kPcm16, 25000, 25000, true,
            SF_FORMAT_RF64 | SF_FORMAT_PCM_16, "RF64"},
        {"grew.wav", AudioEncoding::kPcm16, 5000, 10001, false, 0, ""},
        // 5000 frames of float stereo are the 40000 bytes; the extensible
        // chunk of a float file changes nothing of the choice.
        {"float-fits.wav", AudioEncoding::kFloat, 5000, 5000, true,
            SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "RIFF"},
        {"float-long.wav", AudioEncoding::kFloat, 5001, 5001, true,
            SF_FORMAT_RF64 | SF_FORMAT_FLOAT, "RF64"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path() + "/" + c.name;
        AudioFileWriter writer;
        writer.SetWavDataLimit(kLimit);
        std::string why;
        // Dithered: its integers are written in pieces, each within the limit.
        ASSERT_TRUE(writer.Open(path, AudioContainer::kWav, c.encoding, 44100, c.expected,
            AudioDither::kTpdf, &why))
            << why;
        EXPECT_EQ(writer.IsRf64(), (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64);
        bool written = writer.Write(samples.data(), samples.data(), c.written, &why);
        EXPECT_EQ(written, c.ok) << why;
        if (!c.ok) {
            EXPECT_NE(why.find("a WAV file holds at most 40000 bytes"), std::string::npos) << why;
            writer.Abandon();
            continue;
        }
        ASSERT_TRUE(writer.Commit(&why)) << why;
        EXPECT_EQ(content_of(path).substr(0, 4), c.magic);
        SF_INFO info = {};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.frames, c.written);
        sf_close(file);
        if (c.encoding == AudioEncoding::kFloat)
            expect_extensible_float(path);
    }
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"fits.wav", "float-fits.wav",
                                    "float-long.wav", "long.wav", "longer.wav"}));
}

} // namespace
