// Audio files through libsndfile: WAV (16-bit, 24-bit or 32-bit float) and
// FLAC (16 or 24-bit), stereo at 44100 Hz. The file is written to a
// temporary file (Files.h) and takes its name only on Commit.
#ifndef TRELK_AUDIO_FILE_H
#define TRELK_AUDIO_FILE_H

#include <Files.h>
#include <SupportDefs.h>

#include <string>
#include <vector>

struct sf_private_tag;

enum class AudioContainer { kWav, kFlac };
enum class AudioEncoding { kPcm16, kPcm24, kFloat };

// The container a file name asks for by its extension (.wav, .flac);
// false when it asks for none.
bool audio_container_for(const std::string& path, AudioContainer* container);

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    ~AudioFileWriter(); // abandons an uncommitted file
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Makes the temporary file and starts the audio file in it. Fails with
    // *why when the path cannot be written or the combination is not one
    // the container supports.
    bool Open(const std::string& path, AudioContainer container, AudioEncoding encoding,
        std::string* why);

    // Appends frames of the two channels. Samples beyond full scale are
    // clipped in integer files and counted.
    bool Write(const float* left, const float* right, int64 frames, std::string* why);

    bool Commit(std::string* why);
    void Abandon();

    int64 FramesWritten() const { return fFrames; }
    int64 ClippedSamples() const { return fClipped; }
    // A sample that is not a number or infinite was written (as 0).
    int64 InvalidSamples() const { return fInvalid; }

private:
    OutputFile fOutput;
    sf_private_tag* fFile = nullptr;
    bool fInteger = true;
    std::vector<float> fInterleaved;
    int64 fFrames = 0;
    int64 fClipped = 0;
    int64 fInvalid = 0;
};

#endif
