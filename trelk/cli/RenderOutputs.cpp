// The files one render writes; see RenderOutputs.h.
#include "RenderOutputs.h"

#include "Messages.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes of a track's name kept in its stem's file name: with the index and
// the extension well within the 255 bytes a file system's names take.
constexpr size_t kStemNameBytes = 100;

// Raw frames read back at a time while normalising.
constexpr int64 kRawPieceFrames = 16384;

// Frames handed to the loudness meter at a time as they are written: a few
// of its blocks, well within its ring.
constexpr int64 kMeterPieceFrames = 4 * LoudnessMeter::kPieceFrames;

// Where a raw file of the mix goes when the mix has no folder of its own
// (standard output, or stems only).
std::string temporary_folder()
{
    // An unset and an empty TMPDIR both fall back to /tmp. An empty one taken as it is would put
    // the raw file in the root folder, since a slash and the file's name are appended to what is
    // returned.
    const char* folder = getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

std::string folder_of(const std::string& path)
{
    // "out/mix.wav" gives "out" and "mix.wav" gives ".". A slash at position 0 is a case of its
    // own: for "/mix.wav" the text before it is empty, which would not name the root.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Track 3 named "Lead/Gtr" becomes "03 Lead_Gtr.wav" or, for FLAC, "03 Lead_Gtr.flac". The index
// in front keeps apart tracks that share a name. A name that is empty, or only dots, leaves just
// the number, as in "03.wav".
std::string stem_file_name(int32 index, const std::string& trackName, AudioContainer container)
{
    std::string name;
    for (char c : trackName) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 character above 0x7F
        // would be negative, pass for control characters and turn into underscores.
        const unsigned char byte = static_cast<unsigned char>(c);
        name += c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c;
    }
    // A leading dot would hide the file.
    name.erase(0, name.find_first_not_of('.'));
    if (name.size() > kStemNameBytes) {
        // Cut before a character's continuation bytes, never inside one.
        size_t cut = kStemNameBytes;
        // name[cut] is the first byte dropped. If a two-byte character sits at bytes 99 and 100,
        // name[100] is a continuation byte, so cut moves to 99 and the whole character goes,
        // leaving 99 bytes.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            cut--;
        name.resize(cut);
    }
    char number[16];
    snprintf(number, sizeof(number), "%02d", static_cast<int>(index));
    return std::string(number) + (name.empty() ? "" : " " + name)
        + (container == AudioContainer::kFlac ? ".flac" : ".wav");
}

// A folder already there is used as it is, whatever it holds. Otherwise only the last level of the
// path is made, so a missing parent fails in mkdir, and its errno gives the message.
bool make_stem_folder(const std::string& folder, std::string* why)
{
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            *why = "--stems " + folder + ": is not a folder; give a folder for the stems";
            return false;
        }
        return true;
    }
    if (mkdir(folder.c_str(), 0777) != 0) {
        *why = "--stems " + folder + ": cannot be made: " + strerror(errno);
        return false;
    }
    return true;
}

namespace {

// Sets *value only when the whole text is a number in range; on failure *why quotes the option and
// the text, and *value keeps what it had.
bool parse_level(const char* option, const std::string& text, const char* unit, double* value,
    std::string* why)
{
    char* end = nullptr;
    const double number = strtod(text.c_str(), &end);
    // strtod stops quietly at the first character it can't use, so end must reach the end of the
    // text: "-14dB" is refused. It also accepts "nan", which passes both range comparisons, hence
    // the isfinite test.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(number)
        || number < -70 || number > 0) {
        *why = std::string(option) + " " + text + ": give " + unit + " from -70 to 0, such as "
            + (strcmp(unit, "LUFS") == 0 ? "-14" : "-1");
        return false;
    }
    *value = number;
    return true;
}

} // namespace

