// Converting messages to and from their JSON form. Every field goes through
// the message's typed-data calls (GetInfo, FindData, AddData), which check
// each item's size and form, so what reaches an add-on is well-formed.
#include <MessageJson.h>

#include <JsonPositions.h>
#include <Message.h>
#include <TypeConstants.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Turns a BMessage into ordered JSON and builds one back from it. Writing walks the message's
// fields by index, picks a type key from kTypeKeys for each and encodes the items one by one;
// nested messages recurse. Reading goes through Reader, which checks an object's keys, turns each
// item into the bytes a message stores and adds them, and stops at the first problem with a
// pointer to its place. Both directions share the type table, the base64 form and the "bits:0x"
// form, so a change to how one side writes a value needs the matching change on the other.
constexpr int32 kMaxNesting = 32;
// A message finds its fields by name one after the other, so each field
// added costs as many as are there already: this keeps a message read from
// a song (whose add-ons store a dozen fields) from costing the square of a
// huge number.
constexpr size_t kMaxFields = 1024;

// Ties a JSON key to a type code for both directions. "data" has no entry here: the lookups below
// report it as unknown, and their callers treat it apart.
struct TypeKey {
    const char* key;
    type_code code;
};

// The field types with a name of their own; anything else is "data" with
// its four-character "code".
const TypeKey kTypeKeys[] = {
    {"string", B_STRING_TYPE},
    {"int8", B_INT8_TYPE},
    {"uint8", B_UINT8_TYPE},
    {"int16", B_INT16_TYPE},
    {"uint16", B_UINT16_TYPE},
    {"int32", B_INT32_TYPE},
    {"uint32", B_UINT32_TYPE},
    {"int64", B_INT64_TYPE},
    {"uint64", B_UINT64_TYPE},
    {"bool", B_BOOL_TYPE},
    {"float", B_FLOAT_TYPE},
    {"double", B_DOUBLE_TYPE},
    {"message", B_MESSAGE_TYPE},
    {"raw", B_RAW_TYPE},
};

// Returns nullptr for a type without a key of its own; message_to_json then writes the field as
// "data" and adds its "code".
const char* key_of_type(type_code code)
{
    for (const TypeKey& entry : kTypeKeys) {
        if (entry.code == code)
            return entry.key;
    }
    return nullptr;
}

// Leaves *code as it was when the key is unknown, "data" included, so a caller must set it
// beforehand.
bool type_of_key(const std::string& key, type_code* code)
{
    for (const TypeKey& entry : kTypeKeys) {
        if (key == entry.key) {
            *code = entry.code;
            return true;
        }
    }
    return false;
}

// Lists the accepted keys for error texts. It is built from the table, so a type added there shows
// up in the messages too.
std::string all_type_keys()
{
    std::string list;
    for (const TypeKey& entry : kTypeKeys) {
        list += entry.key;
        list += ", ";
    }
    return list + "data";
}

// A four-character code as text when all four characters are printable.
ordered_json code_to_json(uint32 code)
{
    char text[5];
    // The highest byte comes first: 0x52454354 gives "RECT". One unprintable byte makes the whole
    // code a number, so 1 is written as 1 and not as text with control characters.
    for (int i = 0; i < 4; i++) {
        text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
        if (text[i] < 0x20 || text[i] > 0x7E)
            return code;
    }
    text[4] = '\0';
    return std::string(text);
}

// Accepts both forms that code_to_json writes and leaves *code alone on failure. The length is
// counted in bytes, so four characters outside ASCII do not pass.
bool code_from_json(const ordered_json& value, uint32* code)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() != 4)
            return false;
        uint32 result = 0;
        for (char c : text) {
            if (c < 0x20 || c > 0x7E)
                return false;
            result = (result << 8) | static_cast<uint8>(c);
        }
        *code = result;
        return true;
    }
    // A non-negative whole number may be held as signed or unsigned, depending on how the JSON
    // value was made, so both are taken. A fraction such as 1.0 is a float to the JSON library and
    // is refused.
    if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64>() >= 0)) {
        uint64 number = value.get<uint64>();
        if (number > 0xFFFFFFFFull)
            return false;
        *code = static_cast<uint32>(number);
        return true;
    }
    return false;
}

