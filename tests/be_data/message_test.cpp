// BMessage: typed fields, Find/Replace/Remove, and the flattened layout,
// including input that is truncated, oversized or built to do harm. The
// hostile cases copy their bytes into a heap block of exactly their size so
// that the address sanitizer catches any read past the end.
#include <DataIO.h>
#include <Message.h>
#include <String.h>

#include "allocation_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds flattened bytes by hand, in either byte order, following the
// layout field by field.
struct Bytes {
    // Set before the first write: i32, i16 and the size patch follow it, while u8 and raw put
    // bytes down as they are.
    bool big = false;
    std::vector<uint8> v;

    Bytes& u8(uint8 b)
    {
        v.push_back(b);
        return *this;
    }
    Bytes& i32(uint32 x)
    {
        // Split by shifts, so the bytes come out the same on a host of either order: 0x01020304
        // gives 04 03 02 01, and the swaps turn that into 01 02 03 04 when big is set.
        uint8 b[4] = {uint8(x), uint8(x >> 8), uint8(x >> 16), uint8(x >> 24)};
        if (big)
            std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        v.insert(v.end(), b, b + 4);
        return *this;
    }
    Bytes& i16(uint16 x)
    {
        if (big)
            return u8(uint8(x >> 8)).u8(uint8(x));
        return u8(uint8(x)).u8(uint8(x >> 8));
    }
    Bytes& raw(const void* data, size_t size)
    {
        const uint8* p = static_cast<const uint8*>(data);
        v.insert(v.end(), p, p + size);
        return *this;
    }
    // The length goes out as one byte, so n may have at most 255 bytes. It does not count a NUL,
    // which is not written either: "ab" becomes 02 61 62.
    Bytes& name(const char* n)
    {
        u8(uint8(strlen(n)));
        return raw(n, strlen(n));
    }
    Bytes& zeros(size_t n)
    {
        v.insert(v.end(), n, 0);
        return *this;
    }
    // Header with the total size patched in by Finish().
    Bytes& header(uint32 what, uint8 flags = 0x01)
    {
        // The five parts make 17 bytes: magic at 0, a zero word at 4, the size at 8, what at 12
        // and the flags at 16. The size stays 0 until patchSize() writes it.
        i32(0x464F4231).i32(0).i32(0).i32(what).u8(flags);
        return *this;
    }
    Bytes& append(const Bytes& other)
    {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
    // Adds the end marker and writes the total size into the header.
    Bytes& finish(bool endMarker = true)
    {
        if (endMarker)
            u8(0);
        // Taken after the end marker is in, so the size counts it: a header and marker alone give
        // 17 + 1 = 18.
        patchSize(uint32(v.size()));
        return *this;
    }
    // Overwrites the size word at offset 8, encoded through a second Bytes so that it keeps this
    // one's byte order. The header must already be in v. Called after finish(), it replaces the
    // true size with a false one, which several hostile cases rely on.
    Bytes& patchSize(uint32 size)
    {
        Bytes s;
        s.big = big;
        s.i32(size);
        memcpy(v.data() + 8, s.v.data(), 4);
        return *this;
    }
};

// Sizes the buffer by FlattenedSize(), so that method and Flatten() must agree. A failed Flatten()
// marks the test as failed, but the bytes are still returned.
std::vector<char> flatten(const BMessage& message)
{
    std::vector<char> out(size_t(message.FlattenedSize()));
    EXPECT_EQ(message.Flatten(out.data(), ssize_t(out.size())), B_OK);
    return out;
}

// Unflattens from a heap block of exactly the given bytes.
status_t unflatten_exact(BMessage& message, const uint8* data, size_t size)
{
    // Size 0 still gets a real block, and memcpy is skipped then, since the data pointer of an
    // empty vector may be null.
    std::unique_ptr<char[]> copy(new char[size > 0 ? size : 1]);
    if (size > 0)
        memcpy(copy.get(), data, size);
    return message.Unflatten(copy.get(), ssize_t(size));
}

status_t unflatten_stream(BMessage& message, const uint8* data, size_t size)
{
    std::unique_ptr<char[]> copy(new char[size > 0 ? size : 1]);
    if (size > 0)
        memcpy(copy.get(), data, size);
    // The cast to const void* picks the read-only BMemoryIO constructor; a plain char* would
    // convert to void* and choose the writable one.
    BMemoryIO stream(static_cast<const void*>(copy.get()), size);
    return message.Unflatten(&stream);
}

// A message that the failing cases start from, so that "left empty" is
// seen to be a change.
void fill(BMessage& message)
{
    message.what = 'full';
    message.AddInt32("before", 1);
}

// Compares two messages item by item (types, counts, fixed flags, bytes).
void expect_same(const BMessage& a, const BMessage& b)
{
    EXPECT_EQ(a.what, b.what);
    ASSERT_EQ(a.CountNames(B_ANY_TYPE), b.CountNames(B_ANY_TYPE));
    // Walks a by index but looks each field up in b by name, so the order of the fields may
    // differ. With equal field counts and unique names, finding all of a's names in b also shows
    // that b has no extra ones.
    for (int32 i = 0; i < a.CountNames(B_ANY_TYPE); i++) {
        char* name;
        type_code type;
        int32 count;
        ASSERT_EQ(a.GetInfo(B_ANY_TYPE, i, &name, &type, &count), B_OK);
        type_code otherType;
        int32 otherCount;
        bool fixed, otherFixed;
        ASSERT_EQ(b.GetInfo(name, &otherType, &otherCount), B_OK) << name;
        EXPECT_EQ(type, otherType) << name;
        EXPECT_EQ(count, otherCount) << name;
        a.GetInfo(name, &type, &fixed);
        b.GetInfo(name, &otherType, &otherFixed);
        EXPECT_EQ(fixed, otherFixed) << name;
        for (int32 j = 0; j < count; j++) {
            const void* x;
            const void* y;
            ssize_t xs, ys;
            ASSERT_EQ(a.FindData(name, type, j, &x, &xs), B_OK);
            ASSERT_EQ(b.FindData(name, type, j, &y, &ys), B_OK);
            // The sizes must match before memcmp, which would otherwise run past the shorter item.
            // Comparing bytes lets a NaN equal itself and tells -0.0 from 0.0.
            ASSERT_EQ(xs, ys) << name << "[" << j << "]";
            EXPECT_EQ(memcmp(x, y, size_t(xs)), 0) << name << "[" << j << "]";
        }
    }
}

// Shared by the round-trip, truncation and stream-error tests. Many values sit at the edges of
// their type or layout: extreme integers, an empty string, items of 0 bytes, data over 65535 bytes
// and messages two levels deep.
BMessage every_type()
{
    BMessage inner('innr');
    inner.AddString("deep", "down here");
    BMessage middle('midl');
    middle.AddMessage("inner", &inner);
    middle.AddFloat("f", 0.5f);

    BMessage m('test');
    m.AddString("string", "hello");
    m.AddString("string", "");
    // 300 characters and the NUL exceed what a one-byte length can state, so the field needs the
    // four-byte form.
    m.AddString("string", std::string(300, 'x').c_str());
    m.AddInt8("int8", -128);
    m.AddInt8("int8", 127);
    m.AddUInt8("uint8", 255);
    m.AddInt16("int16", -32768);
    m.AddInt16("int16", 12345);
    m.AddUInt16("uint16", 65535);
    m.AddInt32("int32", std::numeric_limits<int32>::min());
    m.AddInt32("int32", 42);
    m.AddUInt32("uint32", 0xdeadbeef);
    m.AddInt64("int64", std::numeric_limits<int64>::min());
    m.AddUInt64("uint64", 0x0123456789abcdefULL);
    // Three floats that a careless copy would lose: a negative zero, a NaN and the smallest
    // denormal. Their index order matters to the round-trip test, which reads items 0 and 1 back.
    m.AddFloat("float", -0.0f);
    m.AddFloat("float", std::numeric_limits<float>::quiet_NaN());
    m.AddFloat("float", std::numeric_limits<float>::denorm_min());
    m.AddDouble("double", 1e300);
    m.AddBool("bool", true);
    m.AddBool("bool", false);
    uint8 raw[13];
    for (size_t i = 0; i < sizeof(raw); i++)
        raw[i] = uint8(0xF0 + i);
    // The same bytes go in as fixed-size items of 13 and as variable ones of 13, 1 and 0 bytes, so
    // both layouts are covered, including an item that has a size but no data.
    m.AddData("raw fixed", B_RAW_TYPE, raw, 13, true);
    m.AddData("raw fixed", B_RAW_TYPE, raw, 13, true);
    m.AddData("raw variable", B_RAW_TYPE, raw, 13, false);
    m.AddData("raw variable", B_RAW_TYPE, raw, 1, false);
    m.AddData("raw variable", B_RAW_TYPE, raw, 0, false);
    m.AddData("empty chunk", B_RAW_TYPE, raw, 0, true);
    std::vector<uint8> big(70000);
    // The product wraps at 256, so neighbouring bytes differ by 7 and a shifted or dropped byte
    // shows up in the comparison.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = uint8(i * 7);
    m.AddData("big", 'BIGD', big.data(), ssize_t(big.size()), true);
    m.AddMessage("message", &middle);
    m.AddMessage("message", &inner);
    // 11 counts the NUL after the 10 characters.
    m.AddData("mime", B_MIME_STRING_TYPE, "text/plain", 11);
    return m;
}

} // namespace

