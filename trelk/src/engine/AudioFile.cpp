// Writing audio files with libsndfile onto the descriptor of a temporary
// file; libsndfile closes it. Whether a WAV file needs RF64 is decided
// from the frames expected, since libsndfile's own fall-back from RF64
// writes small files as WAVE_FORMAT_EXTENSIBLE rather than the plain WAV
// files they have always been; the lengths libsndfile reports and what it wrote are checked, so
// that a length the file does not hold is never reported.
//
// Without dither, libsndfile turns the float samples into integers. With
// dither the integers are made here, because the noise must be added to the
// sample scaled to the output's steps, before the rounding: libsndfile then
// only takes the top 16 or 24 bits of the 32-bit integers it is given.
#include <AudioFile.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

// The seeds of the two channels' dither. Any fixed values would do; they
// differ so that the two channels' noise is not the same.
constexpr uint64 kDitherSeeds[2] = {0x9E3779B97F4A7C15ULL, 0xD1B54A32D192ED03ULL};

bool ends_with(const std::string& text, const char* suffix)
{
    size_t length = strlen(suffix);
    return text.size() >= length
        && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

} // namespace

bool audio_container_for(const std::string& path, AudioContainer* container)
{
    if (ends_with(path, ".wav")) {
        *container = AudioContainer::kWav;
        return true;
    }
    if (ends_with(path, ".flac")) {
        *container = AudioContainer::kFlac;
        return true;
    }
    return false;
}

AudioFileWriter::~AudioFileWriter()
{
    Abandon();
}

bool AudioFileWriter::Open(const std::string& path, AudioContainer container,
    AudioEncoding encoding, int32 sampleRate, int64 expectedFrames, AudioDither dither,
    std::string* why)
{
    Abandon();
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = 2;
    const int64 frameBytes = 2 * (encoding == AudioEncoding::kPcm16 ? 2
                                     : encoding == AudioEncoding::kPcm24 ? 3
                                                                         : 4);
    fRf64 = container == AudioContainer::kWav && expectedFrames > fWavDataLimit / frameBytes;
    fFrameBytes = container == AudioContainer::kWav && !fRf64 ? frameBytes : 0;
    // Float samples in a plain WAV file take the extensible format chunk
    // (its sub-format says IEEE float, its channel mask front left and
    // right): readers expect it of any sample that is not 8 or 16-bit
    // integer, and warn on the short chunk. RF64 writes that chunk
    // already; 16 and 24-bit files keep the short one every reader knows.
    int major = container == AudioContainer::kFlac ? SF_FORMAT_FLAC
        : fRf64                                    ? SF_FORMAT_RF64
        : encoding == AudioEncoding::kFloat        ? SF_FORMAT_WAVEX
                                                   : SF_FORMAT_WAV;
    int minor = encoding == AudioEncoding::kPcm16 ? SF_FORMAT_PCM_16
        : encoding == AudioEncoding::kPcm24      ? SF_FORMAT_PCM_24
                                                 : SF_FORMAT_FLOAT;
    info.format = major | minor;
    if (!sf_format_check(&info)) {
        *why = "FLAC holds 16 or 24-bit samples, not floats";
        return false;
    }
    if (!fOutput.Open(path, why))
        return false;
    fFile = sf_open_fd(fOutput.Descriptor(), SFM_WRITE, &info, SF_TRUE);
    if (fFile == nullptr) {
        *why = std::string("cannot be written: ") + sf_strerror(nullptr);
        fOutput.Abandon();
        return false;
    }
    fOutput.ReleaseDescriptor();
    _Start(encoding, dither);
    return true;
}

