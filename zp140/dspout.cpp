// Float to 16-bit conversion at the end of the chain.
#include "dspout.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vectorise.h"

namespace {

// Clipped to +-32767 and truncated toward zero. Written without branches,
// so that several samples go at once.
ZP140_VECTOR_LOOP void
to_16_bit(const float* __restrict in, int16* __restrict target, int32 n)
{
    for (int32 i = 0; i < n; i++) {
        float x = in[i];
        x = x > 32767.0f ? 32767.0f : x;
        x = x < -32767.0f ? -32767.0f : x;
        // A value that is not a number has no 16-bit counterpart; it
        // becomes silence rather than an undefined conversion.
        x = x == x ? x : 0.0f;
        target[i] = static_cast<int16>(static_cast<int32>(x));
    }
}

} // namespace

DSPOut::DSPOut(int, int, int capacity) : bufsize(0), buffer(nullptr)
{
    if (capacity > 0) {
        buffer = new (std::nothrow) int16[capacity];
        if (buffer != nullptr) {
            bufsize = capacity;
            Reset();
        }
    }
}

DSPOut::~DSPOut()
{
    delete[] buffer;
}

void
DSPOut::Process(const float* in, int count, int channels)
{
    int32 n = count * channels;
    if (n > bufsize) {
        // The one diagnostic of the chain. The synth track never gets here:
        // it renders long blocks in pieces no longer than the capacity.
        std::printf("len>bufsize!*(\n");
        n = bufsize;
    }
    if (n <= 0)
        return;
    if (in == nullptr) {
        std::memset(buffer, 0, sizeof(int16) * static_cast<size_t>(n));
        return;
    }
    to_16_bit(in, buffer, n);
}

void
DSPOut::SoundEvent(int)
{
}

void
DSPOut::Reset()
{
    if (buffer != nullptr)
        std::memset(buffer, 0, sizeof(int16) * static_cast<size_t>(bufsize));
}