TEST(MessageFlatten, EveryTypeRoundTripsBitExactly)
{
    BMessage original = every_type();
    std::vector<char> flat = flatten(original);

    BMessage copy;
    ASSERT_EQ(copy.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
    expect_same(original, copy);
    // Flattening the copy gives the same bytes again.
    EXPECT_EQ(flatten(copy), flat);

    // A few values read back through their own Find calls.
    float f;
    ASSERT_EQ(copy.FindFloat("float", 1, &f), B_OK);
    EXPECT_TRUE(std::isnan(f));
    ASSERT_EQ(copy.FindFloat("float", 0, &f), B_OK);
    // -0.0 compares equal to 0.0, so the sign bit has to be looked at.
    EXPECT_TRUE(std::signbit(f));
    int64 i64;
    ASSERT_EQ(copy.FindInt64("int64", &i64), B_OK);
    EXPECT_EQ(i64, std::numeric_limits<int64>::min());
    const char* text;
    ASSERT_EQ(copy.FindString("string", 2, &text), B_OK);
    EXPECT_EQ(std::string(text), std::string(300, 'x'));
    // Starts as true so that the stored false is seen to be written.
    bool b = true;
    ASSERT_EQ(copy.FindBool("bool", 1, &b), B_OK);
    EXPECT_FALSE(b);

    BMessage middle;
    ASSERT_EQ(copy.FindMessage("message", &middle), B_OK);
    EXPECT_EQ(middle.what, uint32('midl'));
    BMessage inner;
    ASSERT_EQ(middle.FindMessage("inner", &inner), B_OK);
    ASSERT_EQ(inner.FindString("deep", &text), B_OK);
    EXPECT_STREQ(text, "down here");

    // The empty fixed-size chunk (a plug-in that reports a chunk of 0
    // bytes) survives as one empty item.
    const void* data;
    // -1 cannot be mistaken for the expected 0.
    ssize_t size = -1;
    ASSERT_EQ(copy.FindData("empty chunk", B_RAW_TYPE, &data, &size), B_OK);
    EXPECT_EQ(size, 0);
}

TEST(MessageFlatten, FixedFieldOfSeveralEmptyItemsRoundTrips)
{
    // A packed field of empty items could not show its count, so it is
    // written item by item; its count must survive.
    BMessage m;
    // Three items of 0 bytes would pack into 0 bytes, leaving a reader a count with no data to
    // check it against; the hostile case "fixed items of no size" expects that form to be refused.
    ASSERT_EQ(m.AddData("e", B_RAW_TYPE, "", 0, true), B_OK);
    ASSERT_EQ(m.AddData("e", B_RAW_TYPE, "", 0, true), B_OK);
    ASSERT_EQ(m.AddData("e", B_RAW_TYPE, "", 0, true), B_OK);
    std::vector<char> flat = flatten(m);
    BMessage copy;
    ASSERT_EQ(copy.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
    int32 count = 0;
    type_code type;
    ASSERT_EQ(copy.GetInfo("e", &type, &count), B_OK);
    EXPECT_EQ(count, 3);
}

TEST(MessageFlatten, BytesFollowTheLayout)
{
    BMessage m('abcd');
    m.AddInt32("a", 7);
    m.AddString("s", "hi");
    m.AddInt16("n", 1);
    m.AddInt16("n", -2);
    std::vector<uint8> blob(300, 0xAB);
    m.AddData("blob", B_RAW_TYPE, blob.data(), 300, true);

    // The hand count comes to 17 for the header, 12 for "a", 20 for "s", 13 for "n", 314 for
    // "blob" and 1 for the end marker: 377 bytes.
    Bytes e;
    e.header('abcd');
    // "a": valid | mini | fixed | single; type; length 4; name; data.
    e.u8(0x0F).i32('LONG').u8(4).name("a").i32(7);
    // "s": valid | mini | single (variable size): one item of 3 bytes,
    // padded to 8.
    e.u8(0x0B).i32('CSTR').u8(12).name("s").i32(3).raw("hi", 3).zeros(5);
    // "n": valid | mini | fixed, two items: count then length.
    e.u8(0x07).i32('SHRT').u8(2).u8(4).name("n").i16(1).i16(uint16(-2));
    // "blob": 300 bytes do not fit one length byte: no mini flag.
    e.u8(0x0D).i32('RAWT').i32(300).name("blob").raw(blob.data(), 300);
    e.finish();

    std::vector<char> flat = flatten(m);
    ASSERT_EQ(flat.size(), e.v.size());
    EXPECT_EQ(memcmp(flat.data(), e.v.data(), flat.size()), 0);
    // A little-endian writer's magic reads "1BOF".
    EXPECT_EQ(std::string(flat.data(), 4), "1BOF");

    // And the hand-made bytes read back into the same message.
    BMessage back;
    ASSERT_EQ(unflatten_exact(back, e.v.data(), e.v.size()), B_OK);
    expect_same(m, back);
}

TEST(MessageFlatten, OtherByteOrderReadsBackTheSame)
{
    // The nested message needs its own big flag because append() copies finished bytes. It is 30
    // bytes long: 17 for the header, 12 for the field, 1 for the end marker.
    Bytes nested;
    nested.big = true;
    nested.header('nest').u8(0x0F).i32('LONG').u8(4).name("x").i32(99).finish();

    Bytes e;
    e.big = true;
    e.header('BIGE');
    // Four different bytes, so a missing swap would read as 0x04030201.
    e.u8(0x0F).i32('LONG').u8(4).name("i32").i32(0x01020304);
    // The two items have to be swapped one by one; 0xFFFE is -2, and swapping the four data bytes
    // as one word would exchange the items.
    e.u8(0x07).i32('SHRT').u8(2).u8(4).name("i16").i16(0x0102).i16(0xFFFE);
    float f = 1.5f;
    uint32 fbits;
    memcpy(&fbits, &f, 4);
    // Written as its 32-bit pattern, since i32() orders integers; converting 1.5 to uint32 would
    // store 1.
    e.u8(0x0F).i32('FLOT').u8(4).name("f").i32(fbits);
    // Strings and raw bytes are not swapped; their sizes are.
    e.u8(0x0B).i32('CSTR').u8(20).name("s").i32(9).raw("big-end!", 9).zeros(7);
    e.u8(0x0F).i32('RAWT').u8(3).name("r").raw("\x01\x02\x03", 3);
    // Packed data of the 64-bit types is swapped as 8-byte numbers.
    e.u8(0x0F).i32('LLNG').u8(8).name("i64").i32(0x01020304).i32(0x05060708);
    // The field length is the 4-byte size word plus the nested bytes rounded up to a multiple of
    // 8: 30 becomes 32, so the length is 36 and 2 zeros follow the 30 bytes. The size word itself
    // states 30, without the padding.
    e.u8(0x0B).i32('MSGG').u8(uint8(4 + ((nested.v.size() + 7) & ~size_t(7)))).name("m")
        .i32(uint32(nested.v.size())).append(nested).zeros(((nested.v.size() + 7) & ~size_t(7))
            - nested.v.size());
    e.finish();

    BMessage m;
    ASSERT_EQ(unflatten_exact(m, e.v.data(), e.v.size()), B_OK);
    EXPECT_EQ(m.what, uint32('BIGE'));
    int32 i32;
    ASSERT_EQ(m.FindInt32("i32", &i32), B_OK);
    EXPECT_EQ(i32, 0x01020304);
    int16 i16;
    ASSERT_EQ(m.FindInt16("i16", 1, &i16), B_OK);
    EXPECT_EQ(i16, -2);
    float back;
    ASSERT_EQ(m.FindFloat("f", &back), B_OK);
    EXPECT_EQ(back, 1.5f);
    const char* s;
    ASSERT_EQ(m.FindString("s", &s), B_OK);
    EXPECT_STREQ(s, "big-end!");
    const void* r;
    ssize_t rs;
    ASSERT_EQ(m.FindData("r", B_RAW_TYPE, &r, &rs), B_OK);
    ASSERT_EQ(rs, 3);
    EXPECT_EQ(memcmp(r, "\x01\x02\x03", 3), 0);
    int64 i64;
    ASSERT_EQ(m.FindInt64("i64", &i64), B_OK);
    EXPECT_EQ(i64, int64(0x0102030405060708LL));
    BMessage inner;
    ASSERT_EQ(m.FindMessage("m", &inner), B_OK);
    EXPECT_EQ(inner.what, uint32('nest'));
    ASSERT_EQ(inner.FindInt32("x", &i32), B_OK);
    EXPECT_EQ(i32, 99);

    // Re-flattened in our order, it is the same message.
    std::vector<char> flat = flatten(m);
    BMessage again;
    ASSERT_EQ(again.Unflatten(flat.data(), ssize_t(flat.size())), B_OK);
    expect_same(m, again);
}

TEST(MessageFlatten, ReaderStopsAtTheStatedSizeWithOrWithoutEndMarker)
{
    // A writer that leaves out the end marker is read up to the header's
    // size; bytes after that size are not part of the message.
    Bytes e;
    // finish(false) patches in 17 + 12 = 29, and the 25 bytes added afterwards are outside that
    // size.
    e.header('nomk').u8(0x0F).i32('LONG').u8(4).name("a").i32(5).finish(false);
    e.raw("garbage after the message", 25);
    BMessage m;
    ASSERT_EQ(unflatten_exact(m, e.v.data(), e.v.size()), B_OK);
    int32 a;
    ASSERT_EQ(m.FindInt32("a", &a), B_OK);
    EXPECT_EQ(a, 5);
    // The platform's form trusts the header's size.
    BMessage p;
    // No length is passed here, so the header alone tells the reader where to stop; a count of one
    // field shows that the trailing bytes were left out.
    ASSERT_EQ(p.Unflatten(reinterpret_cast<const char*>(e.v.data())), B_OK);
    EXPECT_EQ(p.CountNames(B_ANY_TYPE), 1);
}

namespace {

// Wraps the fields written by body in a correct magic, end marker and size, so that a refusal
// comes from the fields or flags under test and not from the frame around them.
Bytes valid_field_message(const std::function<void(Bytes&)>& body, uint8 headerFlags = 0x01)
{
    Bytes e;
    e.header('hurt', headerFlags);
    body(e);
    e.finish();
    return e;
}

// A message nested depth levels deep, built by hand.
Bytes nested_bytes(int depth)
{
    Bytes leaf;
    leaf.header('leaf').finish();
    // depth counts the wrappers and not the leaf, so nested_bytes(32) holds 33 messages.
    for (int i = 0; i < depth; i++) {
        Bytes outer;
        outer.header('nest');
        // The 18-byte leaf is padded to 24, which makes a field length of 28 and a message of 17 +
        // 15 + 24 + 1 = 57 bytes; the next round pads 57 to 64. The field uses the four-byte
        // length form from the start because the sizes soon pass 255.
        size_t padded = (leaf.v.size() + 7) & ~size_t(7);
        outer.u8(0x09).i32('MSGG').i32(uint32(4 + padded)).name("m").i32(uint32(leaf.v.size()));
        outer.append(leaf).zeros(padded - leaf.v.size());
        outer.finish();
        leaf = outer;
    }
    return leaf;
}

struct HostileCase {
    const char* what;
    Bytes bytes;
};

// The flag bits are those spelled out in the layout test: 1 valid, 2 mini (count and length in one
// byte), 4 fixed, 8 single (no count). A case added here must be refused by the buffer form and
// the stream form alike, since the tests below run both.
std::vector<HostileCase> hostile_cases()
{
    std::vector<HostileCase> cases;
    auto add = [&](const char* what, Bytes bytes) { cases.push_back({what, bytes}); };

    add("nothing at all", Bytes());
    // 9 of the 17 header bytes.
    add("half a header", Bytes().i32(0x464F4231).i32(0).u8(1));
    {
        Bytes b;
        // The size is patched in correctly, so the magic has to cause the refusal.
        b.i32(0x12345678).i32(0).i32(0).i32(0).u8(1).finish();
        add("bad magic", b);
    }
    add("garbage", Bytes().raw("this is not a message at all, no", 32));
    // One less than the 17 bytes of a header, patched in after finish() has set the right value.
    add("size smaller than a header", valid_field_message([](Bytes&) {}).patchSize(16));
    add("size past the end", valid_field_message([](Bytes&) {}).patchSize(1000));
    // Read as a signed 32-bit number this is -16, so a check for too large a value alone would let
    // it pass.
    add("size absurd", valid_field_message([](Bytes&) {}).patchSize(0xFFFFFFF0));
    add("header announces a target", valid_field_message([](Bytes&) {}, 0x03));
    add("unknown header flag", valid_field_message([](Bytes&) {}, 0x41));
    // Without the end marker the size is 18: the field has its flags byte and nothing after it.
    add("field cut after its flags", Bytes().header('cut').u8(0x0F).finish(false));
    add("name length zero", valid_field_message([](Bytes& e) {
        e.u8(0x0F).i32('LONG').u8(4).u8(0).i32(1);
    }));
    // Claims 200 bytes where 3 are left, the two letters and the end marker.
    add("name past the end", valid_field_message([](Bytes& e) {
        e.u8(0x0F).i32('LONG').u8(4).u8(200).raw("ab", 2);
    }));
    // As a C string this name would end after "a", so the three stated bytes and the name a caller
    // sees would disagree.
    add("name with a NUL", valid_field_message([](Bytes& e) {
        e.u8(0x0F).i32('LONG').u8(4).u8(3).raw("a\0b", 3).i32(1);
    }));
    // 0x1F sets bit 0x10 beside the four known ones; the rest of the field is in order.
    add("unknown field flag", valid_field_message([](Bytes& e) {
        e.u8(0x1F).i32('LONG').u8(4).name("a").i32(1);
    }));
    add("data length past the end", valid_field_message([](Bytes& e) {
        e.u8(0x0D).i32('RAWT').i32(0x7FFFFFFF).name("a").i32(1);
    }));
    // The count is the largest int32, yet there are just 8 bytes to share among the items.
    add("huge count, fixed", valid_field_message([](Bytes& e) {
        e.u8(0x05).i32('RAWT').i32(0x7FFFFFFF).i32(8).name("a").zeros(8);
    }));
    // 2^31 is one more than an int32 can hold and turns negative when narrowed.
    add("count beyond int32", valid_field_message([](Bytes& e) {
        e.u8(0x05).i32('RAWT').i32(0x80000000).i32(0).name("a");
    }));
    // A variable-size item takes at least its 4-byte size word, so 8 bytes can hold two at most,
    // against a claimed 0x10000000. Checking this first keeps a reader from reserving room for the
    // claimed items.
    add("huge count, variable", valid_field_message([](Bytes& e) {
        e.u8(0x01).i32('RAWT').i32(0x10000000).i32(8).name("a").i32(0).zeros(4);
    }));
    add("count zero", valid_field_message([](Bytes& e) {
        e.u8(0x05).i32('RAWT').i32(0).i32(0).name("a");
    }));
    add("fixed items of no size", valid_field_message([](Bytes& e) {
        e.u8(0x07).i32('RAWT').u8(200).u8(0).name("a");
    }));
    // 7 bytes over 3 items leave a remainder of 1.
    add("length not a multiple of the count", valid_field_message([](Bytes& e) {
        e.u8(0x07).i32('RAWT').u8(3).u8(7).name("a").zeros(7);
    }));
    add("int32 of three bytes", valid_field_message([](Bytes& e) {
        e.u8(0x0F).i32('LONG').u8(3).name("a").zeros(3);
    }));
    add("bool of two bytes", valid_field_message([](Bytes& e) {
        e.u8(0x0F).i32('BOOL').u8(2).name("a").zeros(2);
    }));
    add("item size past the field", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('RAWT').u8(12).name("a").i32(100).zeros(8);
    }));
    // As an int32 this is -1, which passes a plain upper-bound check.
    add("item size negative", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('RAWT').u8(12).name("a").i32(0xFFFFFFFF).zeros(8);
    }));
    // An item of 3 bytes needs 5 of padding, so the length would have to be 4 + 8 = 12, not 7.
    add("item padding missing", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('RAWT').u8(7).name("a").i32(3).zeros(3);
    }));
    // The item takes 4 + 8 = 12 of the 20 bytes, and the single flag allows no second item to
    // account for the other 8.
    add("bytes left over in a field", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('RAWT').u8(20).name("a").i32(3).zeros(16);
    }));
    // Size 2 leaves the terminator out. The zeros behind the letters are padding, so finding one
    // there does not make the string valid.
    add("string without its NUL", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('CSTR').u8(12).name("a").i32(2).raw("hi", 2).zeros(6);
    }));
    // Even an empty string has one byte, its NUL, so size 0 is refused.
    add("empty string item", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('CSTR').u8(4).name("a").i32(0);
    }));
    add("duplicate names", valid_field_message([](Bytes& e) {
        e.u8(0x0F).i32('LONG').u8(4).name("a").i32(1);
        e.u8(0x0F).i32('LONG').u8(4).name("a").i32(2);
    }));
    add("nested message of garbage", valid_field_message([](Bytes& e) {
        e.u8(0x0B).i32('MSGG').u8(20).name("m").i32(16).raw("0123456789abcdef", 16);
    }));
    {
        Bytes inner;
        inner.header('in').finish();
        // The item is 8 bytes longer than the nested message says.
        size_t itemSize = inner.v.size() + 8;
        size_t padded = (itemSize + 7) & ~size_t(7);
        Bytes outer;
        outer.header('out').u8(0x09).i32('MSGG').i32(uint32(4 + padded)).name("m")
            .i32(uint32(itemSize)).append(inner).zeros(padded - inner.v.size());
        outer.finish();
        add("nested message shorter than its item", outer);
    }
    {
        Bytes inner;
        // The field promises 4 data bytes, but the inner message has 1 left, the end marker. 6
        // padding bytes follow in the outer message, so a reader bound by the outer size alone
        // would find enough to go on.
        inner.header('in').u8(0x0F).i32('LONG').u8(4).name("x").finish();
        size_t padded = (inner.v.size() + 7) & ~size_t(7);
        Bytes outer;
        outer.header('out').u8(0x09).i32('MSGG').i32(uint32(4 + padded)).name("m")
            .i32(uint32(inner.v.size())).append(inner).zeros(padded - inner.v.size());
        outer.finish();
        add("nested message cut inside a field", outer);
    }
    {
        // Names have to be compared inside nested messages too: this one is well formed but for
        // the repeat, 17 + 12 + 12 + 1 = 42 bytes, padded to 48.
        Bytes inner;
        inner.header('in');
        inner.u8(0x0F).i32('LONG').u8(4).name("x").i32(1);
        inner.u8(0x0F).i32('LONG').u8(4).name("x").i32(2);
        inner.finish();
        size_t padded = (inner.v.size() + 7) & ~size_t(7);
        Bytes outer;
        outer.header('out').u8(0x09).i32('MSGG').i32(uint32(4 + padded)).name("m")
            .i32(uint32(inner.v.size())).append(inner).zeros(padded - inner.v.size());
        outer.finish();
        add("nested message with duplicate names", outer);
    }
    // Both depths are past the limit of 32 that NestingUpToTheLimitIsRead pins down.
    add("nesting 40 deep", nested_bytes(40));
    add("nesting 200 deep", nested_bytes(200));
    return cases;
}

} // namespace

