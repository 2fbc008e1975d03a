// The sine waveshaper, the hard clip and the feedback echo.
#include "deverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "vectorise.h"

namespace {

// The process's sine table, one entry per 16-bit input value.
struct SineTable {
    SineTable()
    {
        for (int32 i = -32768; i <= 32767; i++)
            entries[i + 32768] = float(std::sin(std::numbers::pi * double(i) * 0x1p-15));
    }
    float entries[Deverb::kTableSize];
};

const float*
sine_table()
{
    static const SineTable table;
    return table.entries;
}

// The table entry of a sample comes from the sample limited to the 16-bit
// scale with the comparisons taken the other way round from those of
// shape(), which give a bound rather than a value that is not a number: the
// same index for every number, and one inside the table for anything else.
// Such an input then stays not a number through the shaper and the output,
// and the final 16-bit conversion turns it into silence. The index is
// worked out in double, where adding 32768 is exact.
inline int32
table_index(float sample)
{
    double limited = sample < Deverb::kFullScale ? sample : Deverb::kFullScale;
    limited = limited > -Deverb::kFullScale ? limited : -Deverb::kFullScale;
    return int32(limited + 32768.0);
}

// The table indexes of a run of samples, as floats (which hold them
// exactly), several samples at once.
ZP140_VECTOR_LOOP void
index_run(const float* __restrict in, float* __restrict out, int32 count)
{
    for (int32 j = 0; j < count; j++)
        out[j] = float(table_index(in[j]));
}

// The distorted, clipped sample, before the echo is added. Each limit is a
// selection that keeps a value that is not a number as it is, as the
// comparisons of the description do; written as selections, the compiler
// makes them minimum and maximum instructions rather than branches. The
// sum with the shaper's term needs double: the term is the exact product
// of two floats.
inline double
shape(float sample, float entry, double depth, double clip)
{
    double x = sample;
    x = x > Deverb::kFullScale ? Deverb::kFullScale : x;
    x = x < -Deverb::kFullScale ? -Deverb::kFullScale : x;
    double y = x + depth * double(entry);
    y = y > clip ? clip : y;
    y = y < -clip ? -clip : y;
    return y;
}

// The shaper, the clip and the echo over a run of samples whose table
// entries are already in out. Sample j reads echo entry j and writes entry
// j - 1, which the read of sample j - 1 has already taken: the loop only
// ever writes behind its reads, and vectorises.
ZP140_VECTOR_LOOP void
echo_run(const float* __restrict in, float* __restrict out, float* line, int32 count,
    double depth, double clip, double send, double back)
{
    for (int32 j = 0; j < count; j++) {
        const double y = shape(in[j], out[j], depth, clip);
        const double e = line[j];
        out[j] = float(y + e);
        line[j - 1] = float(y * send + back * e);
    }
}

} // namespace

Deverb::Deverb()
    : distTable{nullptr, 0}, delaySend(0.0f), feedback(0.0f), distDepth(0.0f), clipLevel(0.0f),
      delayLen(kInitialDelayLen), readPos(0)
{
    Distort(0);
    if (delayLine.GetBuf(kInitialDelayLen) == nullptr)
        delayLen = 1;
    calc_disttbl();
}

Deverb::~Deverb()
{
    // The three buffers free their samples, then the Element part
    // disconnects.
}

void
Deverb::Distort(int amount)
{
    distDepth = float(3.0 * double(amount));
}

void
Deverb::calc_disttbl()
{
    distTable.buf = sine_table();
    distTable.size = kTableSize;
}

int32
Deverb::EchoLength(float stepLength)
{
    // The echo needs at least one sample; a step too short to give one (or
    // a negative one) leaves an echo of one sample.
    const int32 length = trunc_to_int32(float(kStepsPerEcho * double(stepLength)));
    return length < 1 ? 1 : length;
}