// Fills only the loudness fields of the plan. With --normalize alone the ceiling stays at -1 dBTP;
// with neither option nothing is parsed and the result is true.
bool parse_loudness_options(const std::string& normalize, const std::string& ceiling,
    RenderOutputsPlan* plan, std::string* why)
{
    plan->normalize = !normalize.empty();
    plan->target = 0;
    plan->ceiling = -1;
    if (!ceiling.empty() && !plan->normalize) {
        *why = "--true-peak-max is the ceiling of --normalize: give --normalize LUFS with it";
        return false;
    }
    // The target is parsed first and a failure there skips the ceiling, so *why holds the first
    // error.
    return (!plan->normalize || parse_level("--normalize", normalize, "LUFS", &plan->target, why))
        && (ceiling.empty()
            || parse_level("--true-peak-max", ceiling, "dBTP", &plan->ceiling, why));
}

// Gives "mix.wav", "the stems in DIR" or "mix.wav and the stems in DIR", for use inside a message.
std::string render_outputs_text(const std::string& mix, const std::string& stemFolder)
{
    if (stemFolder.empty())
        return mix;
    return (mix.empty() ? "the stems in " : mix + " and the stems in ") + stemFolder;
}

// Both refusals come before standard output is taken over for audio, and *fd is set only on
// success.
bool take_standard_output(int* fd, std::string* why)
{
    const int kept = trelk_out_fd();
    if (kept < 0) {
        *why = "-o -: standard output is closed, so the audio has nowhere to go";
        return false;
    }
    if (isatty(kept)) {
        *why = "-o -: standard output is a terminal; pipe it into a program that reads audio,"
               " such as: trelk render SONG -o - | sox -t wav - out.flac";
        return false;
    }
    *fd = trelk_take_out_for_audio();
    return true;
}

RenderOutputs::RenderOutputs() = default;
RenderOutputs::~RenderOutputs() = default;

// Must succeed before Write or Commit. It sets the order the other methods index by: output 0 is
// the mix and output n is the stem of track n, counted from 1.
bool RenderOutputs::Open(const RenderOutputsPlan& plan, std::string* why)
{
    fPlan = plan;
    fOutputs.clear();
    fNotes.clear();
    fWarnings.clear();
    fFrames = 0;
    fHasMix = !plan.mix.empty();
    // The mix is always the first output, even when no file is made of it:
    // a normalised render measures it again as it is written.
    auto mix = std::make_unique<Output>();
    mix->name = plan.mix;
    fOutputs.push_back(std::move(mix));
    if (!plan.stemFolder.empty()) {
        for (size_t t = 0; t < plan.trackNames.size(); t++) {
            auto stem = std::make_unique<Output>();
            stem->name = plan.stemFolder + "/"
                + stem_file_name(static_cast<int32>(t + 1), plan.trackNames[t], plan.container);
            fOutputs.push_back(std::move(stem));
        }
    }
    for (size_t i = 0; i < fOutputs.size(); i++) {
        Output& output = *fOutputs[i];
        const bool written = i > 0 || fHasMix;
        if (written) {
            // Only the mix can go to a stream. The stems are opened by name even when the mix goes
            // to standard output.
            const bool opened = i == 0 && plan.mixStream >= 0
                ? output.writer.OpenStream(plan.mixStream, plan.container, plan.encoding,
                    plan.rate, plan.dither, why)
                : output.writer.Open(output.name, plan.container, plan.encoding, plan.rate,
                    plan.mostFrames, plan.dither, why);
            if (!opened) {
                *why = output.name + ": " + *why;
                return false;
            }
        }
        if (plan.normalize) {
            // Beside the file it becomes, so that it takes room where the
            // output will; the mix of a stream, or of none, in $TMPDIR.
            const std::string folder = i == 0 && (!fHasMix || plan.mixStream >= 0)
                ? temporary_folder()
                : folder_of(output.name);
            if (!output.raw.Open(folder + "/trelk-render.raw", why)) {
                *why = "the temporary file of raw samples in " + folder + ": " + *why;
                return false;
            }
        }
    }
    // The meter of what is written is needed in every render; the one of what was rendered only
    // serves to choose the gain.
    if (!fWrittenLoudness.Open(plan.rate, why)
        || (plan.normalize && !fRenderedLoudness.Open(plan.rate, why)))
        return false;
    // Room for one piece of stereo frames, 2 * 16384 = 32768 floats, shared by _WriteRaw and
    // _Normalize. It stays empty when nothing is normalised, as neither then runs.
    fInterleaved.assign(plan.normalize ? 2 * static_cast<size_t>(kRawPieceFrames) : 0, 0.0f);
    return true;
}