// Strict UTF-8: what a JSON writer accepts.
bool is_utf8(const char* text, size_t size)
{
    const uint8* s = reinterpret_cast<const uint8*>(text);
    size_t i = 0;
    while (i < size) {
        uint8 c = s[i];
        size_t extra;
        uint32 code;
        if (c < 0x80) {
            i++;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs that many bytes after it within the text. With a three-byte lead and
        // two bytes left, 2 <= 2 refuses it before the loop below can read past the end.
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; k++) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        static const uint32 kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        // Refuses code points written longer than needed, surrogates, and values past the last
        // code point. The bytes C1 BF decode to 0x7F, below the 0x80 that a two-byte form must
        // reach, so they fail; E2 82 AC gives 0x20AC, above 0x800, and passes.
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Writes the highest digit first and keeps leading zeros, because parse_hex_bits wants the exact
// count: 8 digits for a float, 16 for a double.
std::string hex_bits(uint64 bits, int digits)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text = "bits:0x";
    for (int i = digits - 1; i >= 0; i--)
        text += kHex[(bits >> (4 * i)) & 0xF];
    return text;
}

// The 7 is the length of "bits:0x", so a float's text is 15 characters and a double's 23.
// Upper-case digits are read as well, though hex_bits writes lower case.
bool parse_hex_bits(const std::string& text, int digits, uint64* bits)
{
    if (text.size() != 7 + static_cast<size_t>(digits) || text.compare(0, 7, "bits:0x") != 0)
        return false;
    uint64 value = 0;
    for (size_t i = 7; i < text.size(); i++) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = (value << 4) | static_cast<uint64>(digit);
    }
    *bits = value;
    return true;
}

// "inf", "-inf", "nan" or the exact bits; false for anything else.
template <typename Float, typename Bits>
bool float_from_text(const std::string& text, Float* value)
{
    if (text == "inf") {
        *value = std::numeric_limits<Float>::infinity();
        return true;
    }
    if (text == "-inf") {
        *value = -std::numeric_limits<Float>::infinity();
        return true;
    }
    if (text == "nan") {
        *value = std::numeric_limits<Float>::quiet_NaN();
        return true;
    }
    uint64 bits;
    // Two hex digits for each byte of the type, so the value always fits Bits and the narrowing
    // below drops nothing.
    if (!parse_hex_bits(text, 2 * sizeof(Float), &bits))
        return false;
    Bits narrow = static_cast<Bits>(bits);
    // Copies the bits instead of converting the number, which is what keeps a NaN's sign and
    // payload.
    memcpy(value, &narrow, sizeof(Float));
    return true;
}

// Encodes one item that is not a message; message_to_json handles those itself. The numeric cases
// copy as many bytes as their type has without looking at size, so they rely on the message
// holding items of the right size. The memcpy also means that data need not be aligned.
ordered_json item_to_json(type_code type, const void* data, ssize_t size)
{
    const char* bytes = static_cast<const char*>(data);
    switch (type) {
    case B_STRING_TYPE: {
        // The item ends in its NUL; the text is what comes before.
        size_t length = size > 0 ? static_cast<size_t>(size) - 1 : 0;
        if (is_utf8(bytes, length))
            return std::string(bytes, length);
        // Text that is not UTF-8 goes into an object, so a reader can tell it from a plain string
        // that happens to look like base64. The NUL is left out in both forms and _Item adds it
        // again.
        ordered_json encoded = ordered_json::object();
        encoded["base64"] = base64_encode(bytes, length);
        return encoded;
    }
    case B_INT8_TYPE: { int8 v; memcpy(&v, data, 1); return v; }
    case B_UINT8_TYPE: { uint8 v; memcpy(&v, data, 1); return v; }
    case B_INT16_TYPE: { int16 v; memcpy(&v, data, 2); return v; }
    case B_UINT16_TYPE: { uint16 v; memcpy(&v, data, 2); return v; }
    case B_INT32_TYPE: { int32 v; memcpy(&v, data, 4); return v; }
    case B_UINT32_TYPE: { uint32 v; memcpy(&v, data, 4); return v; }
    case B_INT64_TYPE: { int64 v; memcpy(&v, data, 8); return v; }
    case B_UINT64_TYPE: { uint64 v; memcpy(&v, data, 8); return v; }
    case B_BOOL_TYPE: {
        uint8 v;
        memcpy(&v, data, 1);
        // A byte other than 0 or 1 (possible in a message read from a file)
        // is kept as its number.
        if (v <= 1)
            return v == 1;
        return v;
    }
    case B_FLOAT_TYPE: { float v; memcpy(&v, data, 4); return float_to_json(v); }
    case B_DOUBLE_TYPE: { double v; memcpy(&v, data, 8); return double_to_json(v); }
    // Raw items and those of types without a key, as the bytes they are.
    default:
        return base64_encode(data, static_cast<size_t>(size));
    }
}

