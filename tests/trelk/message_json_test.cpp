// Messages as JSON: every field type, exact floats, order, nesting, and the
// errors of hand-written settings.
#include <MessageJson.h>

#include <Message.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Two messages are the same when they flatten to the same bytes: what,
// field order, types, fixed-size flags and every item's bytes.
std::string flat(const BMessage& message)
{
    // FlattenedSize must be asked first, since Flatten writes into a buffer the caller has sized.
    // A std::string holds the result because it keeps NUL bytes and compares by its full length.
    std::string bytes(static_cast<size_t>(message.FlattenedSize()), '\0');
    EXPECT_EQ(message.Flatten(bytes.data(), static_cast<ssize_t>(bytes.size())), B_OK);
    return bytes;
}

// Goes through JSON text and not just the tree in memory, so number formatting and string escapes
// are tested too. A failed conversion is recorded without stopping the test, as gtest's ASSERT
// macros need a void function; the caller then compares whatever was read.
BMessage round_trip(const BMessage& message)
{
    // An ordered_json keeps keys in the order they were inserted; flat() compares field order, so
    // a sorting JSON type would fail here.
    ordered_json json = ordered_json::parse(message_to_json(message).dump());
    BMessage back;
    JsonProblem problem;
    EXPECT_TRUE(json_to_message(json, "", &back, &problem)) << problem.message;
    return back;
}

