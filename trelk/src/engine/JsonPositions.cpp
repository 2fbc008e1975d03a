// A scanner over valid JSON that records where each value starts. It keeps
// its own stack, so deep nesting costs memory, not call depth.
#include <JsonPositions.h>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Each branch puts the length mark in the first byte and six bits in each byte after it: 0xE9
// becomes C3 A9. A lone surrogate is not refused; it comes out as three bytes.
void append_utf8(std::string* out, uint32_t code)
{
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads four hex digits at text[i]; -1 if they are not there.
int32_t read_hex4(const std::string& text, size_t i)
{
    if (i + 4 > text.size())
        return -1;
    int32_t value = 0;
    for (size_t k = 0; k < 4; k++) {
        int digit = hex_value(text[i + k]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Decodes the string whose opening quote is at text[*i]; leaves *i after
// the closing quote.
std::string read_string(const std::string& text, size_t* i)
{
    std::string value;
    size_t p = *i + 1;
    while (p < text.size() && text[p] != '"') {
        if (text[p] != '\\') {
            value += text[p++];
            continue;
        }
        p++;
        if (p >= text.size())
            break;
        char escape = text[p++];
        switch (escape) {
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
            int32_t code = read_hex4(text, p);
            // This break leaves the switch, not the loop: nothing is added, and reading goes on
            // just after the u.
            if (code < 0)
                break;
            p += 4;
            // A code above 0xFFFF is written as two escapes, a high surrogate and then a low one.
            // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the second is no low
            // surrogate, p stays before it, so that it is decoded by itself.
            if (code >= 0xD800 && code <= 0xDBFF && p + 1 < text.size() && text[p] == '\\'
                && text[p + 1] == 'u') {
                int32_t low = read_hex4(text, p + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
            }
            append_utf8(&value, static_cast<uint32_t>(code));
            break;
        }
        default: value += escape; break;
        }
    }
    *i = p < text.size() ? p + 1 : p;
    return value;
}

} // namespace

// Makes a key usable as one token of the pointer that Offset() takes: "a/b~c" becomes "a~1b~0c".
// Going character by character keeps the ~ of a new "~1" from being escaped again.
std::string JsonPositions::EscapeKey(const std::string& key)
{
    std::string escaped;
    for (char c : key) {
        if (c == '~')
            escaped += "~0";
        else if (c == '/')
            escaped += "~1";
        else
            escaped += c;
    }
    return escaped;
}

// The parent's number goes in as its raw bytes, whose width is fixed, so that parent 1 with "23"
// and parent 12 with "3" cannot give the same key. The byte order is the machine's, so these keys
// suit lookups in memory alone.
void JsonPositions::_ChildKey(uint32_t parent, const std::string& token, std::string* key)
{
    key->assign(reinterpret_cast<const char*>(&parent), sizeof(parent));
    key->append(token);
}

// Numbers the values in the order they start, the root being 0, and files each under its parent's
// number and its own key or index. In {"a":[5,6]} the root is 0 at offset 0, the list 1 at 5, and
// its items 2 at 6 and 3 at 8. Returns false on a repeated key, but scans on, so that later values
// still get their offsets.
bool JsonPositions::Scan(const std::string& text)
{
    struct Frame {
        bool isObject;
        uint32_t value; // the container's number
        // Children started so far: a list's next index, and for both kinds the sign that a comma
        // must come first.
        size_t index;
    };
    fOffsets.clear();
    fChildren.clear();
    fDuplicateKey.clear();
    fDuplicateOffset = 0;

    std::vector<Frame> stack;
    size_t i = 0;
    auto skip_space = [&]() {
        while (i < text.size() && is_space(text[i]))
            i++;
    };

    // The key or index of the value that starts next.
    std::string token;
    std::string childKey;
    size_t keyOffset = 0;
    bool ok = true;
    for (;;) {
        skip_space();
        if (i >= text.size())
            break;
        // A value starts here: the root, or the child just named.
        const uint32_t value = static_cast<uint32_t>(fOffsets.size());
        fOffsets.push_back(i);
        if (!stack.empty()) {
            _ChildKey(stack.back().value, token, &childKey);
            if (!fChildren.emplace(childKey, value).second && ok) {
                ok = false;
                fDuplicateKey = token;
                fDuplicateOffset = keyOffset;
            }
        }
        char c = text[i];
        if (c == '{' || c == '[') {
            stack.push_back({c == '{', value, 0});
            i++;
        } else if (c == '"') {
            // Called to move i past the string; the decoded text is not needed.
            read_string(text, &i);
        } else {
            while (i < text.size() && !is_space(text[i]) && text[i] != ',' && text[i] != ']'
                && text[i] != '}')
                i++;
        }

        // Close finished containers and find where the next value starts.
        bool haveNext = false;
        while (!stack.empty() && !haveNext) {
            Frame& frame = stack.back();
            skip_space();
            if (i >= text.size())
                return ok;
            char next = text[i];
            if (next == '}' || next == ']') {
                i++;
                stack.pop_back();
                // The parent is now on top, and its own bracket or comma comes next, so a run such
                // as ]]} closes in this one loop.
                continue;
            }
            if (frame.index > 0) {
                if (next != ',')
                    return ok; // not valid JSON; nothing more to learn
                i++;
                skip_space();
            }
            if (frame.isObject) {
                if (i >= text.size() || text[i] != '"')
                    return ok;
                keyOffset = i;
                token = read_string(text, &i);
                skip_space();
                if (i >= text.size() || text[i] != ':')
                    return ok;
                i++;
            } else {
                token = std::to_string(frame.index);
            }
            frame.index++;
            haveNext = true;
        }
        if (!haveNext)
            break;
    }
    return ok;
}

// Where the pointer leads nowhere, the answer is the offset of the deepest value reached; an empty
// pointer gives the root.
size_t JsonPositions::Offset(const std::string& pointer) const
{
    if (fOffsets.empty())
        return 0;
    // Down from the root, one token at a time, as far as the values go.
    uint32_t value = 0;
    std::string token;
    std::string childKey;
    size_t at = 0;
    while (at < pointer.size() && pointer[at] == '/') {
        size_t end = pointer.find('/', at + 1);
        if (end == std::string::npos)
            end = pointer.size();
        token.clear();
        for (size_t k = at + 1; k < end; k++) {
            // Undoes EscapeKey() in one pass, so that "~01" gives "~1" and not "/".
            const bool escape = pointer[k] == '~' && k + 1 < end
                && (pointer[k + 1] == '0' || pointer[k + 1] == '1');
            if (escape) {
                token += pointer[k + 1] == '0' ? '~' : '/';
                k++;
            } else {
                token += pointer[k];
            }
        }
        // List indexes match as text: "01" does not find item 1.
        _ChildKey(value, token, &childKey);
        auto found = fChildren.find(childKey);
        if (found == fChildren.end())
            break;
        value = found->second;
        at = end;
    }
    return fOffsets[value];
}

// Both counts start at 1, and the byte at offset is itself not counted. An offset past the end is
// taken as the end.
void JsonPositions::LineAndColumn(const std::string& text, size_t offset, int* line, int* column)
{
    if (offset > text.size())
        offset = text.size();
    int l = 1;
    int c = 1;
    for (size_t k = 0; k < offset; k++) {
        unsigned char byte = static_cast<unsigned char>(text[k]);
        if (byte == '\n') {
            // UTF-8 continuation bytes (10xxxxxx) add no column, so a column is a character, not a
            // byte: an é before the offset moves it by one.
            l++;
            c = 1;
        } else if ((byte & 0xC0) != 0x80) {
            c++;
        }
    }
    *line = l;
    *column = c;
}
