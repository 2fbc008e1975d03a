// The files one render writes: the mix (a file, standard output, or none
// when only stems are asked for) and a stem a track, all in one format, and
// the loudness of what was written. Every file goes through a temporary file
// and takes its name only when all of them are complete.
//
// Normalising needs the loudness of the whole render before the first
// sample is written, so the render then goes first into temporary files of
// raw interleaved floats (8 bytes a frame, one file per output: ~21 MB a
// minute at 44100 Hz for the mix), beside the output (in $TMPDIR for
// standard output), which are read back through the gain into the writers
// and removed on every way out. A file, not memory: a render of an hour
// would otherwise hold gigabytes.
#ifndef TRELK_CLI_RENDER_OUTPUTS_H
#define TRELK_CLI_RENDER_OUTPUTS_H

#include <AudioFile.h>
#include <Files.h>
#include <Loudness.h>

#include <memory>
#include <string>
#include <vector>

struct RenderOutputsPlan {
    // The mix: a path, empty for none; mixStream >= 0: written there (a
    // pipe), and mix only names it.
    std::string mix;
    int mixStream = -1;
    // Stems: the folder (empty: none) and the tracks' names in order.
    std::string stemFolder;
    std::vector<std::string> trackNames;
    AudioContainer container = AudioContainer::kWav;
    AudioEncoding encoding = AudioEncoding::kPcm16;
    AudioDither dither = AudioDither::kTpdf;
    int32 rate = 44100;
    int64 mostFrames = 0;
    // --normalize LUFS and --true-peak-max DBTP.
    bool normalize = false;
    double target = 0;
    double ceiling = -1;
};

// A track's stem file name: "01 Bass.wav", its index from 1 (two digits at
// least), then its name with '/' and control bytes as '_', no leading dot,
// cut to a length every file system takes.
std::string stem_file_name(int32 index, const std::string& trackName, AudioContainer container);

// Makes the stem folder if it is missing; false, with *why, when it is a
// file or cannot be made.
bool make_stem_folder(const std::string& folder, std::string* why);

// Reads --normalize LUFS (-70 to 0) and --true-peak-max DBTP (-70 to 0,
// default -1, only with --normalize) into plan; false with *why, a usage
// error. Empty texts: not given.
bool parse_loudness_options(const std::string& normalize, const std::string& ceiling,
    RenderOutputsPlan* plan, std::string* why);

// What a render writes, in words for its messages: "out.wav", "out.wav
// and the stems in DIR", "the stems in DIR".
std::string render_outputs_text(const std::string& mix, const std::string& stemFolder);

// Takes the start's standard output for the audio (Messages.h), into *fd;
// false, with *why, when it was closed or is a terminal, which shows no
// audio.
bool take_standard_output(int* fd, std::string* why);

class RenderOutputs {
public:
    RenderOutputs();
    ~RenderOutputs();
    RenderOutputs(const RenderOutputs&) = delete;
    RenderOutputs& operator=(const RenderOutputs&) = delete;

    // Makes every temporary file. *why names the file that failed.
    bool Open(const RenderOutputsPlan& plan, std::string* why);

    // The tracks whose stems Write takes (0: no stems).
    int32 StemCount() const;

    // Frames of the mix and of each track's stem (stems[2 * t] and
    // stems[2 * t + 1], null without stems), from offset on. Allocates
    // nothing. *why names the file that failed.
    bool Write(const float* left, const float* right, float* const* stems, int64 offset,
        int64 count, std::string* why);

    // Once the render is done: a normalised render is measured, given its
    // gain and written; then every file is finished and checked, and only
    // when all of them are, they take their names.
    bool Commit(std::string* why);

    // A write failed because the reader of standard output had gone.
    bool ReaderGone() const;

    // What was written, for the summary lines.
    LoudnessReading Loudness() { return fWrittenLoudness.Read(); }
    int64 FramesWritten() const { return fFrames; }
    int64 ClippedSamples() const;
    bool MixIsRf64() const;
    // Lines for the user once committed: the gain that normalising chose,
    // or why it chose none.
    const std::vector<std::string>& Notes() const { return fNotes; }
    const std::vector<std::string>& Warnings() const { return fWarnings; }

private:
    struct Output {
        std::string name; // for messages
        AudioFileWriter writer;
        // Normalising: the raw floats, until they are written.
        OutputFile raw;
    };

    bool _WriteRaw(Output& output, const float* left, const float* right, int64 count,
        std::string* why);
    bool _Normalize(std::string* why);

    RenderOutputsPlan fPlan;
    // The mix first when there is one, then the stems in track order.
    std::vector<std::unique_ptr<Output>> fOutputs;
    bool fHasMix = false;
    // The mix as it goes to the writers; with normalising, as it was
    // rendered too (the gain comes from it).
    LoudnessMeter fWrittenLoudness;
    LoudnessMeter fRenderedLoudness;
    std::vector<float> fInterleaved; // raw frames on their way out
    int64 fFrames = 0;
    std::vector<std::string> fNotes;
    std::vector<std::string> fWarnings;
};

#endif
