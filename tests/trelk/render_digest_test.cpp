// Renders of the example songs, of a few songs made here and of a MIDI file
// through the real Zp140 add-on, each kept as a digest of its samples: a
// change to how the engine times its events shows as a changed digest.
// With TRELK_PRINT_DIGESTS=1 in the environment the test prints the new
// digests in the form of the table below instead of comparing them.
#include <ExitCodes.h>

#include <gtest/gtest.h>

#include "AudioCheck.h"
#include "MidiBuilder.h"
#include "RunProgram.h"
#include "TestFolder.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

RunResult trelk(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--add-ons", TRELK_BUILD_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args);
}

// FNV-1a over the bits of every sample, left and right interleaved.
uint64_t digest(const Audio& audio)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](float sample) {
        uint32_t bits;
        memcpy(&bits, &sample, sizeof(bits));
        for (int i = 0; i < 4; i++) {
            hash ^= (bits >> (8 * i)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    };
    for (size_t i = 0; i < audio.left.size(); i++) {
        add(audio.left[i]);
        add(audio.right[i]);
    }
    return hash;
}

const char* const kKnobs = R"("settings": {"fields": {"ZP_cutoff": {"float": 0.4},
    "ZP_resonance": {"float": 0.7}, "ZP_envmod": {"float": 0.6}, "ZP_decay": {"float": 0.5},
    "ZP_delay": {"float": 0.3}, "ZP_feedback": {"float": 0.4}}})";

std::string song(const std::string& head, const std::string& tracks,
    const std::string& arrangement)
{
    return R"({"format": "trelk-song", "version": 1, )" + head + R"(, "tracks": [)" + tracks
        + R"(], "arrangement": [)" + arrangement + "]}";
}

std::string zp140(const std::string& name, const std::string& patterns,
    const std::string& extra = "")
{
    return R"({"name": ")" + name + R"(", "kind": "Zp140", )" + kKnobs + extra
        + R"(, "patterns": {)" + patterns + "}}";
}

struct Case {
    const char* name;
    std::string text; // empty: the example of that name
};

std::vector<Case> cases()
{
    return {
        {"acid.json", ""},
        {"minimal.json", ""},
        {"gear-change.json", ""},
        // Ties and slides that cross repeats and sections, a section longer
        // and one shorter than its patterns, changes of tempo, a note that
        // sounds to the very end and a tail.
        {"sections.json",
            song(R"("tempo": 133.3, "steps-per-beat": 3, "tail": 0.7)",
                zp140("a", R"("x": "C3 - E3~ G3 | . A3:0.6 - -", "y": "C4~ D4~ E4")")
                    + "," + zp140("b", R"("z": "- G2 . G2:0.8 - . G3~ G2")", R"(, "pan": -0.4)"),
                R"({"play": {"a": "x", "b": "z"}, "repeat": 3},
                   {"play": {"a": "y"}, "length": 5, "tempo": 97},
                   {"play": {"a": "x", "b": "z"}, "length": 3, "repeat": 2, "tempo": 150},
                   {"play": {"b": "z"}, "tempo": 61.7},
                   {"play": {"a": "y", "b": "z"}})"),
        },
        // The fastest steps there are, a slide into every next section.
        {"fast.json",
            song(R"("tempo": 999, "steps-per-beat": 32)",
                zp140("a", R"("x": "C4 D4~ E4 - - . F4~", "y": "- G4 . A4~")"),
                R"({"play": {"a": "x"}, "repeat": 50}, {"play": {"a": "y"}, "repeat": 40},
                   {"play": {"a": "x"}, "repeat": 30, "tempo": 20.5})"),
        },
        // A note held to the end with no tail: its stop falls on the end.
        {"held-to-end.json",
            song(R"("tempo": 90)", zp140("a", R"("x": ". C3 - -")"),
                R"({"play": {"a": "x"}, "repeat": 2})"),
        },
    };
}

std::string midi_file()
{
    using namespace midi;
    return header(0, 1, 96)
        + track(at(0, {0x90, 40, 110}) + at(48, {0x90, 47, 90}) + at(48, {0x80, 40, 0})
            + at(0, {0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}) + at(30, {0x80, 47, 0})
            + at(0, {0x90, 43, 100}) + at(96, {0x80, 43, 0}) + end());
}

const struct {
    const char* name;
    uint64_t digest;
    int64_t frames;
} kExpected[] = {
    {"acid.json", 0x87510941020afa97ull, 7583436},
    {"minimal.json", 0x9c9de1694cc58e15ull, 382788},
    {"gear-change.json", 0x7ce49f09ba320eb2ull, 1742021},
    {"sections.json", 0x7911de1bf21e2acdull, 499133},
    {"fast.json", 0xfa0aae42bda01769ull, 889256},
    {"held-to-end.json", 0x5ebcb75abc7d7c01ull, 58800},
    {"tune.mid", 0x5556cbded5db8ca5ull, 45202},
};

TEST(RenderDigests, EverySongRendersTheSameSamples)
{
    const bool print = getenv("TRELK_PRINT_DIGESTS") != nullptr;
    TestFolder folder;
    folder.Write("tune.mid", midi_file());
    std::vector<std::pair<std::string, std::vector<std::string>>> runs;
    for (const Case& c : cases()) {
        std::string input = c.text.empty() ? std::string(TRELK_SOURCE_DIR) + "/examples/" + c.name
                                           : folder.Write(c.name, c.text);
        runs.push_back({c.name, {"render", input}});
    }
    // Init, every knob at 0: the synth's sound as it was before MIDI files
    // started with a preset of their own, so that the digest holds.
    // --tail 0: the file's own length, as before MIDI files rang out.
    runs.push_back({"tune.mid",
        {"render", folder / "tune.mid", "--track", "Zp140", "--preset", "Init", "--tail", "0"}});

    for (auto& [name, args] : runs) {
        SCOPED_TRACE(name);
        args.insert(args.end(), {"-b", "float", "-q", "-o", folder / "out.wav"});
        RunResult run = trelk(args);
        ASSERT_EQ(run.exitCode, kExitOK) << run.err;
        Audio audio = read_audio(folder / "out.wav");
        ASSERT_TRUE(audio.ok);
        if (print) {
            printf("    {\"%s\", 0x%016" PRIx64 "ull, %" PRId64 "},\n", name.c_str(),
                digest(audio), audio.frames);
            continue;
        }
        bool found = false;
        for (const auto& expected : kExpected) {
            if (name != expected.name)
                continue;
            found = true;
            EXPECT_EQ(audio.frames, expected.frames);
            EXPECT_EQ(digest(audio), expected.digest);
        }
        EXPECT_TRUE(found) << "no digest recorded";
    }
}

} // namespace
