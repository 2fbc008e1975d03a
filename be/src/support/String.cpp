// BString over a malloc'd, NUL-terminated buffer. The empty string holds no
// buffer at all. When memory runs out an operation leaves the string empty
// rather than throwing, so callers see a short result instead of a crash.
#include <String.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a byte string whose length is stored beside its buffer, with lengths and offsets counted
// in bytes. Assignments and appends measure their input with the two helpers here, resize through
// _SetLength() and then copy the bytes in. Operations whose source may lie in the string's own
// buffer build a separate BString first, and Adopt() moves a finished buffer over without copying.
// Out-of-range positions leave the string unchanged in edits and give B_ERROR in searches.
int32 bounded_length(const char* text, int32 maxLength)
{
    if (text == nullptr || maxLength <= 0)
        return 0;
    const void* end = memchr(text, '\0', size_t(maxLength));
    return end != nullptr ? int32(static_cast<const char*>(end) - text) : maxLength;
}

int32 text_length(const char* text)
{
    if (text == nullptr)
        return 0;
    // The cap leaves room for the NUL within an int32 size.
    size_t length = strlen(text);
    return length > size_t(INT32_MAX - 1) ? INT32_MAX - 1 : int32(length);
}

} // namespace

BString::BString() : fPrivateData(nullptr), fLength(0) {}

BString::BString(const char* text) : fPrivateData(nullptr), fLength(0)
{
    SetTo(text);
}

BString::BString(const char* text, int32 maxLength) : fPrivateData(nullptr), fLength(0)
{
    SetTo(text, maxLength);
}

BString::BString(const BString& other) : fPrivateData(nullptr), fLength(0)
{
    SetTo(other);
}

BString::~BString()
{
    free(fPrivateData);
}

// Resizes the buffer to hold length bytes plus the NUL; the contents up to
// the smaller of the old and new lengths are kept.
bool BString::_SetLength(int32 length)
{
    // Zero length drops the buffer, which keeps the rule that an empty string has a null
    // fPrivateData.
    if (length <= 0) {
        free(fPrivateData);
        fPrivateData = nullptr;
        fLength = 0;
        return true;
    }
    char* data = static_cast<char*>(realloc(fPrivateData, size_t(length) + 1));
    if (data == nullptr) {
        // A failed realloc leaves the old block allocated, so it has to be freed here.
        free(fPrivateData);
        fPrivateData = nullptr;
        fLength = 0;
        return false;
    }
    fPrivateData = data;
    // When the string grows, the bytes between the old end and this NUL are uninitialised, and the
    // caller must fill them.
    fPrivateData[length] = '\0';
    fLength = length;
    return true;
}

char BString::ByteAt(int32 index) const
{
    // The bounds test also covers the empty string, whose buffer is null.
    if (index < 0 || index >= fLength)
        return 0;
    return fPrivateData[index];
}

BString& BString::operator=(const BString& other)
{
    return SetTo(other);
}

BString& BString::operator=(const char* text)
{
    return SetTo(text);
}

BString& BString::operator=(char c)
{
    char text[2] = {c, '\0'};
    // A NUL character gives an empty string, because the length stops at the first NUL.
    return SetTo(text, 1);
}

BString& BString::SetTo(const char* text)
{
    return SetTo(text, text_length(text));
}

// Copies at most maxLength bytes and stops earlier at a NUL; a null text or a limit of zero or
// less empties the string.
BString& BString::SetTo(const char* text, int32 maxLength)
{
    int32 length = bounded_length(text, maxLength);
    // The text may point into our own buffer; copy it out first.
    if (text != nullptr && fPrivateData != nullptr && text >= fPrivateData
        && text <= fPrivateData + fLength) {
        BString copy(text, length);
        return Adopt(copy);
    }
    // The length test keeps memcpy away from the null buffer of an empty string.
    if (_SetLength(length) && length > 0)
        memcpy(fPrivateData, text, size_t(length));
    return *this;
}

BString& BString::SetTo(const BString& other)
{
    if (this == &other)
        return *this;
    return SetTo(other.String(), other.Length());
}

BString& BString::Adopt(BString& from)
{
    if (this == &from)
        return *this;
    // The old buffer is freed and the other one taken over; clearing the source's fields
    // afterwards keeps its destructor from freeing the same memory.
    free(fPrivateData);
    fPrivateData = from.fPrivateData;
    fLength = from.fLength;
    from.fPrivateData = nullptr;
    from.fLength = 0;
    return *this;
}

BString& BString::Append(const char* text, int32 length)
{
    length = bounded_length(text, length);
    if (length == 0)
        return *this;
    // Written as a subtraction so that the check itself cannot overflow; an append that would not
    // fit is ignored as a whole.
    if (length > INT32_MAX - 1 - fLength)
        return *this;
    // Resizing may move the buffer and leave text dangling, so a source inside this string is
    // copied first and the call repeated with the copy.
    if (text >= String() && text <= String() + fLength) {
        BString copy(text, length);
        return Append(copy.String(), copy.Length());
    }
    int32 oldLength = fLength;
    if (_SetLength(oldLength + length))
        memcpy(fPrivateData + oldLength, text, size_t(length));
    return *this;
}

BString& BString::operator+=(const BString& other)
{
    return Append(other.String(), other.Length());
}

BString& BString::operator+=(const char* text)
{
    return Append(text, text_length(text));
}

BString& BString::operator+=(char c)
{
    return Append(&c, 1);
}

BString& BString::Prepend(const char* text)
{
    return Insert(text, 0);
}