void AudioFileWriter::_Start(AudioEncoding encoding, AudioDither dither)
{
    fInteger = encoding != AudioEncoding::kFloat;
    fDithered = fInteger && dither == AudioDither::kTpdf;
    const int bits = encoding == AudioEncoding::kPcm16 ? 16 : 24;
    fFullScale = static_cast<double>(1 << (bits - 1));
    fShift = 32 - bits;
    for (int c = 0; c < 2; c++)
        fDither[c] = TpdfDither(kDitherSeeds[c]);
    fInterleaved.assign(static_cast<size_t>(kPieceFrames) * 2, 0.0f);
    fIntegers.assign(fDithered ? static_cast<size_t>(kPieceFrames) * 2 : 0, 0);
    // Integer files clip what is beyond full scale instead of wrapping it.
    sf_command(fFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    fFrames = 0;
    fClipped = 0;
    fInvalid = 0;
}

bool AudioFileWriter::Write(const float* left, const float* right, int64 frames,
    std::string* why)
{
    if (fFile == nullptr) {
        *why = "is not open";
        return false;
    }
    if (fFrameBytes > 0 && (fFrames + frames) * fFrameBytes > fWavDataLimit) {
        *why = "cannot be written: a WAV file holds at most " + std::to_string(fWavDataLimit)
            + " bytes of samples, and the render is longer than expected";
        return false;
    }
    for (int64 done = 0; done < frames; done += kPieceFrames) {
        if (!WritePiece(left + done, right + done, std::min(kPieceFrames, frames - done), why))
            return false;
    }
    return true;
}

bool AudioFileWriter::WritePiece(const float* left, const float* right, int64 frames,
    std::string* why)
{
    const double lowest = -fFullScale, highest = fFullScale - 1;
    for (int64 i = 0; i < frames; i++) {
        float samples[2] = {left[i], right[i]};
        for (int c = 0; c < 2; c++) {
            float v = samples[c];
            if (!std::isfinite(v)) {
                fInvalid++;
                v = 0;
            } else if (v > 1.0f || v < -1.0f) {
                if (fInteger)
                    fClipped++;
            }
            fInterleaved[2 * i + c] = v;
            if (!fDithered)
                continue;
            // Every sample draws its noise, so that a channel's noise does
            // not depend on where it is silent; silence itself is kept.
            const double noise = fDither[c].Next();
            const double step = v == 0.0f
                ? 0.0
                : std::clamp(std::nearbyint(v * fFullScale + noise), lowest, highest);
            fIntegers[2 * i + c] = static_cast<int>(step) * (1 << fShift);
        }
    }
    const sf_count_t written = fDithered ? sf_writef_int(fFile, fIntegers.data(), frames)
                                         : sf_writef_float(fFile, fInterleaved.data(), frames);
    if (written != frames) {
        *why = fStream >= 0 ? _StreamError()
                            : std::string("cannot be written: ") + sf_strerror(fFile);
        return false;
    }
    fFrames += frames;
    return true;
}

bool AudioFileWriter::Commit(std::string* why)
{
    if (fSealed) {
        fSealed = false;
        // A stream has no temporary file to rename.
        return fOutput.TemporaryPath().empty() || fOutput.Commit(why);
    }
    return Seal(why) && Commit(why);
}

bool AudioFileWriter::Seal(std::string* why)
{
    if (fFile == nullptr) {
        *why = "is not open";
        return false;
    }
    if (fStream >= 0)
        return _CommitStream(why);
    sf_write_sync(fFile);
    int status = sf_close(fFile);
    fFile = nullptr;
    if (status != 0) {
        *why = std::string("cannot be written: ") + sf_error_number(status);
        fOutput.Abandon();
        return false;
    }
    // The length reported is the one a player reads from the file: read
    // its header back before the file takes its name.
    SF_INFO info = {};
    SNDFILE* written = sf_open(fOutput.TemporaryPath().c_str(), SFM_READ, &info);
    sf_count_t frames = written != nullptr ? info.frames : -1;
    if (written != nullptr)
        sf_close(written);
    if (frames != fFrames) {
        *why = "cannot be written: the file holds "
            + (frames < 0 ? std::string("no audio it can read back")
                          : std::to_string(frames) + " frames")
            + " of the " + std::to_string(fFrames) + " rendered";
        fOutput.Abandon();
        return false;
    }
    fSealed = true;
    return true;
}

void AudioFileWriter::Abandon()
{
    if (fFile != nullptr) {
        sf_close(fFile);
        fFile = nullptr;
    }
    fOutput.Abandon();
    fStream = -1;
    fSealed = false;
}