// Reads one JSON value into a message by recursion: Message calls _Field for each field, which
// calls _Item for plain items and Message again, one level deeper, for nested ones. Each returns
// false on the first problem, and callers pass that on without reporting again, so the pointer
// names the innermost place that failed.
class Reader {
public:
    explicit Reader(JsonProblem* problem) : fProblem(problem) {}

    bool Message(const ordered_json& value, const std::string& pointer, int32 depth,
        BMessage* message);

private:
    // Returns false in every case, so a caller can report and leave in one statement. A null
    // fProblem drops the report but not the failure.
    bool _Fail(const std::string& pointer, const std::string& message)
    {
        if (fProblem != nullptr) {
            fProblem->pointer = pointer;
            fProblem->message = message;
        }
        return false;
    }

    bool _Field(const std::string& name, const ordered_json& typed, const std::string& pointer,
        int32 depth, BMessage* message);
    bool _Item(type_code type, const std::string& key, const ordered_json& item,
        const std::string& pointer, std::string* bytes);
    template <typename T>
    bool _Integer(const ordered_json& item, const std::string& pointer, const std::string& key,
        std::string* bytes);

    // Belongs to the caller and may be null.
    JsonProblem* fProblem;
};

bool Reader::Message(const ordered_json& value, const std::string& pointer, int32 depth,
    BMessage* message)
{
    // Clears what the caller's message held. A missing "what" then reads as 0, which matches
    // message_to_json leaving the key out for 0.
    message->MakeEmpty();
    message->what = 0;
    // The outermost message has depth 0, so depth 32 still passes and 33 is refused. Checking
    // before anything is read bounds the recursion, however deep the JSON goes.
    if (depth > kMaxNesting)
        return _Fail(pointer, "messages are nested more than 32 deep");
    if (!value.is_object())
        return _Fail(pointer, "a message is an object with \"what\" and \"fields\"");
    // Unknown keys are refused instead of skipped, so a misspelt "fields" is reported and does not
    // quietly give an empty message.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() != "what" && it.key() != "fields")
            return _Fail(pointer + "/" + JsonPositions::EscapeKey(it.key()),
                "unknown key \"" + it.key() + "\" in a message (it has \"what\" and \"fields\")");
    }
    auto what = value.find("what");
    if (what != value.end() && !code_from_json(*what, &message->what))
        return _Fail(pointer + "/what",
            "\"what\" is a number from 0 to 4294967295 or four characters such as \"Prog\"");
    auto fields = value.find("fields");
    if (fields == value.end())
        return true;
    if (!fields->is_object())
        return _Fail(pointer + "/fields", "\"fields\" is an object of named, typed fields");
    // Checked before the first field is added, so an oversized object costs nothing but the count.
    if (fields->size() > kMaxFields)
        return _Fail(pointer + "/fields", "a message holds at most "
            + std::to_string(kMaxFields) + " fields");
    for (auto it = fields->begin(); it != fields->end(); ++it) {
        std::string fieldPointer = pointer + "/fields/" + JsonPositions::EscapeKey(it.key());
        if (!_Field(it.key(), it.value(), fieldPointer, depth, message))
            return false;
    }
    return true;
}

