// The element chain: nodes, their links, the mixer and the sample buffer.
#include "synel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

int32
trunc_to_int32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32>(value);
}

double
synth_sample_rate(double rate)
{
    // The comparisons are false for a value that is not a number, which
    // therefore falls back as well.
    if (std::isfinite(rate) && rate >= kSynthLowestRate && rate <= kSynthHighestRate)
        return rate;
    return kSynthDefaultRate;
}

// #pragma mark - SampleBuf

SampleBuf::SampleBuf() : buf(nullptr), size(0), fCapacity(0) {}

SampleBuf::~SampleBuf()
{
    std::free(buf);
}

float*
SampleBuf::GetBuf(int n)
{
    if (n > size) {
        if (n > fCapacity) {
            // The old samples are cleared anyway, so a fresh block does
            // instead of a copy.
            float* grown
                = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
            if (grown == nullptr)
                return nullptr;
            std::free(buf);
            buf = grown;
            fCapacity = n;
        }
        size = n;
        Reset();
    }
    return buf;
}

status_t
SampleBuf::Reserve(int n)
{
    if (n < 0)
        return B_BAD_VALUE;
    if (n <= fCapacity)
        return B_OK;
    // Unlike a growth of size, a reservation changes nothing audible: the
    // samples in use move along.
    float* grown = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n)));
    if (grown == nullptr)
        return B_NO_MEMORY;
    if (buf != nullptr)
        std::memcpy(grown, buf, sizeof(float) * static_cast<size_t>(size));
    std::free(buf);
    buf = grown;
    fCapacity = n;
    return B_OK;
}

void
SampleBuf::Reset()
{
    if (buf != nullptr)
        std::memset(buf, 0, sizeof(float) * static_cast<size_t>(size));
}

// #pragma mark - Element

Element::Element() : inputs(nullptr), output(nullptr), fLastInput(nullptr), fInputCount(0) {}

void
Element::AddInput(Element* element)
{
    // Links are made while a chain is built, never while it renders. Out of
    // memory the input is simply not listed.
    ElementLink* link = new (std::nothrow) ElementLink{element, fLastInput, nullptr};
    if (link == nullptr)
        return;
    if (fLastInput != nullptr)
        fLastInput->next = link;
    else
        inputs = link;
    fLastInput = link;
    fInputCount++;
}

void
Element::RemoveInput(Element* element)
{
    for (ElementLink* link = inputs; link != nullptr; link = link->next) {
        if (link->element != element)
            continue;
        if (link->previous != nullptr)
            link->previous->next = link->next;
        else
            inputs = link->next;
        if (link->next != nullptr)
            link->next->previous = link->previous;
        else
            fLastInput = link->previous;
        fInputCount--;
        delete link;
        return;
    }
}

void
Element::RemoveOutput()
{
    output = nullptr;
}

Element::~Element()
{
    for (ElementLink* link = inputs; link != nullptr; link = link->next)
        link->element->RemoveOutput();
    if (output != nullptr)
        output->RemoveInput(this);
    ElementLink* link = inputs;
    while (link != nullptr) {
        ElementLink* next = link->next;
        delete link;
        link = next;
    }
}

void
Element::Process(const float*, int, int)
{
}

void
Element::Flush()
{
}

void
Element::Message(SynthMessage code, float value)
{
    if (output != nullptr)
        output->Message(code, value);
}

void
Element::SetOutput(Element* element)
{
    if (output != nullptr)
        output->RemoveInput(this);
    output = element;
    if (element != nullptr)
        element->AddInput(this);
}

Element*
Element::InputAt(int32 index) const
{
    ElementLink* link = inputs;
    for (; link != nullptr && index > 0; index--)
        link = link->next;
    return link != nullptr && index == 0 ? link->element : nullptr;
}

// #pragma mark - Mixer

Mixer::Mixer() : delivered(0), fill(0), fPassLoneBlocks(false), fPassed(nullptr) {}

Mixer::~Mixer()
{
    // mixBuf frees its samples itself.
}

void
Mixer::Process(const float* in, int count, int channels)
{
    int32 n = count * channels;
    if (n <= 0)
        return;
    if (fill + n > mixBuf.size && !Grow(fill + n))
        return;
    // With one input the first block of a cycle is the whole sum: when the
    // driver keeps it until CycleInput, it is handed on from the input's own
    // buffer, as blocks are everywhere else in the chain, instead of being
    // copied here first.
    if (fPassLoneBlocks && delivered == 0 && fill == 0 && in != nullptr && CountInputs() == 1) {
        fPassed = in;
        fill = n;
        return;
    }
    // A second piece in the same cycle: the first one goes into the sum
    // after all.
    TakePassed();
    float* target = mixBuf.buf + fill;
    if (in == nullptr) {
        // A source without samples delivers silence.
        if (delivered == 0)
            std::memset(target, 0, sizeof(float) * static_cast<size_t>(n));
    } else if (delivered == 0) {
        std::memcpy(target, in, sizeof(float) * static_cast<size_t>(n));
    } else {
        for (int32 i = 0; i < n; i++)
            target[i] += in[i];
    }
    fill += n;
}

bool
Mixer::Grow(int32 size)
{
    // Grow keeping what the inputs of this cycle have already written: a
    // later, longer input must add to the earlier ones, not to a cleared
    // block.
    if (mixBuf.Reserve(size) != B_OK)
        return false;
    std::memset(
        mixBuf.buf + mixBuf.size, 0, sizeof(float) * static_cast<size_t>(size - mixBuf.size));
    mixBuf.size = size;
    return true;
}

void
Mixer::TakePassed()
{
    if (fPassed == nullptr)
        return;
    std::memcpy(mixBuf.buf, fPassed, sizeof(float) * static_cast<size_t>(fill));
    fPassed = nullptr;
}

void
Mixer::PassLoneBlocks(bool pass)
{
    fPassLoneBlocks = pass;
}

void
Mixer::Reset()
{
    // A lone block waiting to be handed on is the sum as well: the next
    // CycleInput sends the cleared mixBuf in its place.
    fPassed = nullptr;
    mixBuf.Reset();
}

void
Mixer::CycleInput()
{
    delivered++;
    if (delivered >= CountInputs()) {
        if (output != nullptr)
            output->Process(fPassed != nullptr ? fPassed : mixBuf.buf, fill, 1);
        delivered = 0;
    }
    fPassed = nullptr;
    fill = 0;
}
