// Binding a song's lanes to the knobs of its tracks, once the tracks are
// made: each track's add-on publishes the knobs the host may turn
// (TrelkHost::PublishKnobs), and a lane names one of them.
#ifndef TRELK_SONG_LANES_H
#define TRELK_SONG_LANES_H

#include <Song.h>
#include <SongFile.h>

#include <string>
#include <vector>

class Track;

// Sets the knobIndex of every lane of the song (tracks[i] is song track
// i): a knob by the name its track publishes (a Zp140 knob, the name a VST
// instrument reports for a parameter; a name that matches none exactly is
// looked up again without regard to case, where that finds one), or a
// parameter by its index, "param:N" from 0. An unknown name, or a value
// outside the knob's range, fails with *error at the lane's place in file.
// A parameter index the track does not have, and a lane of a track that
// publishes no knobs at all (an instrument that did not load), give a
// warning and leave the lane unbound: it turns nothing.
bool trelk_bind_lanes(Song* song, const std::vector<Track*>& tracks, const std::string& file,
    std::vector<std::string>* warnings, SongError* error);

#endif