TEST(MessageUnflatten, HostileInputIsRefusedAndLeavesTheMessageEmpty)
{
    // The buffer form and the stream form get the same bytes and must agree on both the error and
    // the cleared message.
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.what);
        BMessage m;
        fill(m);
        EXPECT_EQ(unflatten_exact(m, c.bytes.v.data(), c.bytes.v.size()), B_BAD_VALUE);
        EXPECT_EQ(m.what, 0u);
        EXPECT_TRUE(m.IsEmpty());

        BMessage s;
        fill(s);
        EXPECT_EQ(unflatten_stream(s, c.bytes.v.data(), c.bytes.v.size()), B_BAD_VALUE);
        EXPECT_EQ(s.what, 0u);
        EXPECT_TRUE(s.IsEmpty());
    }
}

TEST(MessageUnflatten, HostileInputAllocatesOnlyWhatItsBytesPay)
{
    // Counts and sizes that claim far more than the input holds must be
    // refused before anything of that size is allocated. The bound allows
    // a few times the input (item offsets, names) plus one stream chunk.
    std::vector<HostileCase> cases = hostile_cases();
    Bytes claim;
    // 60 MiB stays under the 64 MiB cap described in the stream test, so the cap does not refuse
    // it and the reader has to cope with a believable size that the input cannot back.
    claim.header('clam').finish().patchSize(60 * 1024 * 1024);
    cases.push_back({"stream claims 60 MiB", claim});
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // For an 18-byte message that is 144 + 131072 = 131216 bytes, far below the megabytes that
        // the large claims would take.
        size_t bound = 8 * c.bytes.v.size() + 128 * 1024;
        {
            BMessage m;
            // Starting a probe sets the record back to 0, hence a block and a probe for either
            // form. The helper's own copy of the input is recorded too, but it stays within the
            // bound.
            AllocationProbe probe;
            unflatten_exact(m, c.bytes.v.data(), c.bytes.v.size());
            EXPECT_LE(probe.Largest(), bound);
        }
        {
            BMessage m;
            AllocationProbe probe;
            unflatten_stream(m, c.bytes.v.data(), c.bytes.v.size());
            EXPECT_LE(probe.Largest(), bound);
        }
    }
}

