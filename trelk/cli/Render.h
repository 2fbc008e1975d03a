// trelk render: a song or a MIDI file through the add-ons' tracks into an
// audio file, checked before anything is rendered and committed only when
// every track was heard.
#ifndef TRELK_CLI_RENDER_H
#define TRELK_CLI_RENDER_H

#include <Song.h>
#include <TrackPool.h>

#include "Commands.h"
#include "Isolation.h"
#include "RenderLoop.h"

#include <string>
#include <vector>

struct RenderOptions {
    // "-": standard input, and standard output.
    std::string input;
    std::string output;
    // --stems DIR: a file a track there.
    std::string stems;
    // --normalize LUFS and --true-peak-max DBTP; empty when not given.
    std::string normalize;
    std::string truePeakMax;
    std::string bits = "16";
    // none or tpdf: how 16 and 24-bit samples are rounded.
    std::string dither = "tpdf";
    std::string format;
    std::string trackKind;
    std::string instrument;
    int channel = 0;
    int transpose = 0;
    int stepsPerBeat = 4;
    std::vector<std::string> controls; // --cc CC=knob
    // MIDI files: --part CH=KIND[:INSTRUMENT][,SOUND], each channel named
    // on a track of its own, and --gain CH=G.
    std::vector<std::string> parts;
    std::vector<std::string> gains;
    // The sound of the tracks made from --track: a preset's name, a
    // settings file, a program of the instrument (-1: none).
    std::string preset;
    std::string settings;
    int program = -1;
    // --tail: seconds, "auto", or empty for the default (the song's own
    // tail; auto for MIDI files).
    std::string tail;
    // --from and --to, bars from 1; empty when not given.
    std::string from;
    std::string to;
    int jobs = trelk_core_count();
    // Blocks end on every multiple of this from the start, as in a live
    // player whose sound system asks for that many frames at a time.
    int blockSize = kRenderBlockGrid;
    int rate = kTrelkDefaultSampleRate;
    IsolationOptions isolation;
};

// The render command; an exit code from the table in ExitCodes.h.
int render_command(const CommandOptions& options, const RenderOptions& render);

#endif
