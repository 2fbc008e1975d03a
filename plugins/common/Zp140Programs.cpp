// The programs, in the song's own units (see Zp140Sound).
#include "Zp140Programs.h"

const Zp140Sound kZp140Programs[kZp140ProgramCount] = {
    {"Init", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0},
    // The four lines of examples/acid.json and the lead of
    // examples/gear-change.json.
    {"acid", 0.28f, 0.82f, 0.65f, 0.45f, 0.3f, 0.35f, 2500.0f, 0},
    {"scream", 0.42f, 0.9f, 0.8f, 0.3f, 0.2f, 0.45f, 15000.0f, 12},
    {"sub", 0.08f, 0.1f, 0.15f, 0.8f, 0.0f, 0.0f, 0.0f, 0},
    {"blip", 0.5f, 0.6f, 0.5f, 0.2f, 0.6f, 0.6f, 1000.0f, 0},
    {"line", 0.22f, 0.88f, 0.75f, 0.55f, 0.45f, 0.5f, 6000.0f, 0},
};
