// Audio written to a descriptor that cannot seek, such as a pipe into
// another program. libsndfile writes WAV files by going back to fill in
// their lengths at the end, which a pipe cannot do, so a WAV stream's
// header is written here with its lengths open and libsndfile writes the
// samples as raw little-endian data (the same conversion, dither and
// clipping as in a WAV file). A FLAC stream is libsndfile's, through its
// virtual I/O, whose seek succeeds only where the stream already is: any
// other position is refused, not faked. At its end libFLAC goes back to
// fill in the stream's header (its total length, its MD5 sum, its frame
// sizes), each a seek and a write; libsndfile ignores the refused seek and
// hands on the write, which on a pipe (sf_open_fd's too, as measured) would
// land after the last frame and break the stream. So a write that follows
// a refused seek is left out: the header keeps what it says of a stream,
// an unknown length and no MD5 sum, which FLAC decoders accept.
#include <AudioFile.h>

#include <sndfile.h>

#include <cstring>
#include <unistd.h>

// libsndfile's virtual I/O over the writer's stream. A stream's length and
// position are the bytes written so far; nothing can be read back.
struct AudioStreamIo {
    static sf_count_t Length(void* data)
    {
        return static_cast<AudioFileWriter*>(data)->fStreamBytes;
    }

    static sf_count_t Seek(sf_count_t offset, int whence, void* data)
    {
        AudioFileWriter* writer = static_cast<AudioFileWriter*>(data);
        const sf_count_t here = writer->fStreamBytes;
        // The stream ends where it is, so SEEK_END counts from here too.
        const sf_count_t target = whence == SEEK_SET ? offset : here + offset;
        writer->fSeekRefused = target != here;
        return target == here ? here : -1;
    }

    static sf_count_t Read(void*, sf_count_t, void*)
    {
        return 0;
    }

    static sf_count_t Write(const void* bytes, sf_count_t count, void* data)
    {
        AudioFileWriter* writer = static_cast<AudioFileWriter*>(data);
        if (writer->fSeekRefused)
            return count; // meant for a place the stream has passed: see above
        if (writer->fStreamErrno != 0)
            return 0;
        const char* next = static_cast<const char*>(bytes);
        sf_count_t left = count;
        while (left > 0) {
            const ssize_t written = write(writer->fStream, next, static_cast<size_t>(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                writer->fStreamErrno = written < 0 ? errno : EIO;
                break;
            }
            next += written;
            left -= written;
            writer->fStreamBytes += written;
        }
        return count - left;
    }

    static sf_count_t Tell(void* data)
    {
        return static_cast<AudioFileWriter*>(data)->fStreamBytes;
    }
};

namespace {

void put16(std::string* bytes, uint32 value)
{
    bytes->push_back(static_cast<char>(value & 0xFF));
    bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put32(std::string* bytes, uint32 value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// The open lengths of a stream's RIFF and data chunks.
constexpr uint32 kOpenLength = 0xFFFFFFFF;

// A stereo WAV header whose lengths are open: the short format chunk for
// 16 and 24-bit samples, the extensible one (IEEE float, front left and
// right) for float samples, as the files have.
std::string wav_stream_header(AudioEncoding encoding, int32 sampleRate)
{
    const uint32 bits = encoding == AudioEncoding::kPcm16 ? 16
        : encoding == AudioEncoding::kPcm24              ? 24
                                                         : 32;
    const uint32 blockAlign = 2 * bits / 8;
    const bool extensible = encoding == AudioEncoding::kFloat;
    std::string header = "RIFF";
    put32(&header, kOpenLength);
    header += "WAVEfmt ";
    put32(&header, extensible ? 40 : 16);
    put16(&header, extensible ? 0xFFFE : 1);
    put16(&header, 2);
    put32(&header, static_cast<uint32>(sampleRate));
    put32(&header, static_cast<uint32>(sampleRate) * blockAlign);
    put16(&header, blockAlign);
    put16(&header, bits);
    if (extensible) {
        put16(&header, 22); // the extension's size
        put16(&header, bits); // valid bits
        put32(&header, 0x3); // front left, front right
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT: 00000003-0000-0010-8000-00aa00389b71.
        static const unsigned char kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
            0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        header.append(reinterpret_cast<const char*>(kFloatGuid), sizeof(kFloatGuid));
    }
    header += "data";
    put32(&header, kOpenLength);
    return header;
}

} // namespace

std::string AudioFileWriter::_StreamError() const
{
    if (fStreamErrno == EPIPE)
        return "cannot be written: the program reading the audio has stopped reading";
    if (fStreamErrno != 0)
        return std::string("cannot be written: ") + strerror(fStreamErrno);
    return std::string("cannot be written: ") + sf_strerror(fFile);
}

bool AudioFileWriter::OpenStream(int fd, AudioContainer container, AudioEncoding encoding,
    int32 sampleRate, AudioDither dither, std::string* why)
{
    Abandon();
    fStream = fd;
    fStreamBytes = 0;
    fStreamErrno = 0;
    fSeekRefused = false;
    fRf64 = false;
    fFrameBytes = 0; // the lengths are open: no limit
    const int minor = encoding == AudioEncoding::kPcm16 ? SF_FORMAT_PCM_16
        : encoding == AudioEncoding::kPcm24             ? SF_FORMAT_PCM_24
                                                        : SF_FORMAT_FLOAT;
    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = container == AudioContainer::kFlac
        ? SF_FORMAT_FLAC | minor
        : SF_FORMAT_RAW | minor | SF_ENDIAN_LITTLE;
    if (!sf_format_check(&info)) {
        *why = "FLAC holds 16 or 24-bit samples, not floats";
        fStream = -1;
        return false;
    }
    if (container == AudioContainer::kWav) {
        const std::string header = wav_stream_header(encoding, sampleRate);
        if (AudioStreamIo::Write(header.data(), static_cast<sf_count_t>(header.size()), this)
            != static_cast<sf_count_t>(header.size())) {
            *why = _StreamError();
            fStream = -1;
            return false;
        }
    }
    static SF_VIRTUAL_IO io = {AudioStreamIo::Length, AudioStreamIo::Seek, AudioStreamIo::Read,
        AudioStreamIo::Write, AudioStreamIo::Tell};
    fFile = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (fFile == nullptr) {
        *why = fStreamErrno != 0 ? _StreamError()
                                 : std::string("cannot be written: ") + sf_strerror(nullptr);
        fStream = -1;
        return false;
    }
    _Start(encoding, dither);
    return true;
}

bool AudioFileWriter::_CommitStream(std::string* why)
{
    const int status = sf_close(fFile);
    fFile = nullptr;
    fStream = -1;
    if (fStreamErrno != 0) {
        *why = _StreamError();
        return false;
    }
    if (status != 0) {
        *why = std::string("cannot be written: ") + sf_error_number(status);
        return false;
    }
    // Nothing to rename: Commit finds the stream done.
    fSealed = true;
    return true;
}
