// BMessage: a `what` code and named, typed fields of one or more items, as
// on the platform, with the platform's classic flattened layout ('FOB1').
// This is plain data: no delivery, reply or scripting information is kept
// (loopers and messengers carry their targets themselves).
//
// Rules this implementation keeps:
// - Fixed-size types (the integers, float, double, bool, pointers) are
//   stored packed; strings and messages are variable-size; raw data (and
//   any other type given to AddData) follows the isFixedSize flag of the
//   field's first AddData, and every item of a fixed-size field must then
//   have the same size.
// - Items of the known types are checked on the way in: an int32 is 4
//   bytes, a string ends with its NUL, a message item is a valid flattened
//   message. So every Find returns well-formed data.
// - A Find that fails leaves its output untouched: B_NAME_NOT_FOUND for a
//   missing name, B_BAD_TYPE for another type, B_BAD_INDEX for an item that
//   does not exist.
// - Unflatten checks every count, length and size against its input, never
//   reads past it, bounds the nesting of messages, and on failure leaves the
//   message empty (what = 0, no fields) with B_BAD_VALUE.
// - Field names are 1 to 255 bytes (the flattened layout gives a name one
//   length byte).
// Pointers returned by FindData/FindString stay valid until the message is
// changed or deleted.
#ifndef _MESSAGE_H
#define _MESSAGE_H

#include <SupportDefs.h>
#include <TypeConstants.h>

class BDataIO;
class BString;

class BMessage {
public:
    BMessage();
    BMessage(uint32 what);
    BMessage(const BMessage& other);
    virtual ~BMessage();

    BMessage& operator=(const BMessage& other);