bool Reader::_Field(const std::string& name, const ordered_json& typed,
    const std::string& pointer, int32 depth, BMessage* message)
{
    if (name.empty() || name.size() > 255)
        return _Fail(pointer, "a field name is 1 to 255 bytes long");
    // The name is handed on as a C string below. A NUL would cut it short, and two different JSON
    // names could end up as one field.
    if (name.find('\0') != std::string::npos)
        return _Fail(pointer, "a field name cannot hold a NUL character");
    if (!typed.is_object())
        return _Fail(pointer,
            "field \"" + name + "\" needs its type, as in {\"float\": 0.5}");

    std::string key;
    type_code type = 0;
    bool fixedSize = true;
    bool haveCode = false;
    bool haveFixed = false;
    for (auto it = typed.begin(); it != typed.end(); ++it) {
        type_code code = 0;
        if (type_of_key(it.key(), &code) || it.key() == "data") {
            // A key is remembered once a type has been seen, so {"int32": 1, "float": 2} fails at
            // the second one.
            if (!key.empty())
                return _Fail(pointer, "field \"" + name + "\" has two types, \"" + key
                    + "\" and \"" + it.key() + "\"");
            key = it.key();
            type = code;
        } else if (it.key() == "code") {
            haveCode = true;
            if (!code_from_json(it.value(), &type))
                return _Fail(pointer + "/code",
                    "\"code\" is a type code: four characters such as \"RECT\", or a number");
        } else if (it.key() == "fixed-size") {
            haveFixed = true;
            if (!it.value().is_boolean())
                return _Fail(pointer + "/fixed-size", "\"fixed-size\" is true or false");
            fixedSize = it.value().get<bool>();
        } else {
            return _Fail(pointer + "/" + JsonPositions::EscapeKey(it.key()), "unknown field type \"" + it.key()
                + "\" (the types are " + all_type_keys() + ")");
        }
    }
    if (key.empty())
        return _Fail(pointer, "field \"" + name + "\" has no type (one of " + all_type_keys()
            + ")");
    if (key == "data") {
        if (!haveCode)
            return _Fail(pointer, "a \"data\" field needs its type \"code\"");
        if (type == B_ANY_TYPE)
            return _Fail(pointer + "/code", "\"ANYT\" is not a field type");
    } else {
        if (haveCode)
            return _Fail(pointer + "/code", "\"code\" belongs with \"data\" only");
        // The code was taken from the key above, unless "code" came later.
        type_of_key(key, &type);
    }
    // For the other types the size follows from the type or from the text, so the writer leaves
    // the key out and the reader refuses it.
    if (haveFixed && key != "raw" && key != "data")
        return _Fail(pointer + "/fixed-size", "\"fixed-size\" belongs with \"raw\" and \"data\"");

    // The key was found while walking this same object, so it exists; the const lookup used here
    // must not be given a missing one.
    const ordered_json& items = typed[key];
    std::string itemsPointer = pointer + "/" + key;
    // No item type is itself written as an array, so an array can only mean a list of items.
    // {"float": 0.5} and {"float": [0.5]} read the same.
    const bool many = items.is_array();
    // A field exists in a message only through its items, so an empty list would lose the field
    // without a word.
    if (many && items.empty())
        return _Fail(itemsPointer, "a field holds at least one item");
    const size_t count = many ? items.size() : 1;
    size_t firstSize = 0;
    for (size_t i = 0; i < count; i++) {
        const ordered_json& item = many ? items[i] : items;
        // The index joins the pointer only when there is an array: the third item of "gain" is at
        // /fields/gain/float/2, a bare one at /fields/gain/float.
        std::string itemPointer = many ? itemsPointer + "/" + std::to_string(i) : itemsPointer;
        status_t status;
        if (type == B_MESSAGE_TYPE) {
            BMessage inner;
            if (!Message(item, itemPointer, depth + 1, &inner))
                return false;
            status = message->AddMessage(name.c_str(), &inner);
        } else {
            std::string bytes;
            if (!_Item(type, key, item, itemPointer, &bytes))
                return false;
            // The first item sets the size for the rest. Raw items of 3 and 4 bytes fail at the
            // second unless "fixed-size" is false.
            if (i == 0)
                firstSize = bytes.size();
            else if (fixedSize && bytes.size() != firstSize && (key == "raw" || key == "data"))
                return _Fail(itemPointer, "the items of a fixed-size field have one size"
                    " (set \"fixed-size\": false for items of different sizes)");
            status = message->AddData(name.c_str(), type, bytes.data(),
                static_cast<ssize_t>(bytes.size()), fixedSize);
        }
        if (status != B_OK) {
            if (type == B_MESSAGE_TYPE)
                return _Fail(itemPointer, "messages are nested more than 32 deep");
            return _Fail(itemPointer, "this item is not a valid item of its type");
        }
    }
    return true;
}

