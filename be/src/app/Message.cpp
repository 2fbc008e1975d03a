// BMessage as plain data: an ordered list of named fields, each holding its
// items in one byte buffer (packed for fixed-size fields, with item offsets
// for variable-size ones). Nested messages are kept flattened, as the
// flattened layout holds them, and are unflattened by FindMessage. Flatten
// and Unflatten speak the platform's classic layout; see Message.h for the
// rules. Out of memory is reported as B_NO_MEMORY; nothing throws out of
// this file.
#include <Message.h>

#include <DataIO.h>
#include <String.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The header's magic, 'FOB1', read as an int32 in the writer's byte order.
const uint32 kMessageMagic = 0x464F4231;
// magic, checksum, total size, what (int32 each) and the flags byte.
const size_t kHeaderSize = 17;
// Header flags: the message is valid. We write only this bit. The bits that
// announce delivery information (a target, reply data) are refused on
// reading, because we keep none and cannot vouch for their layout.
const uint8 kHeaderValid = 0x01;
// Parse accepts this bit but does not store it, so a message that arrives with it set is flattened
// again without it.
const uint8 kHeaderScript = 0x08;
// Parse refuses a header that has a bit outside this mask, since such a bit could mean extra
// header data that would shift where the fields start.
const uint8 kHeaderKnown = kHeaderValid | kHeaderScript;
// Field flags.
const uint8 kFieldValid = 0x01;
// In a mini field the item count and the data length take one byte each instead of an int32. One
// flag covers both, so both must be at most 255.
const uint8 kFieldMini = 0x02;
// The items lie back to back without sizes of their own, and a reader gets the item size as data
// length divided by count. Without this flag each item has an int32 size in front and zero padding
// behind.
const uint8 kFieldFixedSize = 0x04;
// The count is left out altogether and a reader takes it as 1.
const uint8 kFieldSingleItem = 0x08;
// Parse refuses a field with other flag bits rather than guess how its bytes are laid out.
const uint8 kFieldKnown = kFieldValid | kFieldMini | kFieldFixedSize | kFieldSingleItem;
// A field name is one length byte, then the name without its NUL.
const size_t kMaxNameLength = 255;
// A message may contain messages nested this many levels below it. The
// bound keeps the recursion of Unflatten (and of PrintToStream) small
// whatever the input.
const int32 kMaxNesting = 32;
// Unflatten(BDataIO*) refuses headers that announce more than this; a
// track's settings are a few kilobytes.
const size_t kMaxStreamedSize = 64 * 1024 * 1024;
// Unflatten(BDataIO*) reads the body in pieces of at most this size, so
// that memory grows only with the bytes that actually arrive.
const size_t kStreamChunk = 64 * 1024;

// The size of one item of the types that are always stored packed, or 0 for
// types whose items may have any size.
size_t natural_size(type_code type)
{
    // ValidateItem holds items of these types to exactly this size, which is what lets
    // _PrintToStream copy 1, 2, 4 or 8 bytes out of an item without looking at its size.
    switch (type) {
    case B_INT8_TYPE:
    case B_UINT8_TYPE:
    case B_BOOL_TYPE:
    case B_CHAR_TYPE:
        return 1;
    case B_INT16_TYPE:
    case B_UINT16_TYPE:
        return 2;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
        return 4;
    case B_INT64_TYPE:
    case B_UINT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_OFF_T_TYPE:
    case B_TIME_TYPE:
        return 8;
    default:
        return 0;
    }
}

// Types stored packed whatever AddData is told. Pointers are packed too,
// but their size depends on the writer (4 bytes on the native platform), so
// they are not checked on reading; FindPointer checks them.
bool always_fixed(type_code type)
{
    return natural_size(type) != 0 || type == B_POINTER_TYPE;
}

// Items of these types must end in a NUL. ValidateItem enforces that, and FindString and
// _PrintToStream depend on it when they use the stored bytes as a C string.
bool is_text_type(type_code type)
{
    return type == B_STRING_TYPE || type == B_MIME_STRING_TYPE;
}

// Types whose items are never fixed-size, whatever AddData is told.
bool is_variable_type(type_code type)
{
    return is_text_type(type) || type == B_MESSAGE_TYPE;
}

// The width of the numbers inside an item that a reader of the other byte
// order must swap, or 0 when the item is bytes.
size_t swap_width(type_code type)
{
    // This differs from natural_size on purpose: a rect or point is made of 4-byte floats, so a
    // 16-byte rect is swapped as four numbers and not as one unit. Nested messages are left at 0
    // because each carries its own magic, from which its byte order is found when it is parsed.
    switch (type) {
    case B_INT16_TYPE:
    case B_UINT16_TYPE:
        return 2;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
    case B_RECT_TYPE:
    case B_POINT_TYPE:
        return 4;
    case B_INT64_TYPE:
    case B_UINT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_OFF_T_TYPE:
    case B_TIME_TYPE:
        return 8;
    default:
        return 0;
    }
}

// Reverses each whole group of width bytes in place. A remainder shorter than width stays as it
// is: with size 10 and width 4 the groups at 0 and 4 are reversed and the last two bytes are
// untouched. Widths 0 and 1 change nothing.
void swap_numbers(uint8* data, size_t size, size_t width)
{
    if (width < 2)
        return;
    for (size_t i = 0; i + width <= size; i += width)
        std::reverse(data + i, data + i + width);
}

// Rounds up to the next multiple of 8: 0 stays 0, 5 becomes 8, 8 stays 8 and 13 becomes 16.
// Reader, writer and size calculation all use it for the padding behind variable-size items, so
// they must agree on it.
size_t pad_to_8(size_t size)
{
    return (size + 7) & ~size_t(7);
}

status_t check_name(const char* name)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    // The scan stops after 256 characters, which is enough to tell that a name is too long. A name
    // of 255 characters passes and one of 256 is refused, because its length could not be written
    // in the single length byte.
    size_t length = strnlen(name, kMaxNameLength + 1);
    if (length == 0 || length > kMaxNameLength)
        return B_BAD_VALUE;
    return B_OK;
}

void print_indent(int indent)
{
    for (int i = 0; i < indent; i++)
        fputs("    ", stdout);
}

// Four printable characters are shown as a character constant, as the
// platform's tools do.
void format_code(uint32 code, char* out, size_t size)
{
    // The most significant byte comes first, so the code 0x464F4231 is shown as 'FOB1' whatever
    // the machine's byte order. A single byte outside 0x20 to 0x7e switches the whole code to hex,
    // so 1 is shown as 0x00000001.
    char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    bool printable = true;
    for (char ch : c) {
        if (ch < 0x20 || ch > 0x7e)
            printable = false;
    }
    if (printable)
        snprintf(out, size, "'%c%c%c%c'", c[0], c[1], c[2], c[3]);
    else
        snprintf(out, size, "0x%08" PRIx32, code);
}

} // namespace

// One named field with all its items. The other code relies on these ties between the members: a
// fixed-size field holds count * itemSize bytes and no offsets; a variable-size field holds count
// + 1 offsets, starting with 0; a message field also holds one depth per item. Whatever adds,
// replaces or removes an item has to update all of them together.
struct BMessage::Field {
    std::string name;
    type_code type = 0;
    bool fixedSize = false;
    // Fixed-size fields: the size of every item.
    size_t itemSize = 0;
    // At least 1 in a finished field: Parse refuses a count of 0 and RemoveData drops the field
    // along with its last item. It is 0 only while _AddItem is storing the first item of a new
    // field.
    int32 count = 0;
    // The items, packed (fixed-size) or one after another (variable-size).
    std::vector<uint8> data;
    // Variable-size fields: where item i starts; offsets[count] is the end.
    std::vector<size_t> offsets;
    // Message fields: how deep each item nests (1 for a message without
    // sub-messages).
    std::vector<int32> depths;

