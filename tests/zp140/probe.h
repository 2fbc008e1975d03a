// A chain node for tests: records every block and message it receives and
// passes them on when it has an output.
#ifndef ZP140_TEST_PROBE_H
#define ZP140_TEST_PROBE_H

#include <synel.h>

#include <vector>

class Probe : public Element {
public:
    struct Event {
        bool isBlock;       // a Process call, otherwise a message
        SynthMessage code;  // messages
        float value;        // messages
        int count;          // blocks: frames
        bool hadSamples;    // blocks: in was not null
    };

    void Process(const float* in, int count, int channels) override
    {
        events.push_back({true, SM_STEP_LENGTH, 0.0f, count, in != nullptr});
        if (in != nullptr)
            samples.insert(samples.end(), in, in + count * channels);
        if (output != nullptr)
            output->Process(in, count, channels);
    }

    void Message(SynthMessage code, float value) override
    {
        events.push_back({false, code, value, 0, false});
        Element::Message(code, value);
    }

    int CountBlocks() const
    {
        int blocks = 0;
        for (const Event& event : events)
            blocks += event.isBlock ? 1 : 0;
        return blocks;
    }

    // Messages with the given code, in order.
    std::vector<Event> MessagesOf(SynthMessage code) const
    {
        std::vector<Event> found;
        for (const Event& event : events) {
            if (!event.isBlock && event.code == code)
                found.push_back(event);
        }
        return found;
    }

    std::vector<Event> events;
    std::vector<float> samples;
};

// A source that hands out a fixed block, for driving a node directly.
inline void
Feed(Element& node, const std::vector<float>& block)
{
    node.Process(block.data(), int(block.size()), 1);
}

#endif // ZP140_TEST_PROBE_H