// Range-checks a whole number against T and stores it in the machine's own byte order, as a
// message holds it. For int8, 127 and -128 pass while 200 and -129 fail; value is used only after
// that check.
template <typename T>
bool Reader::_Integer(const ordered_json& item, const std::string& pointer,
    const std::string& key, std::string* bytes)
{
    bool fits = false;
    T value = 0;
    if (item.is_number_unsigned()) {
        uint64 number = item.get<uint64>();
        fits = number <= static_cast<uint64>(std::numeric_limits<T>::max());
        value = static_cast<T>(number);
    } else if (item.is_number_integer()) {
        int64 number = item.get<int64>();
        // The upper bound is compared as unsigned, since the largest uint64 does not fit an int64.
        // Negative numbers skip that comparison, because as unsigned they would look huge.
        fits = number >= static_cast<int64>(std::numeric_limits<T>::min())
            && (number < 0 || static_cast<uint64>(number)
                <= static_cast<uint64>(std::numeric_limits<T>::max()));
        value = static_cast<T>(number);
    } else {
        return _Fail(pointer, "an " + key + " item is a whole number");
    }
    if (!fits)
        return _Fail(pointer, "out of range for " + key + " ("
            + std::to_string(static_cast<int64>(std::numeric_limits<T>::min())) + " to "
            + std::to_string(static_cast<uint64>(std::numeric_limits<T>::max())) + ")");
    bytes->assign(reinterpret_cast<const char*>(&value), sizeof(value));
    return true;
}

bool Reader::_Item(type_code type, const std::string& key, const ordered_json& item,
    const std::string& pointer, std::string* bytes)
{
    // The key decides here, not the type: a "data" field whose code is that of int32 still holds
    // base64, not a number.
    if (key == "raw" || key == "data") {
        if (!item.is_string() || !base64_decode(item.get_ref<const std::string&>(), bytes))
            return _Fail(pointer, "a " + key + " item is a base64 string");
        return true;
    }
    // The integer types differ only in their range and share one template; the rest fall through
    // to the switch below.
    switch (type) {
    case B_INT8_TYPE: return _Integer<int8>(item, pointer, key, bytes);
    case B_UINT8_TYPE: return _Integer<uint8>(item, pointer, key, bytes);
    case B_INT16_TYPE: return _Integer<int16>(item, pointer, key, bytes);
    case B_UINT16_TYPE: return _Integer<uint16>(item, pointer, key, bytes);
    case B_INT32_TYPE: return _Integer<int32>(item, pointer, key, bytes);
    case B_UINT32_TYPE: return _Integer<uint32>(item, pointer, key, bytes);
    case B_INT64_TYPE: return _Integer<int64>(item, pointer, key, bytes);
    case B_UINT64_TYPE: return _Integer<uint64>(item, pointer, key, bytes);
    default: break;
    }
    switch (type) {
    case B_STRING_TYPE: {
        std::string text;
        if (item.is_string()) {
            text = item.get<std::string>();
        } else if (item.is_object() && item.size() == 1 && item.contains("base64")
            && item["base64"].is_string()) {
            if (!base64_decode(item["base64"].get<std::string>(), &text))
                return _Fail(pointer + "/base64", "not a base64 string");
        } else {
            return _Fail(pointer, "a string item is a JSON string, or {\"base64\": ...} for"
                " bytes that are not UTF-8");
        }
        // A NUL inside the text is kept: the message stores it, though a
        // reader of the string as a C string stops there.
        *bytes = text;
        // Puts back the NUL that item_to_json left out: "abc" becomes 4 bytes, and an empty string
        // 1.
        bytes->push_back('\0');
        return true;
    }
    // Numbers from 0 to 255 are taken besides true and false, because item_to_json writes a byte
    // above 1 as its number. An unsigned number too large for int64 turns negative in the
    // conversion and fails the first comparison.
    case B_BOOL_TYPE: {
        uint8 value;
        if (item.is_boolean()) {
            value = item.get<bool>() ? 1 : 0;
        } else if (item.is_number_integer() && item.get<int64>() >= 0
            && item.get<int64>() <= 255) {
            value = static_cast<uint8>(item.get<int64>());
        } else {
            return _Fail(pointer, "a bool item is true or false");
        }
        bytes->assign(1, static_cast<char>(value));
        return true;
    }
    case B_FLOAT_TYPE: {
        float value;
        if (item.is_number()) {
            double number = item.get<double>();
            // Halfway between the largest float and the next power of two:
            // from there on a double rounds to infinity.
            const double kLimit = std::numeric_limits<float>::max() + std::ldexp(1.0, 103);
            // Numbers a little above the largest float are let through and round down to it. This
            // matters for round trips: float_to_json writes the largest float as 3.4028235e38,
            // which as a double lies just above it.
            if (std::fabs(number) >= kLimit)
                return _Fail(pointer, "out of range for a float");
            value = static_cast<float>(number);
        } else if (!item.is_string()
            || !float_from_text<float, uint32>(item.get_ref<const std::string&>(), &value)) {
            return _Fail(pointer, "a float item is a number, \"inf\", \"-inf\", \"nan\" or"
                " \"bits:0x\" and 8 hex digits");
        }
        bytes->assign(reinterpret_cast<const char*>(&value), sizeof(value));
        return true;
    }
    case B_DOUBLE_TYPE: {
        double value;
        if (item.is_number()) {
            value = item.get<double>();
        } else if (!item.is_string()
            || !float_from_text<double, uint64>(item.get_ref<const std::string&>(), &value)) {
            return _Fail(pointer, "a double item is a number, \"inf\", \"-inf\", \"nan\" or"
                " \"bits:0x\" and 16 hex digits");
        }
        bytes->assign(reinterpret_cast<const char*>(&value), sizeof(value));
        return true;
    }
    // Raw and "data" items returned above, and messages do not come here. A type added to
    // kTypeKeys ends up here until one of the two switches handles it.
    default:
        return _Fail(pointer, "unsupported field type");
    }
}

