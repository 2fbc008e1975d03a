// Where each value of a JSON text starts, by JSON pointer ("/tracks/0/kind"),
// so that a song's content errors can name a line and a column as its
// syntax errors do. The text must already have parsed as JSON; the scanner
// relies on that, checks every index against the text all the same, and
// also finds what nlohmann-json accepts silently: a key given twice in one
// object.
#ifndef TRELK_JSON_POSITIONS_H
#define TRELK_JSON_POSITIONS_H

#include <cstddef>
#include <string>
#include <unordered_map>

class JsonPositions {
public:
    // Scans text. Returns false when an object repeats a key; then
    // DuplicatePointer() and DuplicateOffset() tell which and where.
    bool Scan(const std::string& text);

    // Byte offset of the value at pointer, or of its nearest enclosing value
    // that is known; 0 for an unknown pointer.
    size_t Offset(const std::string& pointer) const;

    const std::string& DuplicatePointer() const { return fDuplicatePointer; }
    size_t DuplicateOffset() const { return fDuplicateOffset; }

    // One-based line and column (in characters) of a byte offset.
    static void LineAndColumn(const std::string& text, size_t offset, int* line, int* column);

    // A JSON pointer's escaping of one key ('~' and '/').
    static std::string EscapeKey(const std::string& key);

private:
    std::unordered_map<std::string, size_t> fOffsets;
    std::string fDuplicatePointer;
    size_t fDuplicateOffset = 0;
};

#endif