status_t
Deverb::ReserveStepLength(double samples)
{
    if (!(samples > 0.0) || samples * kStepsPerEcho > double(kMostReservedEcho))
        return B_BAD_VALUE;
    // The step arrives as a float, and every step up to samples gives an
    // echo no longer than this one (the roundings keep order). A host that
    // works out its longest step by another route than the steps it sends
    // may fall short of one by a rounding, so the room is made for the
    // next float up.
    const float longest = std::nextafter(float(samples), INFINITY);
    const int32 length = EchoLength(longest);
    if (length > kMostReservedEcho)
        return B_BAD_VALUE;
    return delayLine.Reserve(length);
}

void
Deverb::SetDelayLength(int32 length)
{
    if (length > delayLen) {
        // A length beyond any before clears the whole memory (the memory
        // the echo has always been given fresh for it), whether or not it
        // had room reserved; within the length seen before only the newly
        // used part is cleared. Out of memory the echo keeps its length.
        float* line = delayLine.GetBuf(length);
        if (line == nullptr)
            return;
        std::memset(line + delayLen, 0, sizeof(float) * size_t(length - delayLen));
    }
    delayLen = length;
    // With a single sample there is no later sample to bring the positions
    // back into range after a shrink; both sit on the one sample there is.
    if (delayLen == 1)
        readPos = 0;
}

void
Deverb::Message(SynthMessage code, float value)
{
    switch (code) {
        case SM_STEP_LENGTH:
            SetDelayLength(EchoLength(value));
            break;
        case SM_RESET:
            outBuf.Reset();
            delayLine.Reset();
            break;
        default:
            break;
    }
    Element::Message(code, value);
}

void
Deverb::Process(const float* in, int count, int channels)
{
    if (output == nullptr)
        return;
    float* line = delayLine.GetBuf(delayLen);
    float* out = outBuf.GetBuf(count);
    const float* table = distTable.buf;
    if (line == nullptr || out == nullptr || in == nullptr || table == nullptr) {
        output->Process(out, 0, channels);
        return;
    }

    // The controls as they stand at the start of the block.
    const double depth = float(distDepth);
    const double send = float(delaySend);
    const double back = float(feedback);
    clipLevel = float(1000.0 / (depth + 0.1) + 8000.0);
    const double clip = clipLevel;
    const int32 length = delayLen;

    // The write position trails the read position by one sample, so a
    // sample written now is read back length - 1 samples later.
    int32 readAt = readPos;
    int32 writeAt = readAt - 1;
    if (writeAt < 0)
        writeAt += length;

    int32 i = 0;
    while (i < count) {
        // Each position advances by one per sample and is reduced by the
        // length once it reaches it. Where the write position trails the
        // read position by one inside the memory, a run up to the end of
        // the memory needs no test and no wrap, and is worked out in bulk.
        // Elsewhere (the read position at the start of the memory, one
        // sample of echo, or positions beyond a length just shrunk) one
        // sample at a time: one reduction per sample brings the positions
        // back over the following samples, and they never leave the
        // allocation, which only grows.
        if (readAt > 0 && readAt < length && writeAt == readAt - 1) {
            const int32 run = std::min(count - i, length - readAt);
            ProcessRun(in + i, out + i, line + readAt, run, depth, clip, send, back);
            i += run;
            readAt += run;
            writeAt += run;
        } else {
            const float sample = in[i];
            const double y = shape(sample, table[table_index(sample)], depth, clip);
            const double e = line[readAt];
            out[i] = float(y + e);
            line[writeAt] = float(y * send + back * e);
            i++;
            readAt++;
            writeAt++;
        }
        if (readAt >= length)
            readAt -= length;
        if (writeAt >= length)
            writeAt -= length;
    }
    readPos = readAt;

    output->Process(out, count, channels);
}

void
Deverb::ProcessRun(const float* in, float* out, float* line, int32 count, double depth,
    double clip, double send, double back)
{
    // First the shaper's table entries, gathered into the output block:
    // the indexes several samples at once, then the look-ups, the one step
    // that goes one sample at a time.
    index_run(in, out, count);
    const float* __restrict table = distTable.buf;
    for (int32 j = 0; j < count; j++)
        out[j] = table[int32(out[j])];

    // Then the rest, several samples at once.
    echo_run(in, out, line, count, depth, clip, send, back);
}