    // The index must already be checked against count. With offsets {0, 5, 8}, item 1 starts at
    // byte 5 and is 3 bytes long. An empty item yields the address of a static byte, so callers
    // get a non-null pointer even when the data vector has no storage. Otherwise the pointer leads
    // into data and lasts only until the field is changed.
    const uint8* ItemData(int32 index, size_t* size) const
    {
        static const uint8 kNothing = 0;
        size_t start, length;
        if (fixedSize) {
            start = size_t(index) * itemSize;
            length = itemSize;
        } else {
            start = offsets[index];
            length = offsets[index + 1] - start;
        }
        *size = length;
        return length > 0 ? data.data() + start : &kNothing;
    }

    // The deepest item decides. Fields that are not message fields have no depths and give 0.
    int32 Depth() const
    {
        int32 depth = 0;
        for (int32 d : depths)
            depth = std::max(depth, d);
        return depth;
    }
};

// The fields in the order they were added, which is also the order in which they are flattened and
// printed. Field pointers lead into this vector, so adding or removing a field can make them
// invalid.
struct BMessage::FieldList {
    std::vector<Field> fields;
};

// Parses flattened messages. All reads go through Take, which checks the
// bytes left first, so no input can make it read past its end.
struct FieldLayout {
    // Whether the field is written with kFieldFixedSize. It can be false for a field whose
    // fixedSize is true, so the writer must go by this and not by the field.
    bool packed;
    // The bytes that follow the field's name, including the sizes and padding of the items when
    // the field is not packed.
    size_t dataLength;
    bool mini;
};

// A cursor over a borrowed buffer, which must outlive it. Parse and ValidateItem call each other
// for nested messages: Parse hands each item to ValidateItem, which parses a message item one
// level further down.
struct MessageReader {
    // The checks that every item of a type must pass on its way into a
    // message, from Add/Replace or from flattened input. For a message item
    // it returns its nesting depth in *depth.
    static status_t ValidateItem(type_code type, const uint8* data, size_t size,
        int32 depthLeft, int32* depth);
    // FlattenedSize and Flatten both take their decisions from here, so the computed size and the
    // bytes written cannot drift apart on packing or on the width of the numbers.
    static FieldLayout Layout(const BMessage::Field& field);

    // The order of these three members matters, because readers are set up with a braced list of
    // position, bytes left and swap.
    const uint8* fPosition;
    size_t fLeft;
    bool fSwap;

    // When too few bytes are left, neither the position nor the output changes. The copy by memcpy
    // is needed because numbers in the layout may stand at any address, aligned or not.
    bool Take(void* out, size_t size)
    {
        if (size > fLeft)
            return false;
        memcpy(out, fPosition, size);
        fPosition += size;
        fLeft -= size;
        return true;
    }

    // Values are taken as unsigned, so a count or length that the writer stored as a negative
    // int32 turns into a number above INT32_MAX and fails the range checks in Parse.
    bool TakeInt32(uint32* value)
    {
        if (!Take(value, sizeof(*value)))
            return false;
        if (fSwap)
            *value = __builtin_bswap32(*value);
        return true;
    }

    bool Skip(size_t size)
    {
        if (size > fLeft)
            return false;
        fPosition += size;
        fLeft -= size;
        return true;
    }

    // Reads the header's magic and total size from the start of a buffer.
    static status_t PeekHeader(const uint8* buffer, size_t size, bool* swap, size_t* total)
    {
        if (size < kHeaderSize)
            return B_BAD_VALUE;
        // The total size stands at offset 8, behind the magic and the checksum. Only these two
        // numbers are read here; Parse reads the rest of the header.
        uint32 magic, flattenedSize;
        memcpy(&magic, buffer, 4);
        memcpy(&flattenedSize, buffer + 8, 4);
        // The magic doubles as the byte order mark: if it matches directly, the writer had our
        // order, and if it matches once reversed, every number in this message has to be swapped.
        if (magic == kMessageMagic)
            *swap = false;
        else if (magic == __builtin_bswap32(kMessageMagic))
            *swap = true;
        else
            return B_BAD_VALUE;
        if (*swap)
            flattenedSize = __builtin_bswap32(flattenedSize);
        // A total below the 17 bytes of the header could not even hold what has been read, and the
        // layout's sizes must fit an int32.
        if (flattenedSize < kHeaderSize || flattenedSize > uint32(INT32_MAX))
            return B_BAD_VALUE;
        *total = flattenedSize;
        return B_OK;
    }

