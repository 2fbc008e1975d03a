// Reading JSON text into ordered_json (MessageJson.h) in time and memory
// linear in the text, with a limit on nesting. nlohmann-json's own reader
// keeps an object's keys in order by looking each new key up among the
// ones before it, so an object of many keys costs time by the square of
// their number; this one appends them, and leaves finding a repeated key
// to JsonPositions (an object read here may hold a key twice, in order).
#ifndef TRELK_JSON_READER_H
#define TRELK_JSON_READER_H

#include <MessageJson.h>

#include <cstddef>
#include <string>

// Objects and lists nest at most this deep (the outermost value is level
// 1). Deep enough for settings messages nested as deep as a message may
// be (32, four levels of JSON each), shallow enough that every reader and
// writer of the document may recurse.
constexpr int kMaxJsonNesting = 256;

struct JsonReadError {
    // Byte offset in the text of where reading stopped.
    size_t offset = 0;
    std::string message;
};

// Reads text, which must hold exactly one JSON value. On failure returns
// false; *json is then unspecified.
bool read_json(const std::string& text, ordered_json* json, JsonReadError* error);

#endif
