// The song the tests of faulty instruments play: the test instrument whose
// faults TEST_INSTRUMENT_FAULT chooses (first, so that it adds into
// silence) beside a Zp140, two bars; without faulty, the Zp140 alone. The
// faulty track's first note comes on the third step, so that a fault in
// the call that hands over events strikes after it has been heard.
#ifndef TRELK_TEST_FAULTY_SONG_H
#define TRELK_TEST_FAULTY_SONG_H

#include <string>

inline std::string faulty_duo_song(bool faulty, int tempo)
{
    const std::string lead = R"({"name": "faulty", "kind": "VSTi Wrap", "gain": 0.5,
     "settings": {"fields": {"plugin_name": {"string": "ti_faulty.so"}}},
     "patterns": {"a": "- - A4 C5 E5 . A5 . G4 . E4 . C5 . A4 ."}},
    )";
    return std::string(R"({"format": "trelk-song", "version": 1, "tempo": )")
        + std::to_string(tempo) + R"(, "tail": 0,
 "tracks": [)" + (faulty ? lead : "")
        + R"({"name": "bass", "kind": "Zp140", "patterns": {"a": "A2 A2 C3 - E2 A2~ A3 G2 A2 A2 C3 - E2 A2~ A3 G2"}}],
 "arrangement": [{"play": {)" + (faulty ? R"("faulty": "a", )" : "") + R"("bass": "a"}, "repeat": 2}]})";
}

#endif
