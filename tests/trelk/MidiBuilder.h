// Builds Standard MIDI Files byte by byte for the tests.
#ifndef TRELK_TEST_MIDI_BUILDER_H
#define TRELK_TEST_MIDI_BUILDER_H

#include <cstdint>
#include <initializer_list>
#include <string>

namespace midi {

// Emits the low bytes of value, most significant first; higher bits are dropped, so be(0x1E240, 2)
// gives E2 40.
inline std::string be(uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; i--)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

inline std::string vlq(uint32_t value)
{
    std::string out(1, static_cast<char>(value & 0x7F));
    // Groups of seven bits go in front, each with the top bit set to say more follow: 200 becomes
    // 81 48, and 0 stays a single 00.
    while (value >>= 7)
        out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

inline std::string header(int format, int tracks, int division)
{
    // The 6 is the length of the three two-byte fields after it.
    return "MThd" + be(6, 4) + be(format, 2) + be(tracks, 2) + be(division, 2);
}

// Adds no end event itself, so events must already finish with end().
inline std::string track(const std::string& events)
{
    return "MTrk" + be(static_cast<uint32_t>(events.size()), 4) + events;
}

// An event: delta time and bytes.
inline std::string at(uint32_t delta, std::initializer_list<int> list)
{
    return vlq(delta) + bytes(list);
}

inline std::string tempo(uint32_t delta, uint32_t microseconds)
{
    // Three bytes hold the tempo: 500000 becomes 07 A1 20.
    return vlq(delta) + bytes({0xFF, 0x51, 0x03}) + be(microseconds, 3);
}

inline std::string end(uint32_t delta = 0)
{
    return at(delta, {0xFF, 0x2F, 0x00});
}

} // namespace midi

#endif
