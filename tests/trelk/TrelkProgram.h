// The trelk program as the tests run it: with the test add-on of kind
// "Tone" (a sine per note) unless a test names another add-on folder, and
// songs of one Tone track.
#ifndef TRELK_TEST_TRELK_PROGRAM_H
#define TRELK_TEST_TRELK_PROGRAM_H

#include "RunProgram.h"

#include <algorithm>
#include <string>
#include <vector>

inline RunResult trelk(std::vector<std::string> args, const RunOptions& options = RunOptions())
{
    if (std::find(args.begin(), args.end(), "--add-ons") == args.end())
        args.insert(args.begin(), {"--add-ons", TRELK_TONE_ADDON_DIR});
    return run_program(TRELK_PROGRAM, args, options);
}

inline std::string tone_song(const std::string& steps, const std::string& extra = "",
                             const std::string& settings = "")
{
    return R"({"format": "trelk-song", "version": 1, "tempo": 120)" + extra + R"(,
  "tracks": [{"name": "sine", "kind": "Tone")" +
           settings + R"(,
              "patterns": {"a": ")" +
           steps + R"("}}],
  "arrangement": [{"play": {"sine": "a"}}]
})";
}

// A song of four notes repeated: a beat (0.5 s at 120 BPM) each time.
inline std::string long_tone_song(int repeats)
{
    return R"({"format": "trelk-song", "version": 1, "tempo": 120,
  "tracks": [{"name": "t", "kind": "Tone", "patterns": {"a": "A4 C5 E5 A5"}}],
  "arrangement": [{"play": {"t": "a"}, "repeat": )" +
           std::to_string(repeats) + "}]}";
}

#endif
