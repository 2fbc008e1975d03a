// The sine waveshaper, the hard clip and the feedback echo.
#include "deverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

Deverb::Deverb()
    : delaySend(0.0f), feedback(0.0f), distDepth(0.0f), clipLevel(0.0f),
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
    float* table = distTable.GetBuf(kTableSize);
    if (table == nullptr)
        return;
    for (int32 i = -32768; i <= 32767; i++)
        table[i + 32768] = float(std::sin(std::numbers::pi * double(i) * 0x1p-15));
}

void
Deverb::SetDelayLength(int32 length)
{
    // The echo needs at least one sample; a step too short to give one (or
    // a negative one) leaves an echo of one sample.
    if (length < 1)
        length = 1;
    if (length > delayLen) {
        // Growing the allocation clears the whole memory; within the
        // allocation only the newly used part is cleared. Out of memory the
        // echo keeps its length.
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
            SetDelayLength(trunc_to_int32(float(kStepsPerEcho * double(value))));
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

    const float* __restrict source = in;
    float* __restrict target = out;
    int32 i = 0;
    while (i < count) {
        // Each position advances by one per sample and is reduced by the
        // length once it reaches it. Within a run that ends where the first
        // of them reaches the length, neither wraps, so the loop below needs
        // no test; the reduction follows the run. After a shrink of the echo
        // a position may lie beyond the length: then the run is one sample,
        // and one reduction per sample brings it back over the following
        // samples (it never leaves the allocation, which only grows).
        int32 run = count - i;
        if (readAt < length)
            run = std::min(run, length - readAt);
        else
            run = 1;
        if (writeAt < length)
            run = std::min(run, length - writeAt);
        else
            run = 1;

        const float* readFrom = line + readAt;
        float* writeTo = line + writeAt;
        for (int32 j = 0; j < run; j++, i++) {
            const double sample = source[i];
            double x = sample > kFullScale ? kFullScale : sample;
            x = x < -kFullScale ? -kFullScale : x;
            // The table index comes from the same limits taken the other way
            // round, which give a bound rather than a value that is not a
            // number: the same index for every number, and one inside the
            // table for anything else. Such an input then stays not a number
            // through y and the output, and the final 16-bit conversion turns
            // it into silence.
            double limited = sample < kFullScale ? sample : kFullScale;
            limited = limited > -kFullScale ? limited : -kFullScale;
            const int32 k = int32(limited + 32768.0);
            double y = x + depth * double(table[k]);
            y = y > clip ? clip : y;
            y = y < -clip ? -clip : y;
            const double e = readFrom[j];
            target[i] = float(y + e);
            writeTo[j] = float(y * send + back * e);
        }
        readAt += run;
        writeAt += run;
        if (readAt >= length)
            readAt -= length;
        if (writeAt >= length)
            writeAt -= length;
    }
    readPos = readAt;

    output->Process(out, count, channels);
}