TEST(MessageUnflatten, PointersOfAnotherSizeAreKeptButNotFound)
{
    // A 32-bit writer's pointer is 4 bytes. The message stays readable;
    // only FindPointer refuses the item.
    Bytes e;
    e.header('ptr ').u8(0x0F).i32('PNTR').u8(4).name("p").i32(0x1234);
    e.u8(0x0F).i32('LONG').u8(4).name("n").i32(5).finish();
    BMessage m;
    ASSERT_EQ(unflatten_exact(m, e.v.data(), e.v.size()), B_OK);
    // A known address to compare with afterwards: the refused FindPointer must leave it alone.
    void* pointer = &m;
    EXPECT_EQ(m.FindPointer("p", &pointer), B_BAD_DATA);
    EXPECT_EQ(pointer, &m);
    int32 n;
    EXPECT_EQ(m.FindInt32("n", &n), B_OK);

    // A pointer added by this process has the native size, so the same call finds it.
    BMessage ours;
    ASSERT_EQ(ours.AddPointer("p", &ours), B_OK);
    ASSERT_EQ(ours.FindPointer("p", &pointer), B_OK);
    EXPECT_EQ(pointer, &ours);
}

TEST(MessageUnflatten, NestingUpToTheLimitIsRead)
{
    Bytes ok = nested_bytes(32);
    BMessage m;
    ASSERT_EQ(unflatten_exact(m, ok.v.data(), ok.v.size()), B_OK);
    Bytes deep = nested_bytes(33);
    EXPECT_EQ(unflatten_exact(m, deep.v.data(), deep.v.size()), B_BAD_VALUE);

    // Building a message deeper than a reader accepts is refused too, so
    // that nothing we write is unreadable.
    BMessage chain;
    status_t status = B_OK;
    int levels = 0;
    // chain starts as an empty message and gains a level with each success. The 33rd AddMessage()
    // is the one expected to fail, leaving levels at 32; the bound of 40 ends the loop if none
    // does.
    while (status == B_OK && levels < 40) {
        BMessage outer;
        status = outer.AddMessage("m", &chain);
        if (status == B_OK) {
            chain = outer;
            levels++;
        }
    }
    EXPECT_EQ(status, B_BAD_VALUE);
    EXPECT_EQ(levels, 32);
}