    // Parses the message at the start of buffer, which holds size bytes. On
    // success *consumed is the message's total size, *depth its nesting, and
    // (when asked for) *what and *fields receive its contents. Sub-messages
    // are checked down to depthLeft levels.
    static status_t Parse(const uint8* buffer, size_t size, int32 depthLeft, size_t* consumed,
        int32* depth, uint32* what, BMessage::FieldList* fields)
    {
        // With fields set to null the message is only checked and nothing of it is stored, which
        // is how nested messages are validated. After a failure *fields may hold the fields parsed
        // so far, so the caller must throw it away. Bytes behind the message's own total are
        // accepted here; a caller that minds them compares *consumed with its size.
        bool swap;
        size_t total;
        status_t status = PeekHeader(buffer, size, &swap, &total);
        if (status != B_OK)
            return status;
        if (total > size)
            return B_BAD_VALUE;

        // The reader is limited to total and not to size, so a field cannot reach into bytes that
        // follow the message.
        MessageReader reader{buffer, total, swap};
        uint32 magic, checksum, flattenedSize, whatCode;
        uint8 headerFlags;
        // The checksum's algorithm is not documented; it is not checked.
        if (!reader.TakeInt32(&magic) || !reader.TakeInt32(&checksum)
            || !reader.TakeInt32(&flattenedSize) || !reader.TakeInt32(&whatCode)
            || !reader.Take(&headerFlags, 1))
            return B_BAD_VALUE;
        if ((headerFlags & ~kHeaderKnown) != 0)
            return B_BAD_VALUE;

        int32 maxDepth = 0;
        // Views into the input buffer, which stays in place during the call, so no name is copied
        // for the duplicate check. They are collected even when the fields are not wanted.
        std::vector<std::string_view> names;
        // The fields end at a flags byte without the valid bit or when the message's bytes run
        // out. The loop condition guarantees at least one byte, which is why the result of the
        // Take below needs no check.
        while (reader.fLeft > 0) {
            uint8 flags;
            reader.Take(&flags, 1);
            // A flags byte without the valid bit ends the fields.
            if ((flags & kFieldValid) == 0)
                break;
            if ((flags & ~kFieldKnown) != 0)
                return B_BAD_VALUE;
            bool mini = (flags & kFieldMini) != 0;

            uint32 type;
            if (!reader.TakeInt32(&type))
                return B_BAD_VALUE;
            // The order on the wire is flags, type, count, data length, name length, name, data.
            // The count is present only when the single-item flag is not set, so 1 has to be the
            // starting value.
            uint32 count = 1;
            if ((flags & kFieldSingleItem) == 0) {
                if (mini) {
                    uint8 small;
                    if (!reader.Take(&small, 1))
                        return B_BAD_VALUE;
                    count = small;
                } else if (!reader.TakeInt32(&count)) {
                    return B_BAD_VALUE;
                }
            }
            uint32 length;
            if (mini) {
                uint8 small;
                if (!reader.Take(&small, 1))
                    return B_BAD_VALUE;
                length = small;
            } else if (!reader.TakeInt32(&length)) {
                return B_BAD_VALUE;
            }
            uint8 nameLength;
            if (!reader.Take(&nameLength, 1) || nameLength == 0 || nameLength > reader.fLeft)
                return B_BAD_VALUE;
            const char* name = reinterpret_cast<const char*>(reader.fPosition);
            // Lookups compare the stored name with a C string, so a name with a NUL inside could
            // never be found, replaced or removed.
            if (memchr(name, '\0', nameLength) != nullptr)
                return B_BAD_VALUE;
            reader.Skip(nameLength);

            // Every count and length must be paid for by the bytes that are
            // there before anything is allocated for it.
            if (count == 0 || count > uint32(INT32_MAX) || length > reader.fLeft)
                return B_BAD_VALUE;
            const uint8* data = reader.fPosition;
            reader.Skip(length);

            names.emplace_back(name, nameLength);
            BMessage::Field field;
            if (fields != nullptr) {
                field.name.assign(name, nameLength);
                field.type = type;
                field.count = int32(count);
            }

            // The count is tested against the length before it is used. Packed: 12 bytes with a
            // count of 3 give items of 4 bytes, while a count of 5 is refused because it does not
            // divide 12. Not packed: 12 bytes can pay for at most 3 items, so a count of 4 is
            // refused.
            bool packedInput = (flags & kFieldFixedSize) != 0;
            if (packedInput) {
                // A fixed-size field of empty items is only written with one
                // item; anything else would be a count the data does not
                // pay for.
                if (length == 0 ? count != 1 : length % count != 0)
                    return B_BAD_VALUE;
            } else if (count > length / 4) {
                // Each variable-size item costs at least its int32 size.
                return B_BAD_VALUE;
            }
            // Our storage rules, whatever the writer's flag said.
            bool fixed = always_fixed(type) || (!is_variable_type(type) && packedInput);
            // The width comes from the type alone and stays 0 when the writer had our byte order,
            // which turns swap_numbers below into a no-op.
            size_t width = swap ? swap_width(type) : 0;
            if (fields != nullptr) {
                field.fixedSize = fixed;
                // The stored items never need more room than the flattened data, which also holds
                // sizes and padding, so this single reservation is enough for the inserts in the
                // loop.
                field.data.reserve(length);
                if (!fixed)
                    field.offsets.reserve(size_t(count) + 1);
                if (type == B_MESSAGE_TYPE)
                    field.depths.reserve(count);
            }

            // Walks the items of a field that is not packed. It is limited to this field's data,
            // so a wrong item size cannot lead into the next field.
            MessageReader itemReader{data, length, swap};
            size_t packedSize = packedInput ? length / count : 0;
            size_t firstSize = 0;
            for (uint32 i = 0; i < count; i++) {
                const uint8* item;
                size_t itemSize;
                if (packedInput) {
                    item = data + size_t(i) * packedSize;
                    itemSize = packedSize;
                } else {
                    uint32 size32;
                    if (!itemReader.TakeInt32(&size32) || size32 > itemReader.fLeft)
                        return B_BAD_VALUE;
                    item = itemReader.fPosition;
                    itemSize = size32;
                    // The int32 size is not part of the padding: an item of 5 bytes takes 4 + 8 =
                    // 12. The padding must be present behind the last item too. Rounding up cannot
                    // overflow because the size has just been checked against the bytes left.
                    if (!itemReader.Skip(pad_to_8(itemSize)))
                        return B_BAD_VALUE;
                }
                // A type that we store packed may arrive with a size in front of every item. Since
                // such a field keeps a single itemSize, all its items must then be as long as the
                // first.
                if (i == 0)
                    firstSize = itemSize;
                if (fixed && itemSize != firstSize)
                    return B_BAD_VALUE;
                // The item is checked before its numbers are swapped. That works because the check
                // looks at the size, the final NUL or a nested message with its own magic, and not
                // at the value of a number.
                int32 itemDepth = 0;
                if (ValidateItem(type, item, itemSize, depthLeft, &itemDepth) != B_OK)
                    return B_BAD_VALUE;
                maxDepth = std::max(maxDepth, itemDepth);
                if (fields == nullptr)
                    continue;
                // Each item records where it starts before its bytes are appended. The end of the
                // last one is added after the loop, which brings the offsets to count + 1.
                if (!fixed)
                    field.offsets.push_back(field.data.size());
                size_t at = field.data.size();
                field.data.insert(field.data.end(), item, item + itemSize);
                // The swap is done on the stored copy because the input is const. From here on the
                // numbers are in our byte order, so the Find methods copy them out as they are.
                swap_numbers(field.data.data() + at, itemSize, width);
                if (type == B_MESSAGE_TYPE)
                    field.depths.push_back(itemDepth);
            }
            // The items must use up the field's data exactly; bytes left over mean that the count
            // and the length contradict each other.
            if (!packedInput && itemReader.fLeft != 0)
                return B_BAD_VALUE;
            if (fields == nullptr)
                continue;
            if (fixed)
                field.itemSize = firstSize;
            else
                field.offsets.push_back(field.data.size());
            fields->fields.push_back(std::move(field));
        }

        // Two fields of one name cannot come from a message; sorting keeps
        // the check linear-logarithmic in the number of fields.
        std::sort(names.begin(), names.end());
        // Equal names are neighbours once sorted, so comparing adjacent entries is enough. A
        // duplicate could not be told from the first field, as lookups by name stop at the first
        // match.
        if (std::adjacent_find(names.begin(), names.end()) != names.end())
            return B_BAD_VALUE;

        *consumed = total;
        *depth = maxDepth;
        if (what != nullptr)
            *what = whatCode;
        return B_OK;
    }
};

status_t MessageReader::ValidateItem(type_code type, const uint8* data, size_t size,
    int32 depthLeft, int32* depth)
{
    *depth = 0;
    // Types without a natural size pass with any length here. Pointers are among them, so AddData
    // and ReplaceData check those separately.
    size_t natural = natural_size(type);
    if (natural != 0 && size != natural)
        return B_BAD_VALUE;
    if (is_text_type(type)) {
        // The test for 0 has to come first, since size - 1 would wrap around for an empty item. An
        // empty string is therefore stored as one byte, its NUL.
        if (size == 0 || data[size - 1] != '\0')
            return B_BAD_VALUE;
    } else if (type == B_MESSAGE_TYPE) {
        // Adding starts with 32 levels left and each nested message is parsed with one fewer. The
        // message at level 32 is parsed with 0 left, so a message inside it is refused here and
        // the recursion ends.
        if (depthLeft <= 0)
            return B_BAD_VALUE;
        size_t consumed;
        int32 inner;
        status_t status = MessageReader::Parse(data, size, depthLeft - 1, &consumed, &inner,
            nullptr, nullptr);
        // A nested message must fill its item exactly. One without messages inside reports an
        // inner depth of 0 and so counts as depth 1.
        if (status != B_OK || consumed != size)
            return B_BAD_VALUE;
        *depth = inner + 1;
    }
    return B_OK;
}

// Writes the layout into a buffer that FlattenedSize() has sized.
namespace {

// The writer does not check for room: the caller must supply a buffer of at least FlattenedSize()
// bytes. Numbers go out in the machine's own byte order, which a reader recognises from the magic.
struct MessageWriter {
    uint8* fPosition;

    void Put(const void* data, size_t size)
    {
        // The data of an empty vector may be a null pointer, which memcpy must not be given even
        // for 0 bytes.
        if (size > 0)
            memcpy(fPosition, data, size);
        fPosition += size;
    }
    void PutInt32(uint32 value) { Put(&value, 4); }
    void PutByte(uint8 value) { Put(&value, 1); }
    void PutZeros(size_t size)
    {
        memset(fPosition, 0, size);
        fPosition += size;
    }
};

} // namespace

