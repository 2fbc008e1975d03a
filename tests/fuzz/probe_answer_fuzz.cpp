// libFuzzer target for the reader of the catalogue probe's answers: any
// bytes are refused or read into an answer that the probe could have
// written, and writing that answer again gives back exactly the bytes read
// (the format has one spelling for each answer).
#include "VSTAddOn.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProbeAnswer answer;
    if (!read_probe_answer(reinterpret_cast<const char*>(data), size, &answer))
        return 0;
    if (!probe_outcome_is_answer(answer.outcome)
        || (answer.instrument && answer.outcome != kProbeAccepted))
        abort();
    // Only an accepted plug-in has an identity.
    if (answer.outcome != kProbeAccepted
        && (answer.uniqueID != 0 || answer.version != 0 || answer.parameters != 0
            || answer.programs != 0 || answer.chunks))
        abort();
    size_t nameLength = strnlen(answer.name, sizeof(answer.name));
    if (nameLength == sizeof(answer.name) || (answer.outcome == kProbeAccepted) != (nameLength > 0))
        abort();

    int fds[2];
    if (pipe(fds) != 0)
        abort();
    if (!write_probe_answer(fds[1], answer))
        abort();
    close(fds[1]);
    char written[2048];
    ssize_t length = read(fds[0], written, sizeof(written));
    close(fds[0]);
    if (length != ssize_t(size) || memcmp(written, data, size) != 0)
        abort();
    return 0;
}