TEST(MessageUnflatten, EveryTruncationIsRefused)
{
    std::vector<char> flat = flatten(every_type());
    const uint8* bytes = reinterpret_cast<const uint8*>(flat.data());
    // Every cut inside the header and the first fields, then a stride
    // through the large raw item.
    for (size_t length = 0; length < flat.size(); length += length < 2048 ? 1 : 997) {
        SCOPED_TRACE(length);
        BMessage m;
        fill(m);
        // The header still states the full size, so a cut is visible from the length alone; the
        // next test takes that help away.
        ASSERT_EQ(unflatten_exact(m, bytes, length), B_BAD_VALUE);
        EXPECT_TRUE(m.IsEmpty());
        BMessage s;
        ASSERT_EQ(unflatten_stream(s, bytes, length), B_BAD_VALUE);
        EXPECT_TRUE(s.IsEmpty());
    }
    // Shows that the uncut bytes are accepted, so the refusals above come from the cuts.
    BMessage whole;
    EXPECT_EQ(unflatten_exact(whole, bytes, flat.size()), B_OK);
}

TEST(MessageUnflatten, CutsInsideAFieldAreRefusedEvenWithAMatchingSize)
{
    // The header's size is patched to every shorter length, so the reader
    // must notice the cut from the fields themselves. A cut that falls
    // between two fields is a shorter, valid message.
    BMessage sub;
    sub.AddFloat("Xpos", 10.0f);
    BMessage small('smal');
    // 17 is a header without fields. After a field is added, FlattenedSize() less the end marker
    // gives the next place where a cut is legal: 40 after "name", 56 after "list".
    std::vector<size_t> boundaries{17};
    small.AddString("name", "mdaJX10");
    boundaries.push_back(size_t(small.FlattenedSize()) - 1);
    small.AddInt16("list", 1);
    small.AddInt16("list", 2);
    boundaries.push_back(size_t(small.FlattenedSize()) - 1);
    small.AddMessage("window_settings", &sub);
    boundaries.push_back(size_t(small.FlattenedSize()) - 1);
    std::vector<char> flat = flatten(small);
    // Starts at the full header, which patchSize() needs in place to overwrite the size word.
    for (size_t length = 17; length < flat.size(); length++) {
        SCOPED_TRACE(length);
        Bytes cut;
        cut.raw(flat.data(), length);
        cut.patchSize(uint32(length));
        BMessage m;
        fill(m);
        // At a boundary the message holds whole fields and just lacks the end marker, which the
        // reader accepts when the size agrees; anywhere else its last field is incomplete.
        bool boundary = std::find(boundaries.begin(), boundaries.end(), length)
            != boundaries.end();
        EXPECT_EQ(unflatten_exact(m, cut.v.data(), cut.v.size()),
            boundary ? B_OK : B_BAD_VALUE);
    }
}