// Infinities and the one NaN that reading "nan" gives back are written by
// name; other NaNs keep their bits.
template <typename Float, typename Bits>
bool float_name(Float value, const char** name)
{
    if (std::isinf(value)) {
        *name = value > 0 ? "inf" : "-inf";
        return true;
    }
    // Compares bits, since a NaN is not equal even to itself. One with another sign or payload
    // gets no name, and the caller writes its bits.
    Float quiet = std::numeric_limits<Float>::quiet_NaN();
    Bits bits, quietBits;
    memcpy(&bits, &value, sizeof(bits));
    memcpy(&quietBits, &quiet, sizeof(bits));
    if (bits == quietBits) {
        *name = "nan";
        return true;
    }
    return false;
}

} // namespace

// Writes the shortest decimal that stands for the float, so 0.1f appears as 0.1 and not as
// 0.10000000149011612. The number is converted back and compared byte for byte, which also tells
// -0 from 0; whatever does not come back exactly is written as bits.
ordered_json float_to_json(float value)
{
    const char* name = nullptr;
    if (float_name<float, uint32>(value, &name))
        return name;
    if (std::isfinite(value)) {
        char text[64];
        // to_chars writes no NUL, and strtod needs one. The shortest form of a float is far below
        // 64 characters, so there is room for it.
        auto result = std::to_chars(text, text + sizeof(text), value);
        *result.ptr = '\0';
        double number = strtod(text, nullptr);
        float back = static_cast<float>(number);
        if (memcmp(&back, &value, sizeof(value)) == 0)
            return number;
    }
    uint32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return hex_bits(bits, 8);
}

// A finite double goes out as it is, since JSON numbers are held as doubles here and need no
// shorter form. What is left for the bits are NaNs other than the one named "nan".
ordered_json double_to_json(double value)
{
    const char* name = nullptr;
    if (float_name<double, uint64>(value, &name))
        return name;
    if (std::isfinite(value))
        return value;
    uint64 bits;
    memcpy(&bits, &value, sizeof(bits));
    return hex_bits(bits, 16);
}

// Gives the key under which message_to_json writes a field of this type.
std::string message_type_key(type_code type)
{
    const char* key = key_of_type(type);
    return key != nullptr ? key : "data";
}

