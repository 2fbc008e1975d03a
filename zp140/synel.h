// The synth's processing spine: the node class Element, the summing node
// Mixer, the grow-only sample buffer SampleBuf, and SharedValue, the
// wrapper that lets the knob panel's thread write a control while the
// rendering thread reads it.
//
// A chain is driven from its first node: each node works on the block it
// is given into a buffer of its own and hands that buffer on to its one
// output within the same call. Messages (a SynthMessage code and a float)
// travel the same way; every node acts on the codes it knows and passes
// every message on. Samples inside the chain are floats on the 16-bit
// scale (full scale +-32767). Connections never own: no node deletes
// another.
#ifndef ZP140_SYNEL_H
#define ZP140_SYNEL_H

#include <SupportDefs.h>
#include <SynthMessage.h>

#include <atomic>

// A value that one thread may write while another reads it, kept in the
// shape of a plain field so that the panel writes `vcf.cutoff`-style
// controls and reads them back as it would a float. Every access is a
// relaxed atomic load or store: a control is a single value whose change
// only has to reach the rendering thread by the next block, and the
// elements read each control once at the start of a block, so no ordering
// with other memory is needed. (The filter's rebuild flag, which does order
// its coefficients, is a separate atomic with release and acquire.)
// Note that a SharedValue is not a plain number for variadic calls: cast
// it (float(x)) before handing it to printf and the like.
template<typename T>
class SharedValue {
public:
    SharedValue(T value = T()) : fValue(value) {}
    SharedValue(const SharedValue&) = delete;

    operator T() const { return fValue.load(std::memory_order_relaxed); }

    T operator=(T value)
    {
        fValue.store(value, std::memory_order_relaxed);
        return value;
    }

    SharedValue& operator=(const SharedValue& other)
    {
        fValue.store(T(other), std::memory_order_relaxed);
        return *this;
    }

private:
    static_assert(std::atomic<T>::is_always_lock_free,
        "controls are read on the rendering thread and must not take a lock");
    std::atomic<T> fValue;
};

// Converts toward zero as a C++ cast does, but stays defined for values the
// host may send unchecked: NaN gives 0 and anything beyond the int32 range
// gives the nearest end of it.
int32 trunc_to_int32(double value);

// The rate a track and its elements are made for unless they are told
// otherwise, and the one every recorded sample of the synth was made at.
inline constexpr double kSynthDefaultRate = 44100.0;
// The rates the synth accepts. The hosts keep to 22050..192000 themselves;
// this wider range only keeps the rate-derived constants finite and
// meaningful (a table step of at least one sample, an echo that fits).
inline constexpr double kSynthLowestRate = 1000.0;
inline constexpr double kSynthHighestRate = 1000000.0;

// The rate as given when it is a finite number within the accepted range,
// kSynthDefaultRate otherwise: a track never runs at a rate it cannot
// derive its constants from.
double synth_sample_rate(double rate);

// A grow-only block of float samples. GetBuf(n) hands out at least n
// samples; when it has to grow, it grows to exactly n and clears the whole
// buffer, old samples included. It never shrinks, so once the longest block
// has been seen no further allocation happens.
//
// The memory behind it may be larger than size: Reserve(n) allocates room
// for n samples ahead of time (off the rendering thread), and a later
// GetBuf that grows size within that room still clears the whole buffer,
// exactly as a growth always has, but allocates nothing.
class SampleBuf {
public:
    SampleBuf();
    virtual ~SampleBuf();

    // Returns the samples, grown to n and cleared when n exceeds size.
    // Allocates only when n exceeds the capacity as well. Returns null (and
    // keeps the old samples) only when memory runs out.
    float* GetBuf(int n);
    // Sets all size samples to 0.
    void Reset();
    // Makes room for n samples without changing size or any sample held:
    // B_OK once the room is there, B_NO_MEMORY (with the buffer as it was)
    // when it cannot be had, B_BAD_VALUE for a negative n.
    status_t Reserve(int n);
    // The samples the memory holds, at least size.
    int32 Capacity() const { return fCapacity; }

    float* buf;
    int32 size;

private:
    SampleBuf(const SampleBuf&) = delete;
    SampleBuf& operator=(const SampleBuf&) = delete;

    int32 fCapacity;
};

class Element;

// One entry of an element's list of inputs. The list belongs to the
// element; the elements it names do not.
struct ElementLink {
    Element* element;
    ElementLink* previous;
    ElementLink* next;
};

// A processing node with any number of inputs and at most one output.
class Element {
public:
    Element();

    // The virtual operations keep the order in which the chain's nodes have
    // always declared them.
    // Appends element to the inputs; the same element may be listed twice.
    virtual void AddInput(Element* element);
    // Removes the first entry equal to element, if there is one.
    virtual void RemoveInput(Element* element);
    // Forgets the output (without telling it).
    virtual void RemoveOutput();
    // Disconnects from both sides: every input forgets its output, and the
    // output forgets this node. The neighbours stay alive.
    virtual ~Element();
    // Works on count frames of channels samples each. The base does nothing.
    virtual void Process(const float* in, int count, int channels);
    // Nothing in the synth flushes; the slot stays for the chain's shape.
    virtual void Flush();
    // The base passes the message on to the output.
    virtual void Message(SynthMessage code, float value);

    // Connects this node to element, moving it out of the inputs of the
    // previous output first, so that both sides always agree. A null
    // element just disconnects.
    void SetOutput(Element* element);

    int32 CountInputs() const { return fInputCount; }
    // The index-th input in the order added, or null past the end.
    Element* InputAt(int32 index) const;

    // The nodes that feed this one, in the order they were added.
    ElementLink* inputs;
    // The node this one feeds; null when unconnected.
    Element* output;

private:
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    ElementLink* fLastInput;
    int32 fInputCount;
};

// Sums the blocks of its inputs. The driver lets each input deliver its
// block and calls CycleInput after each; the first input's block is
// copied, the others are added on top, and the last CycleInput of a cycle
// sends the sum onward. With one input every block goes on at once.
class Mixer : public Element {
public:
    Mixer();
    virtual ~Mixer();

    virtual void Process(const float* in, int count, int channels);
    // Clears the block being summed.
    virtual void Reset();

    // Marks the current input as delivered; sends the sum when all have.
    void CycleInput();
    // A driver that calls CycleInput while a lone input's block is still
    // as that input delivered it (the synth track, whose chain keeps every
    // block until the next one) lets the mixer hand that block on as it
    // stands: a lone block is its own sum, and needs no copy. Off at first.
    void PassLoneBlocks(bool pass);

    // The block being summed.
    SampleBuf mixBuf;
    // Inputs that have delivered in the current cycle.
    int32 delivered;
    // Samples written by the current input so far.
    int32 fill;

private:
    // Grows mixBuf to size samples, keeping what it holds.
    bool Grow(int32 size);
    // Copies a block handed on unsummed into mixBuf after all.
    void TakePassed();

    bool fPassLoneBlocks;
    // The block of a lone input that CycleInput hands on as it stands;
    // null when the sum is in mixBuf.
    const float* fPassed;
};

#endif // ZP140_SYNEL_H
