// Where each value of a JSON text starts, by JSON pointer ("/tracks/0/kind"),
// so that a song's content errors can name a line and a column as its
// syntax errors do. The text must already have parsed as JSON; the scanner
// relies on that, checks every index against the text all the same, and
// also finds a key given twice in one object, which the JSON reader
// keeps silently.
//
// Time and memory are linear in the text: a value is found again by its
// enclosing value's number and its own key or index, never by its whole
// pointer, so deep nesting costs no more than wide.
#ifndef TRELK_JSON_POSITIONS_H
#define TRELK_JSON_POSITIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class JsonPositions {
public:
    // Scans text. Returns false when an object repeats a key; then
    // DuplicateKey() and DuplicateOffset() tell which and where.
    bool Scan(const std::string& text);

    // Byte offset of the value at pointer, or of its nearest enclosing value
    // that is known; 0 for an unknown pointer.
    size_t Offset(const std::string& pointer) const;

    // The repeated key itself, as the text decodes it.
    const std::string& DuplicateKey() const { return fDuplicateKey; }
    size_t DuplicateOffset() const { return fDuplicateOffset; }

    // One-based line and column (in characters) of a byte offset.
    static void LineAndColumn(const std::string& text, size_t offset, int* line, int* column);

    // A JSON pointer's escaping of one key ('~' and '/').
    static std::string EscapeKey(const std::string& key);

private:
    // The key of a child in fChildren: its parent's number (four bytes),
    // then its key as the text decodes it, or its index in decimal.
    static void _ChildKey(uint32_t parent, const std::string& token, std::string* key);

    // Where each value starts, by number (0 is the root).
    std::vector<size_t> fOffsets;
    std::unordered_map<std::string, uint32_t> fChildren;
    std::string fDuplicateKey;
    size_t fDuplicateOffset = 0;
};

#endif