ordered_json message_to_json(const BMessage& message)
{
    ordered_json result = ordered_json::object();
    if (message.what != 0)
        result["what"] = code_to_json(message.what);
    ordered_json fields = ordered_json::object();
    char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    // B_ANY_TYPE with a rising index visits every field in the message's order, until GetInfo
    // finds none at that index.
    for (int32 i = 0; message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; i++) {
        bool fixedSize = true;
        // The call by index does not tell whether the items have a fixed size, so the field is
        // asked again by name.
        message.GetInfo(name, &type, &count, &fixedSize);
        ordered_json items = ordered_json::array();
        for (int32 k = 0; k < count; k++) {
            if (type == B_MESSAGE_TYPE) {
                BMessage inner;
                message.FindMessage(name, k, &inner);
                items.push_back(message_to_json(inner));
            } else {
                // The pointer refers to the message's own storage, so the item is encoded at once
                // and nothing is freed here.
                const void* data = nullptr;
                ssize_t size = 0;
                message.FindData(name, type, k, &data, &size);
                items.push_back(item_to_json(type, data, size));
            }
        }
        const char* key = key_of_type(type);
        ordered_json typed = ordered_json::object();
        // A single item is written bare and several as an array; _Field reads both.
        typed[key != nullptr ? key : "data"] = count == 1 ? items[0] : items;
        if (key == nullptr)
            typed["code"] = code_to_json(type);
        // Written only when false, as _Field assumes true, and only for the two keys where _Field
        // allows it.
        if (!fixedSize && (key == nullptr || type == B_RAW_TYPE))
            typed["fixed-size"] = false;
        fields[name] = typed;
    }
    // An empty message is written as {}.
    if (!fields.empty())
        result["fields"] = fields;
    return result;
}

// The pointer is where value sits in its document and starts every reported position. On failure
// the message may hold the fields read before the problem, so use it only when this returns true.
bool json_to_message(const ordered_json& value, const std::string& pointer, BMessage* message,
    JsonProblem* problem)
{
    Reader reader(problem);
    return reader.Message(value, pointer, 0, message);
}

std::string base64_encode(const void* data, size_t size)
{
    static const char kAlphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint8* bytes = static_cast<const uint8*>(data);
    std::string text;
    // Each started group of 3 bytes gives 4 characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        // Missing bytes of the last group count as zero bits and their characters become '='. The
        // two bytes "Ma" make the chunk 0x4D6100, whose six-bit parts 19, 22 and 4 give "TWE=".
        uint32 chunk = static_cast<uint32>(bytes[i]) << 16;
        if (i + 1 < size)
            chunk |= static_cast<uint32>(bytes[i + 1]) << 8;
        if (i + 2 < size)
            chunk |= bytes[i + 2];
        text += kAlphabet[(chunk >> 18) & 63];
        text += kAlphabet[(chunk >> 12) & 63];
        text += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
        text += i + 2 < size ? kAlphabet[chunk & 63] : '=';
    }
    return text;
}

// Accepts only what base64_encode could have written: full groups of four, no spaces or line
// breaks, padding at the very end. *bytes is set on success alone, and an empty text gives no
// bytes.
bool base64_decode(const std::string& text, std::string* bytes)
{
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        // '=' lands here too, so one that is not closing padding makes the text invalid.
        return -1;
    };
    if (text.size() % 4 != 0)
        return false;
    std::string result;
    result.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Padding is looked for in the last group only. In a group such as "TW=E" it stays 0, and
        // the '=' is then refused as a character.
        if (last) {
            if (text[i + 3] == '=')
                padding = text[i + 2] == '=' ? 2 : 1;
        }
        uint32 chunk = 0;
        for (int k = 0; k < 4; k++) {
            // Padded places add zero bits, so the others keep their positions. "TWE=" gives
            // 0x4D6100 and passes the check below, while "TWF=" gives 0x4D6140, whose low byte is
            // not zero, and fails.
            int v = k >= 4 - padding ? 0 : value_of(text[i + k]);
            if (v < 0)
                return false;
            chunk = (chunk << 6) | static_cast<uint32>(v);
        }
        // Canonical only: the bits that padding drops must be zero.
        if ((padding == 1 && (chunk & 0xFF) != 0) || (padding == 2 && (chunk & 0xFFFF) != 0))
            return false;
        // The first byte is there in any group; two padding characters drop the other two bytes,
        // and one drops the last.
        result += static_cast<char>((chunk >> 16) & 0xFF);
        if (padding < 2)
            result += static_cast<char>((chunk >> 8) & 0xFF);
        if (padding < 1)
            result += static_cast<char>(chunk & 0xFF);
    }
    *bytes = std::move(result);
    return true;
}