TEST(MessageUnflatten, StreamReadsOneMessageAndBoundsTheSize)
{
    BMessage first('one ');
    first.AddInt32("n", 1);
    BMessage second('two ');
    second.AddString("s", "second");
    BMallocIO io;
    ssize_t written = 0;
    ASSERT_EQ(first.Flatten(&io, &written), B_OK);
    EXPECT_EQ(written, first.FlattenedSize());
    ASSERT_EQ(second.Flatten(&io), B_OK);
    // Writing left the position at the end, where a read would find nothing.
    io.Seek(0, SEEK_SET);

    // Two messages back to back, as in a song file: each read stops at its
    // own end.
    BMessage a, b;
    ASSERT_EQ(a.Unflatten(&io), B_OK);
    // Stopping exactly here lets the next call find the second header; a position even one byte
    // further on would spoil it.
    EXPECT_EQ(io.Position(), first.FlattenedSize());
    ASSERT_EQ(b.Unflatten(&io), B_OK);
    expect_same(first, a);
    expect_same(second, b);

    // A header that claims more than 64 MiB is refused before anything is
    // read or allocated; one that claims a little more than there is fails
    // as a short read.
    Bytes huge;
    huge.header('huge').finish().patchSize(65 * 1024 * 1024);
    BMessage h;
    EXPECT_EQ(unflatten_stream(h, huge.v.data(), huge.v.size()), B_BAD_VALUE);
    Bytes shortRead;
    shortRead.header('shrt').finish().patchSize(40 * 1024 * 1024);
    EXPECT_EQ(unflatten_stream(h, shortRead.v.data(), shortRead.v.size()), B_BAD_VALUE);
}

namespace {

// A stream that fails after a number of bytes.
class FailingIO : public BDataIO {
public:
    // failAt must not exceed data.size(), because Read() limits its copy by fFailAt alone.
    FailingIO(const std::vector<char>& data, size_t failAt) : fData(data), fFailAt(failAt) {}
    ssize_t Read(void* buffer, size_t size) override
    {
        // Checked before the subtraction below, which is unsigned. Bytes before the limit are
        // still handed out, so with failAt 5 a request for 17 returns 5 and the following one gets
        // the error.
        if (fPosition >= fFailAt)
            return B_IO_ERROR;
        size = std::min(size, fFailAt - fPosition);
        memcpy(buffer, fData.data() + fPosition, size);
        fPosition += size;
        return ssize_t(size);
    }
    ssize_t Write(const void*, size_t) override { return B_IO_ERROR; }

private:
    // A copy, so the stream does not depend on how long the caller's vector lives.
    std::vector<char> fData;
    size_t fFailAt;
    size_t fPosition = 0;
};

} // namespace