// A fixed-size field of several empty items is written as variable-size
// items, since a packed field of empty items could not show its count.
FieldLayout MessageReader::Layout(const BMessage::Field& field)
{
    FieldLayout layout;
    // A single empty item can stay packed, since a data length of 0 with a count of 1 is
    // unambiguous and Parse accepts just that case.
    layout.packed = field.fixedSize && (field.itemSize > 0 || field.count == 1);
    if (layout.packed) {
        layout.dataLength = size_t(field.count) * field.itemSize;
    } else {
        layout.dataLength = 0;
        for (int32 i = 0; i < field.count; i++) {
            size_t size;
            field.ItemData(i, &size);
            // The size in front plus the padded item: items of 5 and 9 bytes give (4 + 8) + (4 +
            // 16) = 32.
            layout.dataLength += 4 + pad_to_8(size);
        }
    }
    // Both numbers have to fit a byte. For int32 items, 63 of them give 252 bytes and a mini
    // field, while 64 give 256 bytes and the long form.
    layout.mini = field.count <= 255 && layout.dataLength <= 255;
    return layout;
}


BMessage::BMessage() : what(0), fFields(nullptr) {}

BMessage::BMessage(uint32 what) : what(what), fFields(nullptr) {}

// Starting as an empty message gives the assignment a null list, which it can delete without harm.
BMessage::BMessage(const BMessage& other) : what(0), fFields(nullptr)
{
    *this = other;
}

BMessage::~BMessage()
{
    delete fFields;
}

BMessage& BMessage::operator=(const BMessage& other)
{
    // The early return spares a needless copy when a message is assigned to itself. For other
    // messages the copy is made before the old fields are deleted.
    if (this == &other)
        return *this;
    FieldList* copy = nullptr;
    if (other.fFields != nullptr && !other.fFields->fields.empty()) {
        try {
            copy = new FieldList(*other.fFields);
        } catch (const std::bad_alloc&) {
            // Out of memory: the copy is left empty rather than half-made.
            copy = nullptr;
        }
    }
    // What is copied even if the fields could not be, and the caller gets no error, so a copy made
    // under memory shortage shows only by being empty.
    delete fFields;
    fFields = copy;
    what = other.what;
    return *this;
}

