// libFuzzer target for BMessage::Unflatten. Whatever the input, Unflatten
// must either refuse it or give a message that flattens and reads back to
// the same bytes; every nested message it accepted must be found again.
// tests/fuzz/run.sh builds and runs it (tests/fuzz/run.sh 60 message).
#include <DataIO.h>
#include <Message.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void walk(const BMessage& message)
{
    char* name;
    type_code type;
    int32 count;
    for (int32 i = 0; message.GetInfo(B_MESSAGE_TYPE, i, &name, &type, &count) == B_OK; i++) {
        for (int32 j = 0; j < count; j++) {
            BMessage nested;
            if (message.FindMessage(name, j, &nested) != B_OK)
                abort();
            walk(nested);
        }
    }
    for (int32 i = 0; message.GetInfo(B_STRING_TYPE, i, &name, &type, &count) == B_OK; i++) {
        for (int32 j = 0; j < count; j++) {
            const char* text;
            if (message.FindString(name, j, &text) != B_OK)
                abort();
            (void)strlen(text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMessage message;
    status_t status = message.Unflatten(reinterpret_cast<const char*>(data), ssize_t(size));

    BMemoryIO stream(static_cast<const void*>(data), size);
    BMessage streamed;
    status_t streamStatus = streamed.Unflatten(&stream);
    if ((status == B_OK) != (streamStatus == B_OK))
        abort();
    if (status != B_OK) {
        if (!message.IsEmpty() || message.what != 0)
            abort();
        return 0;
    }

    walk(message);
    std::vector<char> flat(size_t(message.FlattenedSize()));
    if (message.Flatten(flat.data(), ssize_t(flat.size())) != B_OK)
        abort();
    BMessage again;
    if (again.Unflatten(flat.data(), ssize_t(flat.size())) != B_OK)
        abort();
    std::vector<char> second(size_t(again.FlattenedSize()));
    if (again.Flatten(second.data(), ssize_t(second.size())) != B_OK || second != flat)
        abort();
    return 0;
}