// Copies the bit pattern, where a cast would convert the number: 0x3F800000 gives 1.0f. It is how
// the tests make NaNs with a chosen payload.
float float_bits(uint32 bits)
{
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// The integers sit at the ends of their ranges, and several names hold more than one item, so item
// order and lists are covered along with the types.
TEST(MessageJson, EveryFieldTypeRoundTripsExactly)
{
    BMessage inner('Prog');
    inner.AddInt32("index", 7);
    BMessage innermost;
    innermost.AddString("deep", "yes");
    inner.AddMessage("nested", &innermost);

    BMessage message('abcd');
    message.AddString("name", "ZP140");
    message.AddString("name", "second item");
    message.AddString("accents", "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA");
    message.AddString("latin1", "caf\xE9"); // not UTF-8: kept as bytes
    // The 6 bytes are "ab", a NUL, "cd" and the literal's closing NUL, so a reader that stops at
    // the first NUL loses half of them. The last argument clears the fixed-size flag, which must
    // come back cleared.
    message.AddData("inner NUL", B_STRING_TYPE, "ab\0cd", 6, false);
    message.AddData("mime", B_MIME_STRING_TYPE, "x\0y", 4, false);
    message.AddInt8("i8", -128);
    message.AddUInt8("u8", 255);
    // Read as unsigned, these 16 bits would be 40000, so a lost sign shows.
    message.AddInt16("i16", -25536);
    message.AddUInt16("u16", 65535);
    message.AddInt32("i32", std::numeric_limits<int32>::min());
    message.AddUInt32("u32", 4294967295u);
    message.AddInt64("i64", std::numeric_limits<int64>::min());
    // 2^64 - 1 fits neither an int64 nor, exactly, a double, so it must stay an unsigned integer
    // all the way.
    message.AddUInt64("u64", std::numeric_limits<uint64>::max());
    message.AddBool("on", true);
    message.AddBool("on", false);
    message.AddFloat("f", 0.1f);
    // Negative zero equals 0.0f under ==; only the comparison of bytes can tell that the sign was
    // kept.
    message.AddFloat("f", -0.0f);
    message.AddFloat("f", std::numeric_limits<float>::denorm_min());
    message.AddFloat("f", std::numeric_limits<float>::max());
    // JSON has no number for an infinity or a NaN, so these need a form of their own.
    message.AddFloat("f", std::numeric_limits<float>::infinity());
    message.AddFloat("f", float_bits(0x7fc00001)); // a NaN with a payload
    // 2^24 + 1 is no float: the literal itself rounds to 16777216, and that is the value that must
    // return.
    message.AddFloat("f", 16777217.0f);
    message.AddDouble("d", 0.1);
    message.AddDouble("d", -std::numeric_limits<double>::infinity());
    message.AddDouble("d", std::numeric_limits<double>::denorm_min());
    const char raw[] = {0, 1, 2, 3, char(0xFF)};
    message.AddData("blob", B_RAW_TYPE, raw, sizeof(raw));
    // Items of 2 and 5 bytes under one name are possible only without the fixed-size flag.
    message.AddData("chunks", B_RAW_TYPE, raw, 2, false);
    message.AddData("chunks", B_RAW_TYPE, raw, 5, false);
    const float rect[4] = {0, 0, 180, 230};
    message.AddData("frame", B_RECT_TYPE, rect, sizeof(rect));
    message.AddData("mime type", B_MIME_STRING_TYPE, "audio/x-vst", 12);
    message.AddMessage("preset", &inner);
    message.AddMessage("preset", &innermost);

    BMessage back = round_trip(message);
    EXPECT_EQ(flat(back), flat(message));
    EXPECT_EQ(back.what, uint32('abcd'));
    // Item 5 of "f", counting from 0, is the NaN with the payload. It is checked by its bits
    // because a NaN is unequal even to itself.
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(back.FindData("f", B_FLOAT_TYPE, 5, &data, &size), B_OK);
    uint32 bits;
    memcpy(&bits, data, 4);
    EXPECT_EQ(bits, 0x7fc00001u);
}

TEST(MessageJson, TheJsonFormIsReadable)
{
    BMessage message;
    // The text must be the short 0.35, although the float widened to a double is about
    // 0.34999999404.
    message.AddFloat("ZP_cutoff", 0.35f);
    message.AddInt16("ZP_tune", -2);
    message.AddString("ZP_name", "ZP140");
    message.AddFloat("odd", float_bits(0x7fc00001));
    message.AddData("blob", B_RAW_TYPE, "\x01\x02\x03", 3);
    EXPECT_EQ(message_to_json(message).dump(),
        R"({"fields":{"ZP_cutoff":{"float":0.35},"ZP_tune":{"int16":-2},)"
        R"("ZP_name":{"string":"ZP140"},"odd":{"float":"bits:0x7fc00001"},)"
        R"("blob":{"raw":"AQID"}}})");
}

// Every float survives the trip through decimal text and a double.
TEST(MessageJson, FloatsAreExactForEveryExponent)
{
    // The 9 high bits are the sign and the 8 exponent bits: 0x100 and up are negative, exponent 0
    // gives zeros and subnormals, and 0xFF infinities and NaNs.
    for (uint32 high = 0; high < 0x200; high++) {
        // Fractions of 23 bits: 0 is a power of two, 1 the float just after it and 0x7FFFFF the
        // last before the next power, where the spacing of floats changes and rounding is most
        // easily wrong.
        for (uint32 low : {0u, 1u, 0x2AAAAAu, 0x555555u, 0x7FFFFFu, 0x123457u}) {
            uint32 bits = (high << 23) | low;
            float value = float_bits(bits);
            // Serves the failure message alone; round_trip makes its own JSON.
            ordered_json json = ordered_json::parse(float_to_json(value).dump());
            BMessage message;
            message.AddFloat("x", value);
            BMessage back = round_trip(message);
            const void* data = nullptr;
            ssize_t size = 0;
            ASSERT_EQ(back.FindData("x", B_FLOAT_TYPE, 0, &data, &size), B_OK);
            uint32 backBits;
            memcpy(&backBits, data, 4);
            ASSERT_EQ(backBits, bits) << json.dump();
        }
    }
}

// Each text is valid JSON, so the refusal comes from json_to_message and not from the parser. The
// problem must point at the exact place as well as say what is wrong.
TEST(MessageJson, HandWrittenSettingsAreChecked)
{
    struct Case {
        const char* json;
        const char* pointer;
        const char* message; // a part of it
    };
    // Pointers are JSON Pointers: a "/" inside a key is written "~1", so "a/b" becomes "a~1b". An
    // item's index is added when the value is a list: in [1, "2"] the fault is at "/1". Several
    // values miss by little: 128 is one over int8, and "AQ==" and "AQI=" decode to 1 and 2 bytes,
    // which breaks the one size of a fixed-size field.
    const Case kCases[] = {
        {R"([])", "", "a message is an object"},
        {R"({"feilds": {}})", "/feilds", "unknown key \"feilds\""},
        {R"({"what": "toolong"})", "/what", "four characters"},
        {R"({"what": -1})", "/what", "four characters"},
        {R"({"fields": []})", "/fields", "an object of named"},
        {R"({"fields": {"x": 1}})", "/fields/x", "needs its type"},
        {R"({"fields": {"x": {}}})", "/fields/x", "has no type"},
        {R"({"fields": {"x": {"int8": 1, "int16": 2}}})", "/fields/x", "two types"},
        {R"({"fields": {"x": {"int8": 128}}})", "/fields/x/int8", "out of range for int8"},
        {R"({"fields": {"x": {"uint8": -1}}})", "/fields/x/uint8", "out of range for uint8"},
        {R"({"fields": {"x": {"int32": 1.5}}})", "/fields/x/int32", "whole number"},
        {R"({"fields": {"x": {"uint64": [1, "2"]}}})", "/fields/x/uint64/1", "whole number"},
        {R"({"fields": {"x": {"float": 1e39}}})", "/fields/x/float", "out of range for a float"},
        {R"({"fields": {"x": {"float": "bits:0x123"}}})", "/fields/x/float", "8 hex digits"},
        {R"({"fields": {"x": {"double": true}}})", "/fields/x/double", "16 hex digits"},
        {R"({"fields": {"x": {"bool": "yes"}}})", "/fields/x/bool", "true or false"},
        {R"({"fields": {"x": {"string": 3}}})", "/fields/x/string", "JSON string"},
        {R"({"fields": {"x": {"raw": "AQI"}}})", "/fields/x/raw", "base64"},
        {R"({"fields": {"x": {"raw": "AQ==", "fixed-size": 1}}})", "/fields/x/fixed-size",
            "true or false"},
        {R"({"fields": {"x": {"raw": ["AQ==", "AQI="]}}})", "/fields/x/raw/1", "one size"},
        {R"({"fields": {"x": {"int8": []}}})", "/fields/x/int8", "at least one item"},
        {R"({"fields": {"x": {"data": "AQ=="}}})", "/fields/x", "needs its type \"code\""},
        {R"({"fields": {"x": {"data": "AQI=", "code": "LONG"}}})", "/fields/x/data",
            "not a valid item"},
        {R"({"fields": {"x": {"int8": 1, "code": "LONG"}}})", "/fields/x/code", "with \"data\""},
        {R"({"fields": {"x": {"message": {"fields": {"y": {"message": 5}}}}}})",
            "/fields/x/message/fields/y/message", "a message is an object"},
        {R"({"fields": {"": {"int8": 1}}})", "/fields/", "1 to 255 bytes"},
        {R"({"fields": {"a/b": {"flaot": 1}}})", "/fields/a~1b/flaot", "unknown field type"},
    };
    for (const Case& c : kCases) {
        BMessage message;
        JsonProblem problem;
        EXPECT_FALSE(json_to_message(ordered_json::parse(c.json), "", &message, &problem))
            << c.json;
        EXPECT_EQ(problem.pointer, c.pointer) << c.json;
        EXPECT_NE(problem.message.find(c.message), std::string::npos)
            << c.json << ": " << problem.message;
    }
}

TEST(MessageJson, NestingDeeperThanTheMessageAllowsIsRefused)
{
    ordered_json json = ordered_json::object();
    // Builds from the inside out: each pass wraps the message so far as field "m" of a new one.
    // The 40 passes go well beyond the limit of 32, so this does not pin down the exact depth at
    // which refusal starts.
    for (int depth = 0; depth < 40; depth++) {
        ordered_json outer = ordered_json::object();
        outer["fields"]["m"]["message"] = json;
        json = outer;
    }
    BMessage message;
    JsonProblem problem;
    EXPECT_FALSE(json_to_message(json, "", &message, &problem));
    EXPECT_NE(problem.message.find("nested more than 32 deep"), std::string::npos);
}

TEST(MessageJson, HandWrittenFormsThatAreAccepted)
{
    BMessage message;
    JsonProblem problem;
    // Looser forms than the writer's: a whole number for a float, names for infinity and NaN,
    // numbers among bools, and type codes as plain integers. "Y2Fm6Q==" is "caf" and the byte
    // 0xE9, which is not UTF-8 and so could not stand in a JSON string. "AAAAAA==" is four zero
    // bytes.
    ASSERT_TRUE(json_to_message(ordered_json::parse(R"({"what": 1234, "fields": {
        "a": {"float": 1}, "b": {"float": "-inf"}, "c": {"double": "nan"},
        "d": {"string": {"base64": "Y2Fm6Q=="}}, "e": {"bool": [true, 0, 2]},
        "f": {"data": "AAAAAA==", "code": 1380270932}}})"),
        "", &message, &problem))
        << problem.message;
    EXPECT_EQ(message.what, 1234u);
    float f = 0;
    EXPECT_EQ(message.FindFloat("a", &f), B_OK);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(message.FindFloat("b", &f), B_OK);
    EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
    double d = 0;
    EXPECT_EQ(message.FindDouble("c", &d), B_OK);
    EXPECT_TRUE(std::isnan(d));
    const char* text = nullptr;
    EXPECT_EQ(message.FindString("d", &text), B_OK);
    EXPECT_STREQ(text, "caf\xE9");
    const void* data = nullptr;
    ssize_t size = 0;
    // The third item is read as a raw byte, since a bool could not tell 2 from 1.
    ASSERT_EQ(message.FindData("e", B_BOOL_TYPE, 2, &data, &size), B_OK);
    EXPECT_EQ(*static_cast<const uint8*>(data), 2);
    type_code type = 0;
    EXPECT_EQ(message.GetInfo("f", &type), B_OK);
    // 1380270932 is 0x52454354, the characters 'RECT'.
    EXPECT_EQ(type, uint32('RECT'));
    // And the unusual bool byte is written back as its number.
    EXPECT_EQ(message_to_json(message)["fields"]["e"]["bool"].dump(), "[true,false,2]");
}

TEST(MessageJson, Base64)
{
    // Lengths 0 to 6 go twice through the three endings: no padding, two "=" and one "=".
    const char* const kVectors[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& vector : kVectors) {
        EXPECT_EQ(base64_encode(vector[0], strlen(vector[0])), vector[1]);
        std::string decoded;
        EXPECT_TRUE(base64_decode(vector[1], &decoded));
        EXPECT_EQ(decoded, vector[0]);
    }
    // Decoding is strict, so that one byte string has one spelling. "Zh==" would give "f" just as
    // "Zg==" does, but its unused low bits are not zero; "Zm9=" fails likewise beside "Zm8=". A
    // single character as in "Z===" carries 6 bits, less than a byte. Padding in the middle or in
    // front, missing padding and white space are refused too.
    for (const char* bad : {"Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm 9", "Zm9v\n", "=Zg="}) {
        std::string decoded;
        EXPECT_FALSE(base64_decode(bad, &decoded)) << bad;
    }
}

} // namespace
