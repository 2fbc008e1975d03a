// The JSON reader: nlohmann-json's lexer and parser driving a builder of
// our own through its SAX interface. The parser keeps its own stack, so
// nesting costs no call depth while reading.
#include <JsonReader.h>

#include <vector>

namespace {

using object_t = ordered_json::object_t;
using array_t = ordered_json::array_t;

// Offset of the bracket that opens level depth (1 for the outermost), or
// the end of the text. The text up to there is valid JSON, as the parser
// has read it.
size_t nesting_offset(const std::string& text, int depth)
{
    int level = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                i++;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++level == depth)
                return i;
        } else if (c == '}' || c == ']') {
            level--;
        }
    }
    return text.size();
}

// nlohmann-json's messages start with "[json.exception.parse_error.101] parse
// error at line 1, column 2: "; the place is given our way instead.
std::string message_of(const std::string& what)
{
    size_t at = what.find("column ");
    if (at != std::string::npos) {
        size_t colon = what.find(": ", at);
        if (colon != std::string::npos)
            return what.substr(colon + 2);
    }
    size_t bracket = what.find("] ");
    return bracket != std::string::npos ? what.substr(bracket + 2) : what;
}

class Builder : public nlohmann::json_sax<ordered_json> {
public:
    explicit Builder(ordered_json* root) : fRoot(root) {}

    bool null() override { return _Add(nullptr) != nullptr; }
    bool boolean(bool value) override { return _Add(value) != nullptr; }
    bool number_integer(number_integer_t value) override { return _Add(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return _Add(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override
    {
        return _Add(value) != nullptr;
    }
    bool string(string_t& value) override { return _Add(std::move(value)) != nullptr; }
    bool binary(binary_t& value) override
    {
        return _Add(ordered_json::binary(std::move(value))) != nullptr;
    }
    bool start_object(std::size_t) override { return _Open(ordered_json::object()); }
    bool key(string_t& value) override
    {
        fKey = std::move(value);
        return true;
    }
    bool end_object() override
    {
        fOpen.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return _Open(ordered_json::array()); }
    bool end_array() override
    {
        fOpen.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& lastToken,
        const nlohmann::detail::exception& e) override
    {
        // A syntax error is placed on the character that broke it; a
        // number that does not fit (406), at the number.
        if (e.id == 406)
            fError.offset = position >= lastToken.size() ? position - lastToken.size() : 0;
        else
            fError.offset = position > 0 ? position - 1 : 0;
        fError.message = message_of(e.what());
        return false;
    }

    bool TooDeep() const { return fTooDeep; }
    const JsonReadError& Error() const { return fError; }

private:
    bool _Open(ordered_json&& container)
    {
        if (fOpen.size() >= static_cast<size_t>(kMaxJsonNesting)) {
            fTooDeep = true;
            return false;
        }
        ordered_json* added = _Add(std::move(container));
        fOpen.push_back(added);
        return true;
    }

    // Adds value to the open container (or as the root) and returns where
    // it is. A value's address holds until its container grows, which is
    // after the value is closed.
    ordered_json* _Add(ordered_json&& value)
    {
        if (fOpen.empty()) {
            *fRoot = std::move(value);
            return fRoot;
        }
        ordered_json* parent = fOpen.back();
        if (parent->is_array()) {
            array_t& array = parent->get_ref<array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        // Appended without looking for the key among the ones before.
        object_t& object = parent->get_ref<object_t&>();
        static_cast<object_t::Container&>(object).emplace_back(std::move(fKey), std::move(value));
        return &object.back().second;
    }

    ordered_json* fRoot;
    std::vector<ordered_json*> fOpen;
    std::string fKey;
    bool fTooDeep = false;
    JsonReadError fError;
};

} // namespace

bool read_json(const std::string& text, ordered_json* json, JsonReadError* error)
{
    *json = ordered_json();
    Builder builder(json);
    if (ordered_json::sax_parse(text, &builder))
        return true;
    if (error != nullptr) {
        if (builder.TooDeep()) {
            error->offset = nesting_offset(text, kMaxJsonNesting + 1);
            error->message = "objects and lists are nested more than "
                + std::to_string(kMaxJsonNesting) + " deep";
        } else {
            *error = builder.Error();
        }
    }
    return false;
}