TEST(MessageUnflatten, StreamErrorsAreRefused)
{
    std::vector<char> flat = flatten(every_type());
    // These fail before the first byte, inside the header, right after it, inside the first field,
    // and with just the end marker missing.
    for (size_t failAt : {size_t(0), size_t(5), size_t(17), size_t(100), flat.size() - 1}) {
        SCOPED_TRACE(failAt);
        FailingIO io(flat, failAt);
        BMessage m;
        fill(m);
        // The stream's own B_IO_ERROR is not passed on; the caller sees the same B_BAD_VALUE as
        // for bad bytes.
        EXPECT_EQ(m.Unflatten(&io), B_BAD_VALUE);
        EXPECT_TRUE(m.IsEmpty());
    }
    // An error waits right behind the last byte, so success also shows that the reader does not
    // depend on a read beyond the message.
    FailingIO io(flat, flat.size());
    BMessage m;
    EXPECT_EQ(m.Unflatten(&io), B_OK);
    BMessage none;
    // A bare nullptr would fit the const char* overload as well, so the cast is needed to choose
    // the stream form.
    EXPECT_EQ(none.Unflatten(static_cast<BDataIO*>(nullptr)), B_BAD_VALUE);
}

TEST(MessageFind, FailuresAreReportedAndLeaveTheOutputUntouched)
{
    BMessage m;
    m.AddInt32("int", 5);
    m.AddString("text", "t");
    BMessage sub('sub ');
    m.AddMessage("msg", &sub);

    struct Case {
        const char* name;
        int32 index;
        status_t expected;
    };
    const Case cases[] = {
        {"missing", 0, B_NAME_NOT_FOUND},
        {"text", 0, B_BAD_TYPE},
        {"int", 1, B_BAD_INDEX},
        {"int", -1, B_BAD_INDEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd start value, checked again after the call, shows that a failed Find writes
        // nothing. The other types below get the same treatment.
        int32 i = 1234;
        EXPECT_EQ(m.FindInt32(c.name, c.index, &i), c.expected);
        EXPECT_EQ(i, 1234);
        float f = 2.5f;
        // The type is judged before the index: "int" at index 1 gives B_BAD_TYPE here, although
        // FindInt32 reports B_BAD_INDEX for the same pair.
        status_t expectFloat = strcmp(c.name, "missing") == 0 ? B_NAME_NOT_FOUND : B_BAD_TYPE;
        EXPECT_EQ(m.FindFloat(c.name, c.index, &f), expectFloat);
        EXPECT_EQ(f, 2.5f);
        int16 s = 77;
        EXPECT_EQ(m.FindInt16(c.name, c.index, &s), expectFloat);
        EXPECT_EQ(s, 77);
        bool b = true;
        EXPECT_EQ(m.FindBool(c.name, c.index, &b), expectFloat);
        EXPECT_TRUE(b);
    }

    const char* text = "untouched";
    EXPECT_EQ(m.FindString("missing", &text), B_NAME_NOT_FOUND);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(m.FindString("text", 1, &text), B_BAD_INDEX);
    EXPECT_STREQ(text, "untouched");
    BString string("keep");
    EXPECT_EQ(m.FindString("int", &string), B_BAD_TYPE);
    EXPECT_EQ(string, "keep");

    // The target already has a what and a field, so clearing it before the lookup has succeeded
    // would be noticed.
    BMessage out('keep');
    out.AddInt32("mine", 1);
    EXPECT_EQ(m.FindMessage("missing", &out), B_NAME_NOT_FOUND);
    EXPECT_EQ(m.FindMessage("int", &out), B_BAD_TYPE);
    EXPECT_EQ(out.what, uint32('keep'));
    EXPECT_TRUE(out.HasInt32("mine"));

    // The address of a local variable serves as a marker, since a lookup in m could not return it.
    const void* data = &text;
    ssize_t size = 99;
    EXPECT_EQ(m.FindData("missing", B_ANY_TYPE, &data, &size), B_NAME_NOT_FOUND);
    EXPECT_EQ(m.FindData("int", B_RAW_TYPE, &data, &size), B_BAD_TYPE);
    EXPECT_EQ(data, &text);
    EXPECT_EQ(size, 99);
    // B_ANY_TYPE finds an item of any type.
    EXPECT_EQ(m.FindData("int", B_ANY_TYPE, &data, &size), B_OK);
    EXPECT_EQ(size, 4);

    EXPECT_FALSE(m.HasInt32("missing"));
    EXPECT_FALSE(m.HasFloat("int"));
    EXPECT_TRUE(m.HasMessage("msg"));
}

TEST(MessageFields, AddReplaceRemoveAndInfo)
{
    BMessage m('info');
    ASSERT_EQ(m.AddString("s", "a"), B_OK);
    ASSERT_EQ(m.AddString("s", "bb"), B_OK);
    ASSERT_EQ(m.AddString("s", "ccc"), B_OK);
    // A name holds one type, so adding another is refused and does not start a second field of
    // that name.
    EXPECT_EQ(m.AddInt32("s", 1), B_BAD_TYPE);

    // Replacing a variable-size item with a longer one keeps its
    // neighbours.
    ASSERT_EQ(m.ReplaceString("s", 1, "a much longer text"), B_OK);
    const char* text;
    ASSERT_EQ(m.FindString("s", 1, &text), B_OK);
    EXPECT_STREQ(text, "a much longer text");
    ASSERT_EQ(m.FindString("s", 2, &text), B_OK);
    EXPECT_STREQ(text, "ccc");
    EXPECT_EQ(m.ReplaceString("s", 3, "x"), B_BAD_INDEX);
    EXPECT_EQ(m.ReplaceString("none", "x"), B_NAME_NOT_FOUND);
    EXPECT_EQ(m.ReplaceInt32("s", 1), B_BAD_TYPE);

    // Removing the middle item shifts the rest down; the last item takes
    // the field with it.
    ASSERT_EQ(m.RemoveData("s", 1), B_OK);
    ASSERT_EQ(m.FindString("s", 1, &text), B_OK);
    EXPECT_STREQ(text, "ccc");
    EXPECT_EQ(m.RemoveData("s", 2), B_BAD_INDEX);
    ASSERT_EQ(m.RemoveData("s", 0), B_OK);
    // Index 0 again, because the removal before moved "ccc" down to it.
    ASSERT_EQ(m.RemoveData("s", 0), B_OK);
    EXPECT_FALSE(m.HasString("s"));
    EXPECT_EQ(m.RemoveName("s"), B_NAME_NOT_FOUND);

    m.AddFloat("f", 1.0f);
    m.AddFloat("f", 2.0f);
    ASSERT_EQ(m.ReplaceFloat("f", 1, 3.0f), B_OK);
    float f;
    ASSERT_EQ(m.FindFloat("f", 1, &f), B_OK);
    EXPECT_EQ(f, 3.0f);
    m.AddBool("b", false);
    ASSERT_EQ(m.ReplaceBool("b", true), B_OK);
    bool b = false;
    ASSERT_EQ(m.FindBool("b", &b), B_OK);
    EXPECT_TRUE(b);
    BMessage sub('sub ');
    m.AddMessage("m", &sub);
    BMessage other('othr');
    other.AddInt32("x", 3);
    // The new message has a field that the old one lacks, so the item changes its size as well as
    // its content.
    ASSERT_EQ(m.ReplaceMessage("m", &other), B_OK);
    BMessage found;
    ASSERT_EQ(m.FindMessage("m", &found), B_OK);
    EXPECT_EQ(found.what, uint32('othr'));

    // Raw data honours the fixed-size flag: items of a fixed field must
    // keep the first item's size.
    ASSERT_EQ(m.AddData("fixed", B_RAW_TYPE, "abcd", 4, true), B_OK);
    EXPECT_EQ(m.AddData("fixed", B_RAW_TYPE, "abc", 3, true), B_BAD_VALUE);
    ASSERT_EQ(m.AddData("var", B_RAW_TYPE, "abcd", 4, false), B_OK);
    EXPECT_EQ(m.AddData("var", B_RAW_TYPE, "abc", 3, false), B_OK);
    type_code type;
    bool fixed = false;
    ASSERT_EQ(m.GetInfo("fixed", &type, &fixed), B_OK);
    EXPECT_TRUE(fixed);
    ASSERT_EQ(m.GetInfo("var", &type, &fixed), B_OK);
    EXPECT_FALSE(fixed);
    // The known types are stored by their own rules whatever the flag.
    int32 v = 1;
    ASSERT_EQ(m.AddData("packed", B_INT32_TYPE, &v, 4, false), B_OK);
    ASSERT_EQ(m.GetInfo("packed", &type, &fixed), B_OK);
    EXPECT_TRUE(fixed);
    EXPECT_EQ(m.AddData("packed", B_INT32_TYPE, &v, 2), B_BAD_VALUE);
    // 6 covers the letters without the terminator; a string item has to bring its NUL.
    EXPECT_EQ(m.AddData("str", B_STRING_TYPE, "no nul", 6), B_BAD_VALUE);
    // 20 bytes is more than a header's 17, so the content and not the length has to lead to the
    // refusal.
    EXPECT_EQ(m.AddData("msg", B_MESSAGE_TYPE, "not a message!!!!!!!", 20), B_BAD_VALUE);

    // Counting and walking the fields by type.
    EXPECT_EQ(m.CountNames(B_ANY_TYPE), 6);
    EXPECT_EQ(m.CountNames(B_RAW_TYPE), 2);
    EXPECT_EQ(m.CountNames(B_STRING_TYPE), 0);
    char* name;
    int32 count;
    // The index counts the raw fields alone, in the order they were added: 0 is "fixed", 1 is
    // "var".
    ASSERT_EQ(m.GetInfo(B_RAW_TYPE, 1, &name, &type, &count), B_OK);
    EXPECT_STREQ(name, "var");
    EXPECT_EQ(type, B_RAW_TYPE);
    EXPECT_EQ(count, 2);
    // A type with some fields but too few gives B_BAD_INDEX, while a type with none, as in the
    // next line, gives B_BAD_TYPE.
    EXPECT_EQ(m.GetInfo(B_RAW_TYPE, 2, &name, &type, &count), B_BAD_INDEX);
    EXPECT_EQ(m.GetInfo(B_STRING_TYPE, 0, &name, &type, &count), B_BAD_TYPE);
    EXPECT_EQ(m.GetInfo("nothing", &type, &count), B_NAME_NOT_FOUND);

    // Names: 1 to 255 bytes.
    EXPECT_EQ(m.AddInt8("", 1), B_BAD_VALUE);
    EXPECT_EQ(m.AddInt8(nullptr, 1), B_BAD_VALUE);
    // 255 is the most that the one-byte name length of the flattened layout can state.
    EXPECT_EQ(m.AddInt8(std::string(255, 'n').c_str(), 1), B_OK);
    EXPECT_EQ(m.AddInt8(std::string(256, 'n').c_str(), 1), B_BAD_VALUE);

    // Copies are deep; MakeEmpty keeps what.
    BMessage copy(m);
    m.MakeEmpty();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.what, uint32('info'));
    // The six fields counted before plus the one with the 255-byte name.
    EXPECT_EQ(copy.CountNames(B_ANY_TYPE), 7);
    ASSERT_EQ(copy.FindFloat("f", 1, &f), B_OK);
    EXPECT_EQ(f, 3.0f);
}

