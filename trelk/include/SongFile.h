// Songs in their JSON form (docs/song-format.md): reading with errors that
// name the file, the line and the column, and writing a song back with its
// tracks' settings as their add-ons saved them.
#ifndef TRELK_SONG_FILE_H
#define TRELK_SONG_FILE_H

#include <JsonPositions.h>
#include <MessageJson.h>
#include <Song.h>

#include <string>
#include <vector>

// The version of the format this host writes; it reads every version from 1
// to this one. Version 2 added lanes (pattern objects and "automation") and
// "beats-per-bar".
constexpr int32 kSongFormatVersion = 2;

struct SongError {
    std::string file;
    // One-based; 0 when the error has no place in the text.
    int line = 0;
    int column = 0;
    std::string message;

    // "file:line:column: message", or "file: message".
    std::string Text() const;
};

// A song's text as read, kept so that a song can be written back with
// everything but its tracks' settings as the user wrote it.
struct SongDocument {
    std::string text;
    ordered_json json;
    JsonPositions positions;
};

// Reads a song from text; file names it in errors.
bool parse_song(const std::string& text, const std::string& file, Song* song,
    SongDocument* document, SongError* error);

// Reads the song file at path. *unreadable (when given) tells apart a file
// that could not be read from one whose content is wrong.
bool load_song(const std::string& path, Song* song, SongDocument* document, SongError* error,
    bool* unreadable = nullptr);

// An error about the value at pointer in a song that was read, placed at
// that value's line and column.
SongError song_error_at(const SongDocument& document, const std::string& file,
    const std::string& pointer, const std::string& message);

// An error at a place the reader kept (a lane's knob, an entry, a point),
// for what is found once the tracks exist: a knob the track does not have,
// a value outside the knob's range.
SongError song_error_at_place(const std::string& file, const SongPlace& place,
    const std::string& message);

// The document again, with the settings of track i replaced by settings[i]
// (one message per track), as indented JSON ending in a newline.
std::string resave_song(const SongDocument& document, const std::vector<BMessage>& settings);

#endif
