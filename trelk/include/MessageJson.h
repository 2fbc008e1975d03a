// A BMessage as JSON, losing nothing: the what code, every field in order
// with its type, every item exactly (floats and doubles bit for bit, raw
// data as base64, sub-messages nested). The form is described in
// docs/song-format.md ("Settings"):
//
//   {"what": "Prog", "fields": {"ZP_cutoff": {"float": 0.35},
//                               "ZP_tune": {"int16": -2}}}
#ifndef TRELK_MESSAGE_JSON_H
#define TRELK_MESSAGE_JSON_H

#include <SupportDefs.h>

#include <nlohmann/json.hpp>

#include <string>

class BMessage;

using ordered_json = nlohmann::ordered_json;

struct JsonProblem {
    // JSON pointer of the value at fault, relative to the document root.
    std::string pointer;
    std::string message;
};

// The JSON form of a message. Never fails.
ordered_json message_to_json(const BMessage& message);

// Fills message (emptied first) from its JSON form found at pointer. On
// failure returns false with the problem; the message is then incomplete.
bool json_to_message(const ordered_json& value, const std::string& pointer, BMessage* message,
    JsonProblem* problem);

// Floats in JSON: the shortest decimal that reads back to the same float
// through a double (what a JSON reader does), else "bits:0x...." with the
// exact bit pattern; the same for doubles. Exposed for the tests.
ordered_json float_to_json(float value);
ordered_json double_to_json(double value);

// The name a field's type has in the JSON form ("float", "double",
// "string", ...), or "data" for a type without a name of its own.
std::string message_type_key(type_code type);

// Base64 (RFC 4648, with padding). decode returns false for anything that
// is not canonical base64.
std::string base64_encode(const void* data, size_t size);
bool base64_decode(const std::string& text, std::string* bytes);

#endif