TEST(MessageFields, FindMessageIntoItself)
{
    BMessage m('outr');
    BMessage inner('innr');
    inner.AddInt32("x", 7);
    m.AddMessage("inner", &inner);
    // The output is also the message that holds the bytes being read, so they must not be released
    // until the nested message has been taken out of them.
    ASSERT_EQ(m.FindMessage("inner", &m), B_OK);
    EXPECT_EQ(m.what, uint32('innr'));
    int32 x;
    ASSERT_EQ(m.FindInt32("x", &x), B_OK);
    EXPECT_EQ(x, 7);
}

TEST(MessagePrint, DumpShowsWhatFieldsAndValues)
{
    BMessage inner('innr');
    inner.AddFloat("Xpos", 12.5f);
    BMessage m('stvs');
    m.AddString("plugin_name", "mdaJX10");
    m.AddInt32("current", 3);
    m.AddBool("big", true);
    m.AddData("floats", B_RAW_TYPE, "\x01\x02", 2);
    m.AddMessage("window_settings", &inner);
    // PrintToStream() writes to standard output, so the capture has to start before the call. The
    // checks below look for fragments and leave the layout of the dump free.
    testing::internal::CaptureStdout();
    m.PrintToStream();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("'stvs'"), std::string::npos) << out;
    EXPECT_NE(out.find("plugin_name"), std::string::npos) << out;
    EXPECT_NE(out.find("\"mdaJX10\""), std::string::npos) << out;
    EXPECT_NE(out.find("3 (0x00000003)"), std::string::npos) << out;
    EXPECT_NE(out.find("TRUE"), std::string::npos) << out;
    EXPECT_NE(out.find("0102"), std::string::npos) << out;
    // This and the next value belong to the nested message, so the dump has to go into it and not
    // stop at the field's name.
    EXPECT_NE(out.find("'innr'"), std::string::npos) << out;
    EXPECT_NE(out.find("12.5"), std::string::npos) << out;
}