// render_song sizes its stem buffers by this, two channels a track. Track names without a stem
// folder count as none.
int32 RenderOutputs::StemCount() const
{
    return fPlan.stemFolder.empty() ? 0 : static_cast<int32>(fPlan.trackNames.size());
}

// Stores left and right in turn as plain floats, 8 bytes a frame, the layout _Normalize reads
// back. Nothing is rounded yet, since the gain is known only after the last frame.
bool RenderOutputs::_WriteRaw(Output& output, const float* left, const float* right,
    int64 count, std::string* why)
{
    for (int64 done = 0; done < count; done += kRawPieceFrames) {
        const int64 piece = std::min(kRawPieceFrames, count - done);
        for (int64 i = 0; i < piece; i++) {
            fInterleaved[2 * i] = left[done + i];
            fInterleaved[2 * i + 1] = right[done + i];
        }
        if (!output.raw.Write(fInterleaved.data(), sizeof(float) * 2 * piece, why)) {
            *why = "the temporary file of raw samples for " + output.name + " " + *why;
            return false;
        }
    }
    return true;
}

// offset and count come from SpanKeeper::Keep; a count of 0 writes nothing and succeeds. Calls
// must not overlap, as they share fFrames and fInterleaved: render_song joins the previous writing
// thread before it starts another.
bool RenderOutputs::Write(const float* left, const float* right, float* const* stems,
    int64 offset, int64 count, std::string* why)
{
    // In pieces, each handed to the meter before it is written: the meter's
    // threads measure a piece while the files take it.
    LoudnessMeter& meter = fPlan.normalize ? fRenderedLoudness : fWrittenLoudness;
    for (int64 done = 0; done < count; done += kMeterPieceFrames) {
        const int64 at = offset + done, piece = std::min(kMeterPieceFrames, count - done);
        meter.Add(left + at, right + at, piece);
        for (size_t i = 0; i < fOutputs.size(); i++) {
            Output& output = *fOutputs[i];
            // Output 3 takes stems[4] and stems[5]. Without stems the loop ends after output 0, so
            // a null stems pointer is never indexed.
            const float* l = i == 0 ? left + at : stems[2 * (i - 1)] + at;
            const float* r = i == 0 ? right + at : stems[2 * (i - 1) + 1] + at;
            if (fPlan.normalize) {
                if (!_WriteRaw(output, l, r, piece, why))
                    return false;
                continue;
            }
            if ((i > 0 || fHasMix) && !output.writer.Write(l, r, piece, why)) {
                *why = output.name + ": " + *why;
                return false;
            }
        }
        // Counted once a piece, after every output has taken it, so it is the length of each raw
        // file that _Normalize reads back.
        fFrames += piece;
    }
    return true;
}