// A linear search that compares whole names, including case. It can hand out a writable field from
// a const method because the list hangs behind a pointer. The result is good only until a field is
// added or removed.
BMessage::Field* BMessage::_FieldNamed(const char* name) const
{
    if (fFields == nullptr || name == nullptr)
        return nullptr;
    for (Field& field : fFields->fields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

int32 BMessage::_Depth() const
{
    int32 depth = 0;
    if (fFields != nullptr) {
        for (const Field& field : fFields->fields)
            depth = std::max(depth, field.Depth());
    }
    return depth;
}

status_t BMessage::GetInfo(type_code typeRequested, int32 index, char** nameFound,
    type_code* typeFound, int32* countFound) const
{
    // The index counts only the fields of the requested type. With fields a (int32), b (string)
    // and c (int32), asking for B_INT32_TYPE and index 1 finds c. B_ANY_TYPE counts every field.
    if (index < 0)
        return B_BAD_INDEX;
    int32 matching = 0;
    if (fFields != nullptr) {
        for (Field& field : fFields->fields) {
            if (typeRequested != B_ANY_TYPE && field.type != typeRequested)
                continue;
            if (matching == index) {
                // This is the stored name and not a copy. The caller must not free it or change
                // it, and it lasts only until the message's fields change.
                if (nameFound != nullptr)
                    *nameFound = field.name.data();
                if (typeFound != nullptr)
                    *typeFound = field.type;
                if (countFound != nullptr)
                    *countFound = field.count;
                return B_OK;
            }
            matching++;
        }
    }
    // B_BAD_TYPE means that no field has the type, which includes an empty message. B_BAD_INDEX
    // means that there are some, but not as many as index asks for.
    return matching == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
    return GetInfo(name, typeFound, countFound, nullptr);
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const
{
    return GetInfo(name, typeFound, nullptr, fixedSize);
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound,
    bool* fixedSize) const
{
    // The other two overloads by name end up here and pass null for what they do not want. On
    // failure the outputs are not touched.
    if (name == nullptr)
        return B_BAD_VALUE;
    const Field* field = _FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (typeFound != nullptr)
        *typeFound = field->type;
    if (countFound != nullptr)
        *countFound = field->count;
    if (fixedSize != nullptr)
        *fixedSize = field->fixedSize;
    return B_OK;
}

int32 BMessage::CountNames(type_code type) const
{
    if (fFields == nullptr)
        return 0;
    int32 count = 0;
    for (const Field& field : fFields->fields) {
        if (type == B_ANY_TYPE || field.type == type)
            count++;
    }
    return count;
}

bool BMessage::IsEmpty() const
{
    // Both forms of empty occur: no list at all, and a list whose last field has been removed by
    // RemoveName.
    return fFields == nullptr || fFields->fields.empty();
}

status_t BMessage::MakeEmpty()
{
    // Only the fields go; what keeps its value. Unflatten therefore clears what itself when it
    // fails.
    delete fFields;
    fFields = nullptr;
    return B_OK;
}

status_t BMessage::Rename(const char* oldEntry, const char* newEntry)
{
    if (oldEntry == nullptr || check_name(newEntry) != B_OK)
        return B_BAD_VALUE;
    Field* field = _FieldNamed(oldEntry);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // This has to stand before the next test, which would otherwise find the field itself and
    // report its own name as in use. It stands after the lookup so that a missing field is still
    // reported.
    if (strcmp(oldEntry, newEntry) == 0)
        return B_OK;
    if (_FieldNamed(newEntry) != nullptr)
        return B_NAME_IN_USE;
    try {
        field->name = newEntry;
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    return B_OK;
}

// Adding and replacing.

status_t BMessage::_AddItem(const char* name, type_code type, const void* data, size_t size,
    bool fixedSize, int32 depth)
{
    // The callers have already checked the name and the item. The first item fixes the field's
    // type, its storage form and, for fixed-size fields, the item size; for later items the
    // fixedSize argument is not looked at.
    try {
        Field* field = _FieldNamed(name);
        if (field == nullptr) {
            if (fFields == nullptr)
                fFields = new FieldList;
            Field created;
            created.name = name;
            created.type = type;
            created.fixedSize = fixedSize;
            created.itemSize = size;
            // The leading 0 is the start of the first item. Each item then appends only its end,
            // which is the start of the next one.
            if (!fixedSize)
                created.offsets.push_back(0);
            fFields->fields.push_back(std::move(created));
            field = &fFields->fields.back();
        } else {
            if (field->type != type)
                return B_BAD_TYPE;
            // Packed items are found by index times itemSize, so an item of another size would
            // shift all those behind it.
            if (field->fixedSize && size != field->itemSize)
                return B_BAD_VALUE;
            if (field->count == INT32_MAX)
                return B_NO_MEMORY;
        }
        const uint8* bytes = static_cast<const uint8*>(data);
        if (type == B_MESSAGE_TYPE)
            field->depths.push_back(depth);
        field->data.insert(field->data.end(), bytes, bytes + size);
        if (!field->fixedSize)
            field->offsets.push_back(field->data.size());
        // Raised only after everything that can throw. A new field that failed half-way still has
        // a count of 0, and that is how the handler below recognises it.
        field->count++;
        return B_OK;
    } catch (const std::bad_alloc&) {
        // A field created for this item stays empty; drop it.
        Field* field = _FieldNamed(name);
        if (field != nullptr && field->count == 0)
            RemoveName(name);
        return B_NO_MEMORY;
    }
}

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
    bool isFixedSize, int32 count)
{
    (void)count;
    // B_ANY_TYPE is the wildcard for lookups and so cannot be the type of a field. Null data is
    // fine with numBytes 0, which stores an empty item if the type allows one.
    if (check_name(name) != B_OK || type == B_ANY_TYPE || numBytes < 0
        || (data == nullptr && numBytes > 0))
        return B_BAD_VALUE;
    const uint8* bytes = static_cast<const uint8*>(data);
    size_t size = size_t(numBytes);
    int32 depth = 0;
    if (MessageReader::ValidateItem(type, bytes, size, kMaxNesting, &depth) != B_OK)
        return B_BAD_VALUE;
    // Stricter than reading, where a pointer item may have the size of the writer's pointers. What
    // is added here has to be a pointer of this machine.
    if (type == B_POINTER_TYPE && size != sizeof(void*))
        return B_BAD_VALUE;
    // The type overrules the caller: int32 items are packed even with isFixedSize false, and
    // strings are not packed even with it true. The argument decides only for types outside both
    // groups.
    bool fixed = always_fixed(type) || (!is_variable_type(type) && isFixedSize);
    return _AddItem(name, type, bytes, size, fixed, depth);
}

status_t BMessage::AddString(const char* name, const char* string)
{
    if (string == nullptr)
        return B_BAD_VALUE;
    // The terminating NUL is stored as part of the item; without it ValidateItem would refuse the
    // string.
    return AddData(name, B_STRING_TYPE, string, ssize_t(strlen(string) + 1), false);
}

status_t BMessage::AddString(const char* name, const BString& string)
{
    return AddData(name, B_STRING_TYPE, string.String(), string.Length() + 1, false);
}

status_t BMessage::AddInt8(const char* name, int8 value)
{
    return AddData(name, B_INT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt8(const char* name, uint8 value)
{
    return AddData(name, B_UINT8_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt16(const char* name, int16 value)
{
    return AddData(name, B_INT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt16(const char* name, uint16 value)
{
    return AddData(name, B_UINT16_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
    return AddData(name, B_INT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt32(const char* name, uint32 value)
{
    return AddData(name, B_UINT32_TYPE, &value, sizeof(value));
}

status_t BMessage::AddInt64(const char* name, int64 value)
{
    return AddData(name, B_INT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddUInt64(const char* name, uint64 value)
{
    return AddData(name, B_UINT64_TYPE, &value, sizeof(value));
}

status_t BMessage::AddBool(const char* name, bool value)
{
    // Going through a byte of 0 or 1 keeps the item at the one byte that natural_size demands,
    // whatever size the compiler gives a bool.
    uint8 byte = value ? 1 : 0;
    return AddData(name, B_BOOL_TYPE, &byte, 1);
}

status_t BMessage::AddFloat(const char* name, float value)
{
    return AddData(name, B_FLOAT_TYPE, &value, sizeof(value));
}

status_t BMessage::AddDouble(const char* name, double value)
{
    return AddData(name, B_DOUBLE_TYPE, &value, sizeof(value));
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
    // What is stored is the address, hence the extra &. The object it points to is neither copied
    // nor owned.
    return AddData(name, B_POINTER_TYPE, &pointer, sizeof(pointer));
}

status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
    // The name is checked here because this path skips AddData and _AddItem does not check it.
    // Skipping AddData also avoids parsing the message that was just flattened, since its depth is
    // already known.
    if (message == nullptr || check_name(name) != B_OK)
        return B_BAD_VALUE;
    // A message without nested messages has depth 0 and becomes an item of depth 1. One that
    // already nests 32 levels would give 33 and is refused.
    int32 depth = message->_Depth() + 1;
    if (depth > kMaxNesting)
        return B_BAD_VALUE;
    // The message is flattened completely before this one is changed, so a message can be added to
    // itself and later changes to the argument do not show in the stored item.
    ssize_t size = message->FlattenedSize();
    std::vector<char> flat;
    try {
        flat.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    status_t status = message->Flatten(flat.data(), size);
    if (status != B_OK)
        return status;
    return _AddItem(name, B_MESSAGE_TYPE, flat.data(), flat.size(), false, depth);
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    Field* field = _FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    // Removing the only item removes the field, so that no field is left with a count of 0.
    if (field->count == 1)
        return RemoveName(name);
    if (field->fixedSize) {
        auto start = field->data.begin() + ptrdiff_t(size_t(index) * field->itemSize);
        field->data.erase(start, start + ptrdiff_t(field->itemSize));
    } else {
        // With items of 5, 3 and 4 bytes the offsets are {0, 5, 8, 12}. Removing item 1 erases
        // bytes 5 to 7, then its own start, which leaves {0, 8, 12}. Taking 3 from every entry
        // from index 1 on gives {0, 5, 9}, the right offsets for the items of 5 and 4 bytes.
        size_t start = field->offsets[index];
        size_t length = field->offsets[index + 1] - start;
        field->data.erase(field->data.begin() + ptrdiff_t(start),
            field->data.begin() + ptrdiff_t(start + length));
        field->offsets.erase(field->offsets.begin() + index);
        for (size_t i = size_t(index); i < field->offsets.size(); i++)
            field->offsets[i] -= length;
    }
    // The depths run parallel to the items; a stale entry would make _Depth report the wrong
    // nesting.
    if (field->type == B_MESSAGE_TYPE)
        field->depths.erase(field->depths.begin() + index);
    field->count--;
    return B_OK;
}

status_t BMessage::RemoveName(const char* name)
{
    if (name == nullptr)
        return B_BAD_VALUE;
    Field* field = _FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    // The pointer from the lookup is turned back into an index for erase. Later fields move up by
    // one, so field pointers and names obtained earlier must not be used afterwards.
    fFields->fields.erase(fFields->fields.begin() + (field - fFields->fields.data()));
    return B_OK;
}

status_t BMessage::_ReplaceItem(const char* name, type_code type, int32 index, const void* data,
    size_t size, int32 depth)
{
    // Replacing never creates a field or adds an item: the name, the type and the index must all
    // match something that is there.
    Field* field = _FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    const uint8* bytes = static_cast<const uint8*>(data);
    try {
        if (field->fixedSize) {
            // The one item of a fixed-size field may change its size; with
            // more items all must keep the same.
            if (size != field->itemSize) {
                if (field->count != 1)
                    return B_BAD_VALUE;
                field->data.assign(bytes, bytes + size);
                field->itemSize = size;
            } else if (size > 0) {
                // Same size, so the bytes are overwritten in place and nothing is allocated. The
                // test for 0 keeps memcpy away from a null pointer when the item is empty.
                memcpy(field->data.data() + size_t(index) * size, bytes, size);
            }
        } else {
            // The new contents are put together in a separate vector and swapped in at the end, so
            // running out of memory on the way leaves the field as it was. It also keeps the old
            // bytes alive while the new item is copied, in case the new item lies among them.
            size_t start = field->offsets[index];
            size_t oldSize = field->offsets[index + 1] - start;
            std::vector<uint8> data(field->data.begin(), field->data.begin() + ptrdiff_t(start));
            data.reserve(field->data.size() - oldSize + size);
            data.insert(data.end(), bytes, bytes + size);
            data.insert(data.end(), field->data.begin() + ptrdiff_t(start + oldSize),
                field->data.end());
            field->data.swap(data);
            // Only the offsets behind the item move. With {0, 5, 8, 12}, replacing the 3 bytes of
            // item 1 by 6 gives {0, 5, 11, 15}. Subtracting before adding cannot go below 0, since
            // each of these offsets is at least oldSize.
            for (size_t i = size_t(index) + 1; i < field->offsets.size(); i++)
                field->offsets[i] = field->offsets[i] - oldSize + size;
        }
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    if (type == B_MESSAGE_TYPE)
        field->depths[index] = depth;
    return B_OK;
}

status_t BMessage::ReplaceData(const char* name, type_code type, const void* data,
    ssize_t numBytes)
{
    return ReplaceData(name, type, 0, data, numBytes);
}

status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data,
    ssize_t numBytes)
{
    // A name that is empty or too long needs no check of its own, as no field has it and the
    // lookup reports B_NAME_NOT_FOUND.
    if (name == nullptr || type == B_ANY_TYPE || numBytes < 0
        || (data == nullptr && numBytes > 0))
        return B_BAD_VALUE;
    const uint8* bytes = static_cast<const uint8*>(data);
    size_t size = size_t(numBytes);
    int32 depth = 0;
    if (MessageReader::ValidateItem(type, bytes, size, kMaxNesting, &depth) != B_OK)
        return B_BAD_VALUE;
    if (type == B_POINTER_TYPE && size != sizeof(void*))
        return B_BAD_VALUE;
    return _ReplaceItem(name, type, index, bytes, size, depth);
}

status_t BMessage::ReplaceString(const char* name, const char* string)
{
    return ReplaceString(name, 0, string);
}

status_t BMessage::ReplaceString(const char* name, int32 index, const char* string)
{
    if (string == nullptr)
        return B_BAD_VALUE;
    return ReplaceData(name, B_STRING_TYPE, index, string, ssize_t(strlen(string) + 1));
}

status_t BMessage::ReplaceString(const char* name, const BString& string)
{
    return ReplaceString(name, 0, string);
}

status_t BMessage::ReplaceString(const char* name, int32 index, const BString& string)
{
    return ReplaceData(name, B_STRING_TYPE, index, string.String(), string.Length() + 1);
}

// Defines two overloads per type, the one without an index working on item 0. Type must be as wide
// as Code demands in natural_size, or every call would fail with B_BAD_VALUE. Bool and message are
// written out by hand because their value has to be converted first.
#define BE_MESSAGE_REPLACE(Name, Type, Code)                                                  \
    status_t BMessage::Replace##Name(const char* name, Type value)                           \
    {                                                                                        \
        return ReplaceData(name, Code, 0, &value, sizeof(value));                            \
    }                                                                                        \
    status_t BMessage::Replace##Name(const char* name, int32 index, Type value)              \
    {                                                                                        \
        return ReplaceData(name, Code, index, &value, sizeof(value));                        \
    }

BE_MESSAGE_REPLACE(Int8, int8, B_INT8_TYPE)
BE_MESSAGE_REPLACE(UInt8, uint8, B_UINT8_TYPE)
BE_MESSAGE_REPLACE(Int16, int16, B_INT16_TYPE)
BE_MESSAGE_REPLACE(UInt16, uint16, B_UINT16_TYPE)
BE_MESSAGE_REPLACE(Int32, int32, B_INT32_TYPE)
BE_MESSAGE_REPLACE(UInt32, uint32, B_UINT32_TYPE)
BE_MESSAGE_REPLACE(Int64, int64, B_INT64_TYPE)
BE_MESSAGE_REPLACE(UInt64, uint64, B_UINT64_TYPE)
BE_MESSAGE_REPLACE(Float, float, B_FLOAT_TYPE)
BE_MESSAGE_REPLACE(Double, double, B_DOUBLE_TYPE)
BE_MESSAGE_REPLACE(Pointer, const void*, B_POINTER_TYPE)

#undef BE_MESSAGE_REPLACE

status_t BMessage::ReplaceBool(const char* name, bool value)
{
    return ReplaceBool(name, 0, value);
}

status_t BMessage::ReplaceBool(const char* name, int32 index, bool value)
{
    uint8 byte = value ? 1 : 0;
    return ReplaceData(name, B_BOOL_TYPE, index, &byte, 1);
}

status_t BMessage::ReplaceMessage(const char* name, const BMessage* message)
{
    return ReplaceMessage(name, 0, message);
}

status_t BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message)
{
    if (message == nullptr || name == nullptr)
        return B_BAD_VALUE;
    int32 depth = message->_Depth() + 1;
    if (depth > kMaxNesting)
        return B_BAD_VALUE;
    // As in AddMessage, the flattened copy is complete before the field is touched, so replacing
    // an item with the message that contains it works.
    ssize_t size = message->FlattenedSize();
    std::vector<char> flat;
    try {
        flat.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    status_t status = message->Flatten(flat.data(), size);
    if (status != B_OK)
        return status;
    return _ReplaceItem(name, B_MESSAGE_TYPE, index, flat.data(), flat.size(), depth);
}

// Finding.

status_t BMessage::_FindItem(const char* name, type_code type, int32 index, const void** data,
    size_t* size) const
{
    // All lookups of items end here, and the order of the tests decides the error: name, then
    // type, then index. The result points into the message's own storage, so it lasts only until
    // the field changes. On failure *data and *size are not set.
    if (name == nullptr)
        return B_BAD_VALUE;
    const Field* field = _FieldNamed(name);
    if (field == nullptr)
        return B_NAME_NOT_FOUND;
    if (type != B_ANY_TYPE && field->type != type)
        return B_BAD_TYPE;
    if (index < 0 || index >= field->count)
        return B_BAD_INDEX;
    *data = field->ItemData(index, size);
    return B_OK;
}

template <typename T>
status_t BMessage::_FindValue(const char* name, type_code type, int32 index, T* value) const
{
    if (value == nullptr)
        return B_BAD_VALUE;
    const void* data;
    size_t size;
    status_t status = _FindItem(name, type, index, &data, &size);
    if (status != B_OK)
        return status;
    // Most types had their size checked when they came in. A pointer read from flattened data did
    // not: a 4-byte one from another machine is reported as B_BAD_DATA where pointers have 8
    // bytes.
    if (size != sizeof(T))
        return B_BAD_DATA;
    // Packed items follow each other without regard to alignment, so the value is copied out and
    // not read through a cast pointer.
    memcpy(value, data, sizeof(T));
    return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data,
    ssize_t* numBytes) const
{
    return FindData(name, type, 0, data, numBytes);
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
    ssize_t* numBytes) const
{
    if (data == nullptr)
        return B_BAD_VALUE;
    const void* found;
    size_t size;
    status_t status = _FindItem(name, type, index, &found, &size);
    if (status != B_OK)
        return status;
    *data = found;
    // The size is optional for the caller, the data pointer is not.
    if (numBytes != nullptr)
        *numBytes = ssize_t(size);
    return B_OK;
}

status_t BMessage::FindString(const char* name, const char** string) const
{
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, const char** string) const
{
    // The string handed out belongs to the message and must not be freed or kept past a change to
    // the field. Its final NUL was checked when the item came in.
    if (string == nullptr)
        return B_BAD_VALUE;
    const void* data;
    size_t size;
    status_t status = _FindItem(name, B_STRING_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    *string = static_cast<const char*>(data);
    return B_OK;
}

status_t BMessage::FindString(const char* name, BString* string) const
{
    return FindString(name, 0, string);
}

status_t BMessage::FindString(const char* name, int32 index, BString* string) const
{
    if (string == nullptr)
        return B_BAD_VALUE;
    const char* text;
    status_t status = FindString(name, index, &text);
    if (status != B_OK)
        return status;
    // Going through a C string means the text ends at the first NUL, even if the item holds more
    // bytes behind it.
    string->SetTo(text);
    return B_OK;
}

// The counterpart of the Replace macro. Type must have the same size as the stored item, because
// _FindValue compares the two before copying.
#define BE_MESSAGE_FIND(Name, Type, Code)                                                     \
    status_t BMessage::Find##Name(const char* name, Type* value) const                       \
    {                                                                                        \
        return _FindValue(name, Code, 0, value);                                             \
    }                                                                                        \
    status_t BMessage::Find##Name(const char* name, int32 index, Type* value) const          \
    {                                                                                        \
        return _FindValue(name, Code, index, value);                                         \
    }

BE_MESSAGE_FIND(Int8, int8, B_INT8_TYPE)
BE_MESSAGE_FIND(UInt8, uint8, B_UINT8_TYPE)
BE_MESSAGE_FIND(Int16, int16, B_INT16_TYPE)
BE_MESSAGE_FIND(UInt16, uint16, B_UINT16_TYPE)
BE_MESSAGE_FIND(Int32, int32, B_INT32_TYPE)
BE_MESSAGE_FIND(UInt32, uint32, B_UINT32_TYPE)
BE_MESSAGE_FIND(Int64, int64, B_INT64_TYPE)
BE_MESSAGE_FIND(UInt64, uint64, B_UINT64_TYPE)
BE_MESSAGE_FIND(Float, float, B_FLOAT_TYPE)
BE_MESSAGE_FIND(Double, double, B_DOUBLE_TYPE)
BE_MESSAGE_FIND(Pointer, void*, B_POINTER_TYPE)

#undef BE_MESSAGE_FIND

status_t BMessage::FindBool(const char* name, bool* value) const
{
    return FindBool(name, 0, value);
}

status_t BMessage::FindBool(const char* name, int32 index, bool* value) const
{
    if (value == nullptr)
        return B_BAD_VALUE;
    // Read as a byte, because flattened input may hold values other than 0 and 1 and copying such
    // a byte into a bool is undefined. Any value but 0 counts as true, and *value changes only on
    // success.
    uint8 byte;
    status_t status = _FindValue(name, B_BOOL_TYPE, index, &byte);
    if (status == B_OK)
        *value = byte != 0;
    return status;
}

status_t BMessage::FindMessage(const char* name, BMessage* message) const
{
    return FindMessage(name, 0, message);
}

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const
{
    if (message == nullptr)
        return B_BAD_VALUE;
    const void* data;
    size_t size;
    // If the lookup fails, *message keeps its contents. Once Unflatten has been called, a failure
    // leaves it empty.
    status_t status = _FindItem(name, B_MESSAGE_TYPE, index, &data, &size);
    if (status != B_OK)
        return status;
    // The item was checked when it came in, so this only fails for memory.
    // Unflatten reads the item completely before it replaces the old
    // contents, which keeps FindMessage(name, this) safe.
    return message->Unflatten(static_cast<const char*>(data), ssize_t(size));
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
    const void* data;
    size_t size;
    // Passing B_ANY_TYPE asks for an item of whatever type. The data found is thrown away and
    // errors of every kind become false.
    return _FindItem(name, type, index, &data, &size) == B_OK;
}

bool BMessage::HasString(const char* name, int32 index) const
{
    return HasData(name, B_STRING_TYPE, index);
}

bool BMessage::HasInt8(const char* name, int32 index) const
{
    return HasData(name, B_INT8_TYPE, index);
}

bool BMessage::HasInt16(const char* name, int32 index) const
{
    return HasData(name, B_INT16_TYPE, index);
}

bool BMessage::HasInt32(const char* name, int32 index) const
{
    return HasData(name, B_INT32_TYPE, index);
}

bool BMessage::HasInt64(const char* name, int32 index) const
{
    return HasData(name, B_INT64_TYPE, index);
}

bool BMessage::HasBool(const char* name, int32 index) const
{
    return HasData(name, B_BOOL_TYPE, index);
}

bool BMessage::HasFloat(const char* name, int32 index) const
{
    return HasData(name, B_FLOAT_TYPE, index);
}

bool BMessage::HasDouble(const char* name, int32 index) const
{
    return HasData(name, B_DOUBLE_TYPE, index);
}

bool BMessage::HasPointer(const char* name, int32 index) const
{
    // Looks at type and index but not at the size, so it can be true for a pointer of foreign size
    // that FindPointer then refuses.
    return HasData(name, B_POINTER_TYPE, index);
}

bool BMessage::HasMessage(const char* name, int32 index) const
{
    return HasData(name, B_MESSAGE_TYPE, index);
}

// Flattening.

ssize_t BMessage::FlattenedSize() const
{
    // This must count exactly the bytes that Flatten writes, as the writer has no limit of its
    // own. A message with one int32 named "a" takes 17 for the header, 5 for flags and type, 1 for
    // the data length, 2 for the name, 4 for the data and 1 for the end: 30 bytes.
    size_t size = kHeaderSize;
    if (fFields != nullptr) {
        for (const Field& field : fFields->fields) {
            FieldLayout layout = MessageReader::Layout(field);
            size += 1 + 4;
            // No count is written for a single item; this matches kFieldSingleItem in Flatten.
            if (field.count > 1)
                size += layout.mini ? 1 : 4;
            size += layout.mini ? 1 : 4;
            size += 1 + field.name.size() + layout.dataLength;
        }
    }
    // The flags byte of 0 that ends the fields.
    size += 1;
    return ssize_t(size);
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
    ssize_t needed = FlattenedSize();
    if (buffer == nullptr || size < needed)
        return B_BAD_VALUE;
    // The layout stores every size as an int32.
    if (needed > INT32_MAX)
        return B_BAD_VALUE;

    MessageWriter writer{reinterpret_cast<uint8*>(buffer)};
    writer.PutInt32(kMessageMagic);
    // The checksum's algorithm is not documented; readers ignore it.
    writer.PutInt32(0);
    // The real size and not the buffer's, which may be larger. Unflatten and the check on nested
    // messages both go by this number.
    writer.PutInt32(uint32(needed));
    writer.PutInt32(what);
    writer.PutByte(kHeaderValid);
    if (fFields != nullptr) {
        for (const Field& field : fFields->fields) {
            FieldLayout layout = MessageReader::Layout(field);
            // A single int32 gets all four flags, 0x0F. Two short strings get only valid and mini,
            // 0x03, so their count is written and each one is preceded by its size.
            uint8 flags = kFieldValid;
            if (layout.mini)
                flags |= kFieldMini;
            if (layout.packed)
                flags |= kFieldFixedSize;
            if (field.count == 1)
                flags |= kFieldSingleItem;
            writer.PutByte(flags);
            writer.PutInt32(field.type);
            if (field.count > 1) {
                if (layout.mini)
                    writer.PutByte(uint8(field.count));
                else
                    writer.PutInt32(uint32(field.count));
            }
            if (layout.mini)
                writer.PutByte(uint8(layout.dataLength));
            else
                writer.PutInt32(uint32(layout.dataLength));
            writer.PutByte(uint8(field.name.size()));
            writer.Put(field.name.data(), field.name.size());
            if (layout.packed) {
                // For a packed field the stored bytes already are the flattened form, and there
                // are exactly dataLength of them.
                writer.Put(field.data.data(), field.data.size());
            } else {
                for (int32 i = 0; i < field.count; i++) {
                    size_t itemSize;
                    const uint8* item = field.ItemData(i, &itemSize);
                    // The size written is the unpadded one, so a reader gets the item back at its
                    // true length. An item of 5 bytes becomes 4 bytes of size, the 5 bytes and 3
                    // zeros.
                    writer.PutInt32(uint32(itemSize));
                    writer.Put(item, itemSize);
                    writer.PutZeros(pad_to_8(itemSize) - itemSize);
                }
            }
        }
    }
    // A flags byte without the valid bit, which is where the loop in Parse stops.
    writer.PutByte(0);
    return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const
{
    if (stream == nullptr)
        return B_BAD_VALUE;
    // The message is built in memory first, so an error in flattening leaves the stream untouched.
    ssize_t needed = FlattenedSize();
    std::vector<char> buffer;
    try {
        buffer.resize(size_t(needed));
    } catch (const std::bad_alloc&) {
        return B_NO_MEMORY;
    }
    status_t status = Flatten(buffer.data(), needed);
    if (status != B_OK)
        return status;
    size_t written = 0;
    status = stream->WriteExactly(buffer.data(), buffer.size(), &written);
    // Set even when the write fails, to tell the caller how much went out. If the write was never
    // reached, *size is not changed.
    if (size != nullptr)
        *size = ssize_t(written);
    return status;
}

status_t BMessage::Unflatten(const char* flatBuffer)
{
    // All three forms of Unflatten treat failure alike: the message ends up without fields and
    // with what 0, and not with its old contents.
    if (flatBuffer == nullptr) {
        MakeEmpty();
        what = 0;
        return B_BAD_VALUE;
    }
    // The platform's form: the caller vouches for the header's size. Only
    // the header itself is read before that size is known.
    bool swap;
    size_t total;
    status_t status = MessageReader::PeekHeader(reinterpret_cast<const uint8*>(flatBuffer),
        kHeaderSize, &swap, &total);
    if (status != B_OK) {
        MakeEmpty();
        what = 0;
        return status;
    }
    return Unflatten(flatBuffer, ssize_t(total));
}

status_t BMessage::Unflatten(const char* flatBuffer, ssize_t size)
{
    FieldList* fields = nullptr;
    uint32 newWhat = 0;
    status_t status = B_BAD_VALUE;
    // Parsing goes into a separate list, and the old fields are deleted only after it is done.
    // Bytes behind the message are tolerated, since consumed is not compared with size here.
    if (flatBuffer != nullptr && size > 0) {
        try {
            fields = new FieldList;
            size_t consumed;
            int32 depth;
            status = MessageReader::Parse(reinterpret_cast<const uint8*>(flatBuffer),
                size_t(size), kMaxNesting, &consumed, &depth, &newWhat, fields);
        } catch (const std::bad_alloc&) {
            status = B_NO_MEMORY;
        }
    }
    if (status != B_OK) {
        delete fields;
        MakeEmpty();
        what = 0;
        return status;
    }
    // An empty message keeps no list, just like a newly constructed one.
    if (fields->fields.empty()) {
        delete fields;
        fields = nullptr;
    }
    delete fFields;
    fFields = fields;
    what = newWhat;
    return B_OK;
}

status_t BMessage::Unflatten(BDataIO* stream)
{
    status_t status = B_BAD_VALUE;
    std::vector<char> buffer;
    if (stream != nullptr) {
        try {
            buffer.resize(kHeaderSize);
            bool swap;
            size_t total = 0;
            // Just the header is read first, as it gives the total size. After that exactly the
            // remaining bytes are read, so a successful read leaves the stream right behind the
            // message.
            if (stream->ReadExactly(buffer.data(), kHeaderSize) == B_OK
                && MessageReader::PeekHeader(reinterpret_cast<const uint8*>(buffer.data()),
                       kHeaderSize, &swap, &total) == B_OK
                && total <= kMaxStreamedSize) {
                status = B_OK;
                // Grow with what arrives, not with what the header claims.
                while (status == B_OK && buffer.size() < total) {
                    size_t have = buffer.size();
                    // The piece is as large as what has already arrived, but at least 64 KB and no
                    // more than is missing, so the buffer roughly doubles. A total of 300000 is
                    // read as 17, 65536, 65553, 131106 and finally 37788 bytes.
                    size_t chunk = std::min(total - have, std::max(kStreamChunk, have));
                    buffer.resize(have + chunk);
                    // Whatever error the stream gives, here or for the header, the caller sees
                    // B_BAD_VALUE.
                    if (stream->ReadExactly(buffer.data() + have, chunk) != B_OK)
                        status = B_BAD_VALUE;
                }
            }
        } catch (const std::bad_alloc&) {
            status = B_NO_MEMORY;
        }
    }
    if (status != B_OK) {
        MakeEmpty();
        what = 0;
        return status;
    }
    return Unflatten(buffer.data(), ssize_t(buffer.size()));
}

// Printing.

void BMessage::PrintToStream() const
{
    _PrintToStream(0);
}

void BMessage::_PrintToStream(int indent) const
{
    // The longest form, 0x and eight digits, needs 11 bytes with its NUL. The buffer is used again
    // for the type of each field.
    char code[16];
    format_code(what, code, sizeof(code));
    printf("BMessage: what = %s (0x%" PRIx32 ", or %" PRIu32 ")\n", code, what, what);
    if (fFields == nullptr)
        return;
    for (const Field& field : fFields->fields) {
        format_code(field.type, code, sizeof(code));
        for (int32 i = 0; i < field.count; i++) {
            size_t size;
            const uint8* item = field.ItemData(i, &size);
            print_indent(indent + 1);
            printf("entry %14s, type=%s, c=%" PRId32 ", size=%3zu, data[%" PRId32 "]: ",
                field.name.c_str(), code, field.count, size, i);
            // The fixed-size copies below rely on ValidateItem having checked the sizes on the way
            // in, and use memcpy because items may be unaligned. Types without a case of their
            // own, the unsigned integers among them, are shown as hex bytes.
            switch (field.type) {
            case B_STRING_TYPE:
            case B_MIME_STRING_TYPE:
                printf("\"%s\"\n", reinterpret_cast<const char*>(item));
                break;
            case B_INT8_TYPE: {
                int8 v;
                memcpy(&v, item, 1);
                // The cast to the unsigned type of the same width prevents sign extension: -1 is
                // shown as 0xff and not as 0xffffffff.
                printf("%d (0x%02x)\n", v, uint8(v));
                break;
            }
            case B_INT16_TYPE: {
                int16 v;
                memcpy(&v, item, 2);
                printf("%d (0x%04x)\n", v, uint16(v));
                break;
            }
            case B_INT32_TYPE: {
                int32 v;
                memcpy(&v, item, 4);
                printf("%" PRId32 " (0x%08" PRIx32 ")\n", v, uint32(v));
                break;
            }
            case B_INT64_TYPE: {
                int64 v;
                memcpy(&v, item, 8);
                printf("%" PRId64 " (0x%016" PRIx64 ")\n", v, uint64(v));
                break;
            }
            case B_FLOAT_TYPE: {
                float v;
                memcpy(&v, item, 4);
                printf("%.6g\n", double(v));
                break;
            }
            case B_DOUBLE_TYPE: {
                double v;
                memcpy(&v, item, 8);
                printf("%.10g\n", v);
                break;
            }
            case B_BOOL_TYPE:
                printf("%s\n", item[0] != 0 ? "TRUE" : "FALSE");
                break;
            case B_MESSAGE_TYPE: {
                // The item is stored flattened, so it is unpacked into a temporary for printing.
                // Its header continues the line begun above and its entries are indented one step
                // further. The limit on nesting bounds this recursion too.
                BMessage nested;
                if (nested.Unflatten(reinterpret_cast<const char*>(item), ssize_t(size))
                    == B_OK) {
                    nested._PrintToStream(indent + 1);
                } else {
                    printf("(unreadable)\n");
                }
                break;
            }
            default: {
                // Bytes as hex, the first 32 of them.
                size_t shown = std::min<size_t>(size, 32);
                // The bytes appear in memory order, so a number reads according to the machine's
                // byte order. An item of 40 bytes gives 64 digits and then "...", and an empty one
                // just ends the line.
                for (size_t b = 0; b < shown; b++)
                    printf("%02x", item[b]);
                printf("%s\n", shown < size ? "..." : "");
                break;
            }
            }
        }
    }
}