BString& BString::Insert(const char* text, int32 position)
{
    int32 length = text_length(text);
    if (length == 0 || position < 0 || position > fLength)
        return *this;
    // The result is assembled apart from this string, so text may point into it. Inserting "XY" at
    // 2 in "abcd" joins "ab", "XY" and "cd" before the buffer is adopted.
    BString result(String(), position);
    result.Append(text, length);
    result.Append(String() + position, fLength - position);
    return Adopt(result);
}

BString& BString::Truncate(int32 newLength)
{
    if (newLength < 0)
        newLength = 0;
    if (newLength < fLength)
        _SetLength(newLength);
    return *this;
}

BString& BString::Remove(int32 from, int32 length)
{
    if (from < 0 || length <= 0 || from >= fLength)
        return *this;
    // Clamped by subtraction, since from + length could overflow for a large length.
    if (length > fLength - from)
        length = fLength - from;
    // Moves the tail down over the gap; the ranges may overlap, hence memmove. Removing 3 bytes at
    // 2 from "abcdefg" moves "fg" to offset 2, and _SetLength(4) then ends the string as "abfg".
    memmove(fPrivateData + from, fPrivateData + from + length, size_t(fLength - from - length));
    _SetLength(fLength - length);
    return *this;
}

BString& BString::ToLower()
{
    // Works on single bytes; the cast matters because tolower() is undefined for negative values
    // other than EOF.
    for (int32 i = 0; i < fLength; i++)
        fPrivateData[i] = char(tolower(static_cast<unsigned char>(fPrivateData[i])));
    return *this;
}

BString& BString::ToUpper()
{
    for (int32 i = 0; i < fLength; i++)
        fPrivateData[i] = char(toupper(static_cast<unsigned char>(fPrivateData[i])));
    return *this;
}

BString& BString::CopyInto(BString& into, int32 from, int32 length) const
{
    // An offset equal to the length is accepted and yields an empty result.
    if (from < 0 || from > fLength || length < 0) {
        into.SetTo("");
        return into;
    }
    if (length > fLength - from)
        length = fLength - from;
    // When the target is this string, the piece is copied out before Adopt() frees the buffer it
    // came from.
    if (&into == this) {
        BString copy(String() + from, length);
        return into.Adopt(copy);
    }
    return into.SetTo(String() + from, length);
}

int BString::Compare(const BString& other) const
{
    return strcmp(String(), other.String());
}

int BString::Compare(const char* text) const
{
    return strcmp(String(), text != nullptr ? text : "");
}

int BString::Compare(const char* text, int32 length) const
{
    // Comparing no bytes counts as equal, and a negative length never reaches the conversion to
    // size_t.
    if (length <= 0)
        return 0;
    return strncmp(String(), text != nullptr ? text : "", size_t(length));
}

int BString::ICompare(const char* text) const
{
    return strcasecmp(String(), text != nullptr ? text : "");
}

int32 BString::FindFirst(const char* text, int32 fromOffset) const
{
    // Starting exactly at the end is allowed, so an empty text is found there at offset fLength.
    if (text == nullptr || fromOffset < 0 || fromOffset > fLength)
        return B_ERROR;
    const char* found = strstr(String() + fromOffset, text);
    return found != nullptr ? int32(found - String()) : B_ERROR;
}

int32 BString::FindFirst(char c, int32 fromOffset) const
{
    // Unlike the text search, this one rejects an offset at the end, which also keeps memchr off
    // the null buffer of an empty string.
    if (fromOffset < 0 || fromOffset >= fLength)
        return B_ERROR;
    const void* found = memchr(fPrivateData + fromOffset, c, size_t(fLength - fromOffset));
    return found != nullptr ? int32(static_cast<const char*>(found) - fPrivateData) : B_ERROR;
}

int32 BString::FindLast(const char* text) const
{
    if (text == nullptr)
        return B_ERROR;
    int32 length = text_length(text);
    if (length > fLength)
        return B_ERROR;
    // Starts at the last position where the text still fits: for 2 bytes in a string of 5 that is
    // offset 3. An empty text matches at once and returns fLength.
    for (int32 i = fLength - length; i >= 0; i--) {
        if (memcmp(String() + i, text, size_t(length)) == 0)
            return i;
    }
    return B_ERROR;
}

int32 BString::FindLast(char c) const
{
    for (int32 i = fLength - 1; i >= 0; i--) {
        if (fPrivateData[i] == c)
            return i;
    }
    return B_ERROR;
}

BString& BString::operator<<(const char* text)
{
    return *this += text;
}

BString& BString::operator<<(const BString& other)
{
    return *this += other;
}

BString& BString::operator<<(char c)
{
    return *this += c;
}

BString& BString::operator<<(int32 value)
{
    // The longest value, -2147483648, takes 11 characters and the NUL.
    char text[16];
    snprintf(text, sizeof(text), "%" PRId32, value);
    return *this += text;
}

BString& BString::operator<<(uint32 value)
{
    char text[16];
    snprintf(text, sizeof(text), "%" PRIu32, value);
    return *this += text;
}

BString& BString::operator<<(int64 value)
{
    // The longest value has 19 digits and a sign, 21 bytes with the NUL.
    char text[24];
    snprintf(text, sizeof(text), "%" PRId64, value);
    return *this += text;
}

BString& BString::operator<<(float value)
{
    // Large enough for the greatest float: 39 digits, a sign, the point and two decimals.
    char text[64];
    snprintf(text, sizeof(text), "%.2f", double(value));
    return *this += text;
}

bool operator==(const char* text, const BString& string)
{
    return string == text;
}

bool operator!=(const char* text, const BString& string)
{
    return string != text;
}