// One gain, chosen from the mix's loudness, is applied to the mix and every stem, so the stems
// keep their levels relative to it. A silent render keeps the gain of 1.
bool RenderOutputs::_Normalize(std::string* why)
{
    const LoudnessReading rendered = fRenderedLoudness.Read();
    float gain = 1.0f;
    if (rendered.Silent()) {
        fWarnings.push_back("--normalize: the render is silent, so there was nothing to"
                            " normalise; it was written as it is");
    } else {
        const NormalizeGain chosen = normalize_gain(rendered, fPlan.target, fPlan.ceiling);
        // Decibels to an amplitude factor: -6 dB gives 10^(-0.3), about 0.50, and 0 dB gives 1.
        gain = static_cast<float>(std::pow(10.0, chosen.decibels / 20));
        char line[200];
        if (chosen.byCeiling)
            snprintf(line, sizeof(line),
                "normalised by the true-peak ceiling of %.1f dBTP: a gain of %+.2f dB (%.1f LUFS"
                " would have taken the peak past it)",
                fPlan.ceiling, chosen.decibels, fPlan.target);
        else
            snprintf(line, sizeof(line), "normalised to %.1f LUFS: a gain of %+.2f dB",
                fPlan.target, chosen.decibels);
        fNotes.push_back(line);
    }
    // Each raw file read back in pieces through the gain into its writer;
    // the mix is measured again as it is written.
    std::vector<float> left(kRawPieceFrames), right(kRawPieceFrames);
    for (size_t i = 0; i < fOutputs.size(); i++) {
        Output& output = *fOutputs[i];
        const bool written = i > 0 || fHasMix;
        // The temporary file is open for writing only: read through a
        // descriptor of its own.
        const int raw = open(output.raw.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
        if (raw < 0) {
            *why = "the temporary file of raw samples for " + output.name
                + " cannot be read back: " + strerror(errno);
            return false;
        }
        bool read = true;
        for (int64 done = 0; read && done < fFrames; done += kRawPieceFrames) {
            const int64 piece = std::min(kRawPieceFrames, fFrames - done);
            const size_t bytes = sizeof(float) * 2 * static_cast<size_t>(piece);
            // Frames to bytes, 8 for each: the second piece starts at frame 16384, byte 131072.
            const off_t at = static_cast<off_t>(done) * 2 * static_cast<off_t>(sizeof(float));
            size_t got = 0;
            // pread may return less than asked for, so it goes on from what it got. An interrupted
            // call is tried again; a return of 0 means the file ends before fFrames frames and
            // fails the render.
            while (got < bytes) {
                const ssize_t n = pread(raw,
                    reinterpret_cast<char*>(fInterleaved.data()) + got, bytes - got,
                    at + static_cast<off_t>(got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    *why = "the temporary file of raw samples for " + output.name
                        + " cannot be read back: " + (n < 0 ? strerror(errno) : "it is short");
                    read = false;
                    break;
                }
                got += static_cast<size_t>(n);
            }
            if (!read)
                break;
            for (int64 f = 0; f < piece; f++) {
                left[f] = fInterleaved[2 * f] * gain;
                right[f] = fInterleaved[2 * f + 1] * gain;
            }
            if (written && !output.writer.Write(left.data(), right.data(), piece, why)) {
                *why = output.name + ": " + *why;
                read = false;
                break;
            }
            // Write feeds this meter only when not normalising, so either way it measures the mix
            // at its final level, even when no mix file is made.
            if (i == 0)
                fWrittenLoudness.Add(left.data(), right.data(), piece);
        }
        // Failures inside the loop clear read and break instead of returning, so the descriptor is
        // closed on every path.
        close(raw);
        if (!read)
            return false;
        // Its room is given back as soon as it is written.
        output.raw.Abandon();
    }
    return true;
}

bool RenderOutputs::Commit(std::string* why)
{
    if (fPlan.normalize && !_Normalize(why))
        return false;
    // Every output is sealed before the first is committed, so a failure while sealing one leaves
    // none of them committed.
    for (size_t i = 0; i < fOutputs.size(); i++) {
        if ((i > 0 || fHasMix) && !fOutputs[i]->writer.Seal(why)) {
            *why = fOutputs[i]->name + ": " + *why;
            return false;
        }
    }
    for (size_t i = 0; i < fOutputs.size(); i++) {
        if ((i > 0 || fHasMix) && !fOutputs[i]->writer.Commit(why)) {
            *why = fOutputs[i]->name + ": " + *why;
            return false;
        }
    }
    return true;
}

// Only the mix is asked, being the only output that can be a stream.
bool RenderOutputs::ReaderGone() const
{
    return !fOutputs.empty() && fHasMix && fOutputs[0]->writer.ReaderGone();
}

// Summed over the mix and the stems, so a passage that clips in both counts in both.
int64 RenderOutputs::ClippedSamples() const
{
    int64 clipped = 0;
    for (const auto& output : fOutputs)
        clipped += output->writer.ClippedSamples();
    return clipped;
}

bool RenderOutputs::MixIsRf64() const
{
    return fHasMix && fOutputs[0]->writer.IsRf64();
}
