// The 303-style lines of 16 steps that the songs the trelk benchmarks make
// play, track t the line t mod 4.
#ifndef TRELK_BENCH_LINES_H
#define TRELK_BENCH_LINES_H

inline const char* const kBenchLines[] = {
    "C3 C3 C4~ C3 . D#3 C3 - F3~ G3 . C3 A#2 C3~ C4 .",
    "A2 - A3 . C3~ D3 . A2 G2 . A2~ A3 C3 . E3 -",
    "F2 F3 . F2 G#2~ A#2 . C3 F2 - . F3~ D#3 C3 . F2",
    "D3 . D3~ D4 C4 A#3 . G3 - F3 . D3~ F3 G3 A3 .",
};

#endif
