// Audio files through libsndfile: WAV (16-bit, 24-bit or 32-bit float) and
// FLAC (16 or 24-bit), stereo at the rate of the run. The file is written to a
// temporary file (Files.h) and takes its name only on Commit. A WAV file
// whose samples will not fit the 4 GiB that its 32-bit sizes count is
// written as RF64, the WAV with 64-bit sizes. Float samples take the
// extensible format chunk in either. Integer samples may be dithered
// (below); float samples never are.
#ifndef TRELK_AUDIO_FILE_H
#define TRELK_AUDIO_FILE_H

#include <Files.h>
#include <SupportDefs.h>

#include <cerrno>
#include <string>
#include <vector>

struct sf_private_tag;

enum class AudioContainer { kWav, kFlac };
enum class AudioEncoding { kPcm16, kPcm24, kFloat };
// How float samples become the integers of a 16 or 24-bit file: as
// libsndfile rounds them, or with triangular (TPDF) dither added first.
enum class AudioDither { kNone, kTpdf };

// Triangular dither in steps of the output's least significant bit: the sum
// of two independent values uniform in [-0.5, 0.5), so between -1 and 1 with
// a variance of 1/6. Its generator is xorshift64* from a fixed seed, so that
// the same samples always get the same noise; it allocates nothing and
// takes a few operations a sample.
class TpdfDither {
public:
    explicit TpdfDither(uint64 seed = 1) : fState(seed != 0 ? seed : 1) {}

    double Next() { return Uniform() + Uniform() - 1.0; }

private:
    // A value in [0, 1) from the generator's top 53 bits.
    double Uniform()
    {
        fState ^= fState >> 12;
        fState ^= fState << 25;
        fState ^= fState >> 27;
        return static_cast<double>((fState * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }

    uint64 fState;
};

// The container a file name asks for by its extension (.wav, .flac);
// false when it asks for none.
bool audio_container_for(const std::string& path, AudioContainer* container);

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    ~AudioFileWriter(); // abandons an uncommitted file
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // The most bytes of samples a WAV file holds: the RIFF size counts them
    // and the header in 32 bits.
    static constexpr int64 kWavDataLimit = 0xFFFFFFFFll - 4096;

    // Makes the temporary file and starts the audio file in it, at
    // sampleRate (the header says it), for expectedFrames frames (which
    // choose between WAV and RF64). Fails with *why when the path cannot be
    // written or the combination is not one the container supports.
    // dither applies to 16 and 24-bit samples; each channel's dither starts
    // from its own fixed seed at every Open. Every buffer the writer uses is
    // made here.
    bool Open(const std::string& path, AudioContainer container, AudioEncoding encoding,
        int32 sampleRate, int64 expectedFrames, AudioDither dither, std::string* why);

    // Starts the audio on a descriptor that cannot seek (a pipe), which
    // stays the caller's: nothing written can be taken back, so a failure
    // leaves a partial stream. A WAV stream's header leaves its lengths
    // open (0xFFFFFFFF, as streaming readers expect); it is written here
    // and the samples by libsndfile as raw little-endian data, so they are
    // those of a WAV file to the last bit. A FLAC stream is libsndfile's,
    // its total length left unknown. Commit then only finishes the stream.
    bool OpenStream(int fd, AudioContainer container, AudioEncoding encoding, int32 sampleRate,
        AudioDither dither, std::string* why);
    // A write to the stream failed because its reader had gone (EPIPE).
    bool ReaderGone() const { return fStreamErrno == EPIPE; }

    // Appends frames of the two channels, any number of them, without
    // allocating. Samples beyond full scale are clipped in integer files and
    // counted. A sample that is exactly 0 is written as 0, dither or not, so
    // silence stays silent. A WAV file refuses what would take it past its
    // limit rather than wrap its sizes.
    bool Write(const float* left, const float* right, int64 frames, std::string* why);

    // Finishes the file and checks what it holds, without giving it its
    // name yet: a render that writes several files seals them all before
    // it commits any. Commit seals the file first if it is not sealed.
    bool Seal(std::string* why);
    bool Commit(std::string* why);
    void Abandon();

    // Lowers the WAV limit, so that tests reach it with a few kilobytes.
    void SetWavDataLimit(int64 bytes) { fWavDataLimit = bytes; }
    // The file is RF64 rather than WAV.
    bool IsRf64() const { return fRf64; }

    int64 FramesWritten() const { return fFrames; }
    int64 ClippedSamples() const { return fClipped; }
    // A sample that is not a number or infinite was written (as 0).
    int64 InvalidSamples() const { return fInvalid; }

private:
    OutputFile fOutput;
    sf_private_tag* fFile = nullptr;
    // Frames converted at a time: Write goes through longer calls in
    // pieces of this many, so that its buffers are made once, by Open.
    static constexpr int64 kPieceFrames = 4096;

    bool WritePiece(const float* left, const float* right, int64 frames, std::string* why);
    // What Open and OpenStream share once libsndfile has the file.
    void _Start(AudioEncoding encoding, AudioDither dither);
    bool _CommitStream(std::string* why);
    std::string _StreamError() const;

    // The stream of OpenStream (-1: a file), the bytes written to it and
    // the errno of the write that failed.
    int fStream = -1;
    int64 fStreamBytes = 0;
    int fStreamErrno = 0;
    bool fSeekRefused = false; // the stream's last seek was refused
    bool fSealed = false;
    friend struct AudioStreamIo;

    bool fInteger = true;
    // Dithered integer samples are made here rather than by libsndfile:
    // the value of full scale (32768 or 8388608) and the dither per channel.
    bool fDithered = false;
    double fFullScale = 0;
    int fShift = 0; // the sample's place in the 32-bit integers libsndfile takes
    TpdfDither fDither[2];
    std::vector<int> fIntegers;
    bool fRf64 = false;
    int64 fFrameBytes = 0; // 0: no limit (FLAC)
    int64 fWavDataLimit = kWavDataLimit;
    std::vector<float> fInterleaved;
    int64 fFrames = 0;
    int64 fClipped = 0;
    int64 fInvalid = 0;
};

#endif
