// BString: an owned, NUL-terminated byte string, the subset of the
// platform's class that our code uses. A NULL text is taken as the empty
// string. Out of memory leaves the string empty; nothing throws.
#ifndef _BE_STRING_H
#define _BE_STRING_H

#include <SupportDefs.h>

class BString {
public:
    BString();
    BString(const char* text);
    BString(const char* text, int32 maxLength);
    BString(const BString& other);
    ~BString();

    const char* String() const { return fPrivateData != nullptr ? fPrivateData : ""; }
    int32 Length() const { return fLength; }
    char ByteAt(int32 index) const;

    BString& operator=(const BString& other);
    BString& operator=(const char* text);
    BString& operator=(char c);
    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 maxLength);
    BString& SetTo(const BString& other);
    BString& Adopt(BString& from);

    BString& operator+=(const BString& other);
    BString& operator+=(const char* text);
    BString& operator+=(char c);
    BString& Append(const char* text, int32 length);
    BString& Prepend(const char* text);
    BString& Truncate(int32 newLength);
    BString& Remove(int32 from, int32 length);
    BString& Insert(const char* text, int32 position);
    BString& ToLower();
    BString& ToUpper();
    BString& MakeEmpty() { return SetTo(""); }

    // Copies at most length bytes starting at from into into.
    BString& CopyInto(BString& into, int32 from, int32 length) const;

    int Compare(const BString& other) const;
    int Compare(const char* text) const;
    int Compare(const char* text, int32 length) const;
    int ICompare(const char* text) const;

    bool operator==(const BString& other) const { return Compare(other) == 0; }
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator!=(const BString& other) const { return Compare(other) != 0; }
    bool operator!=(const char* text) const { return Compare(text) != 0; }
    bool operator<(const BString& other) const { return Compare(other) < 0; }
    bool operator<(const char* text) const { return Compare(text) < 0; }

    // Positions are byte offsets; B_ERROR when not found.
    int32 FindFirst(const char* text, int32 fromOffset = 0) const;
    int32 FindFirst(char c, int32 fromOffset = 0) const;
    int32 FindLast(const char* text) const;
    int32 FindLast(char c) const;

    // Formats with printf rules onto the end of the string.
    BString& operator<<(const char* text);
    BString& operator<<(const BString& other);
    BString& operator<<(char c);
    BString& operator<<(int32 value);
    BString& operator<<(uint32 value);
    BString& operator<<(int64 value);
    BString& operator<<(float value);

private:
    bool _SetLength(int32 length);

    char* fPrivateData;
    int32 fLength;
};

bool operator==(const char* text, const BString& string);
bool operator!=(const char* text, const BString& string);

#endif // _BE_STRING_H
