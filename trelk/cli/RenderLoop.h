// The render command's loop: the song's frames from the engine into the
// audio file, with the progress line kept up to date.
#ifndef TRELK_RENDER_LOOP_H
#define TRELK_RENDER_LOOP_H

#include <string>

class AudioFileWriter;
class Progress;
class SongEngine;

#include <SupportDefs.h>

// Where blocks end unless told otherwise: every 4096 frames.
inline constexpr int32 kRenderBlockGrid = 4096;

// Renders everything the engine has left into the writer and finishes the
// engine. Blocks end every blockGrid frames whatever the engine's jobs, so
// every number of jobs gives the same samples. With one job it renders and writes
// blockGrid frames at a time on this thread; with several it renders longer
// calls (which keep the engine's threads busy for many blocks) and writes
// each on a thread of its own while the next one renders. False, with
// *why, when a write fails.
bool render_song(SongEngine& engine, AudioFileWriter& writer, Progress& progress,
    int64 blockGrid, std::string* why);

#endif