    // Fields and items.
    status_t GetInfo(type_code typeRequested, int32 index, char** nameFound,
        type_code* typeFound, int32* countFound = NULL) const;
    status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = NULL) const;
    status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
    status_t GetInfo(const char* name, type_code* typeFound, int32* countFound,
        bool* fixedSize) const;

    // Number of fields of the given type (B_ANY_TYPE: all fields).
    int32 CountNames(type_code type) const;
    bool IsEmpty() const;
    status_t MakeEmpty();

    // Writes a readable dump of the message to standard output.
    void PrintToStream() const;

    status_t Rename(const char* oldEntry, const char* newEntry);

    // Flattening, in the platform's classic layout and this machine's byte
    // order.
    ssize_t FlattenedSize() const;
    // B_BAD_VALUE when size is smaller than FlattenedSize().
    status_t Flatten(char* buffer, ssize_t size) const;
    // Writes FlattenedSize() bytes; size (if given) receives the count
    // written.
    status_t Flatten(BDataIO* stream, ssize_t* size = NULL) const;
    // Takes the total size from the buffer's header, as the platform does:
    // the caller vouches that the buffer holds that many bytes.
    status_t Unflatten(const char* flatBuffer);
    // Reads only within the size bytes given; the message may be shorter
    // than the buffer.
    status_t Unflatten(const char* flatBuffer, ssize_t size);
    // Reads one message from the stream's current position: the header,
    // then exactly the rest of the size it states (at most 64 MiB).
    status_t Unflatten(BDataIO* stream);

    // Adding. Each appends one item to the field of that name, creating it.
    status_t AddString(const char* name, const char* string);
    status_t AddString(const char* name, const BString& string);
    status_t AddInt8(const char* name, int8 value);
    status_t AddUInt8(const char* name, uint8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddUInt16(const char* name, uint16 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddUInt32(const char* name, uint32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddUInt64(const char* name, uint64 value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddPointer(const char* name, const void* pointer);
    status_t AddMessage(const char* name, const BMessage* message);
    // count is a capacity hint of the platform; it is accepted and ignored.
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
        bool isFixedSize = true, int32 count = 1);

    // Removing. RemoveData removes one item (and the field with its last
    // item); RemoveName the whole field.
    status_t RemoveData(const char* name, int32 index = 0);
    status_t RemoveName(const char* name);

    // Finding.
    status_t FindString(const char* name, const char** string) const;
    status_t FindString(const char* name, int32 index, const char** string) const;
    status_t FindString(const char* name, BString* string) const;
    status_t FindString(const char* name, int32 index, BString* string) const;
    status_t FindInt8(const char* name, int8* value) const;
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindUInt8(const char* name, uint8* value) const;
    status_t FindUInt8(const char* name, int32 index, uint8* value) const;
    status_t FindInt16(const char* name, int16* value) const;
    status_t FindInt16(const char* name, int32 index, int16* value) const;
    status_t FindUInt16(const char* name, uint16* value) const;
    status_t FindUInt16(const char* name, int32 index, uint16* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindUInt32(const char* name, uint32* value) const;
    status_t FindUInt32(const char* name, int32 index, uint32* value) const;
    status_t FindInt64(const char* name, int64* value) const;
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindUInt64(const char* name, uint64* value) const;
    status_t FindUInt64(const char* name, int32 index, uint64* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindDouble(const char* name, double* value) const;
    status_t FindDouble(const char* name, int32 index, double* value) const;
    status_t FindPointer(const char* name, void** pointer) const;
    status_t FindPointer(const char* name, int32 index, void** pointer) const;
    // Replaces *message with the stored one (what and fields).
    status_t FindMessage(const char* name, BMessage* message) const;
    status_t FindMessage(const char* name, int32 index, BMessage* message) const;
    // type may be B_ANY_TYPE. *data points into the message.
    status_t FindData(const char* name, type_code type, const void** data,
        ssize_t* numBytes) const;
    status_t FindData(const char* name, type_code type, int32 index, const void** data,
        ssize_t* numBytes) const;

    // Replacing an existing item (index 0 unless given).
    status_t ReplaceString(const char* name, const char* string);
    status_t ReplaceString(const char* name, int32 index, const char* string);
    status_t ReplaceString(const char* name, const BString& string);
    status_t ReplaceString(const char* name, int32 index, const BString& string);
    status_t ReplaceInt8(const char* name, int8 value);
    status_t ReplaceInt8(const char* name, int32 index, int8 value);
    status_t ReplaceUInt8(const char* name, uint8 value);
    status_t ReplaceUInt8(const char* name, int32 index, uint8 value);
    status_t ReplaceInt16(const char* name, int16 value);
    status_t ReplaceInt16(const char* name, int32 index, int16 value);
    status_t ReplaceUInt16(const char* name, uint16 value);
    status_t ReplaceUInt16(const char* name, int32 index, uint16 value);
    status_t ReplaceInt32(const char* name, int32 value);
    status_t ReplaceInt32(const char* name, int32 index, int32 value);
    status_t ReplaceUInt32(const char* name, uint32 value);
    status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceInt64(const char* name, int32 index, int64 value);
    status_t ReplaceUInt64(const char* name, uint64 value);
    status_t ReplaceUInt64(const char* name, int32 index, uint64 value);
    status_t ReplaceBool(const char* name, bool value);
    status_t ReplaceBool(const char* name, int32 index, bool value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplaceFloat(const char* name, int32 index, float value);
    status_t ReplaceDouble(const char* name, double value);
    status_t ReplaceDouble(const char* name, int32 index, double value);
    status_t ReplacePointer(const char* name, const void* pointer);
    status_t ReplacePointer(const char* name, int32 index, const void* pointer);
    status_t ReplaceMessage(const char* name, const BMessage* message);
    status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data,
        ssize_t numBytes);

    // True when the named field of that type has an item at index.
    bool HasData(const char* name, type_code type, int32 index = 0) const;
    bool HasString(const char* name, int32 index = 0) const;
    bool HasInt8(const char* name, int32 index = 0) const;
    bool HasInt16(const char* name, int32 index = 0) const;
    bool HasInt32(const char* name, int32 index = 0) const;
    bool HasInt64(const char* name, int32 index = 0) const;
    bool HasBool(const char* name, int32 index = 0) const;
    bool HasFloat(const char* name, int32 index = 0) const;
    bool HasDouble(const char* name, int32 index = 0) const;
    bool HasPointer(const char* name, int32 index = 0) const;
    bool HasMessage(const char* name, int32 index = 0) const;

    uint32 what;

private:
    struct Field;
    struct FieldList;
    friend struct MessageReader;

    status_t _AddItem(const char* name, type_code type, const void* data, size_t size,
        bool fixedSize, int32 depth);
    status_t _ReplaceItem(const char* name, type_code type, int32 index, const void* data,
        size_t size, int32 depth);
    status_t _FindItem(const char* name, type_code type, int32 index, const void** data,
        size_t* size) const;
    template <typename T>
    status_t _FindValue(const char* name, type_code type, int32 index, T* value) const;
    int32 _Depth() const;
    Field* _FieldNamed(const char* name) const;
    void _PrintToStream(int indent) const;

    // NULL while the message has no field; owned.
    FieldList* fFields;
};

#endif // _MESSAGE_H
