// Recognising add-on files, finding a plug-in's entry, and the probe of one
// catalogue candidate with the answer format of the probe program. See
// VSTAddOn.h.

#include "VSTAddOn.h"

#include "VSTInstrument.h"

#include <Mime.h>
#include <Node.h>
#include <TypeConstants.h>

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const kPlugInEntryNames[3] = {"main_plugin", "VSTPluginMain", "main"};

namespace {

// The attribute that holds a file's type, and the buffer it is read into.
const char* const kTypeAttribute = "BEOS:TYPE";
const size_t kTypeBufferSize = 240;

// The buffer handed to effGetProductString.
const size_t kProductSize = 100;
static_assert(kProductSize < kProbeNameSize, "a product string and its NUL fit a name");

// The ELF identification of a shared object this process can load.
#if defined(__x86_64__)
const uint16 kElfMachine = EM_X86_64;
#elif defined(__aarch64__)
const uint16 kElfMachine = EM_AARCH64;
#elif defined(__i386__)
const uint16 kElfMachine = EM_386;
#else
#error "the ELF machine of this architecture is not known here"
#endif
const uint8 kElfClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const uint8 kElfData = ELFDATA2LSB;
#else
const uint8 kElfData = ELFDATA2MSB;
#endif

const char* const kOutcomeNames[kProbeOutcomeCount] = {
    "accepted", "rejected", "not-a-plug-in", "no-entry", "did-not-load", "crashed", "hung",
    "garbage"
};

// 3: an accepted plug-in's answer ends with its identity.
const char kAnswerHeader[] = "trelk-vsti-probe 3 ";
// The kinds of an accepted plug-in, as its answer writes them.
const char kInstrumentKind[] = "instrument";
const char kEffectKind[] = "effect";
const char kHexDigits[] = "0123456789abcdef";
// How an accepted plug-in keeps its state, as its answer writes it.
const char kChunksState[] = "chunks";
const char kParametersState[] = "parameters";
// The longest identity: a space and eight digits for the id, three
// numbers of at most eleven characters, and the state, each after a space.
const size_t kIdentitySize = 1 + 8 + 3 * (1 + 11) + 1 + sizeof(kParametersState);

// The type and machine fields sit at the same offsets in 32 and 64-bit
// headers, and they are in the file's own byte order, which must be ours.
bool
is_loadable_elf(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    unsigned char header[EI_NIDENT + 4];
    ssize_t got;
    do {
        got = read(fd, header, sizeof(header));
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got != ssize_t(sizeof(header)))
        return false;
    if (memcmp(header, ELFMAG, SELFMAG) != 0 || header[EI_CLASS] != kElfClass
        || header[EI_DATA] != kElfData || header[EI_VERSION] != EV_CURRENT)
        return false;
    uint16 type;
    uint16 machine;
    memcpy(&type, header + EI_NIDENT, 2);
    memcpy(&machine, header + EI_NIDENT + 2, 2);
    return type == ET_DYN && machine == kElfMachine;
}

// The file mapped at address, as the kernel names it in the process's
// memory map: always by its full path, whatever name it was opened by and
// wherever the process has moved since.
BString
mapped_file_of(const void* address)
{
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == NULL)
        return BString();
    BString file;
    uintptr_t target = reinterpret_cast<uintptr_t>(address);
    char* line = NULL;
    size_t capacity = 0;
    while (getline(&line, &capacity, maps) > 0) {
        unsigned long start;
        unsigned long end;
        int pathAt = -1;
        // Address range, permissions, offset, device, inode, then the path
        // (which may hold blanks) up to the end of the line.
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2
            || pathAt < 0 || target < start || target >= end)
            continue;
        char* path = line + pathAt;
        path[strcspn(path, "\n")] = '\0';
        if (path[0] == '/')
            file = path;
        break;
    }
    free(line);
    fclose(maps);
    return file;
}

int
hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The next word of [*cursor, end), up to a space or the end; the cursor
// moves past the space. False when the word is empty.
bool
next_word(const char** cursor, const char* end, const char** word, size_t* length)
{
    const char* space = static_cast<const char*>(memchr(*cursor, ' ', size_t(end - *cursor)));
    const char* wordEnd = space != NULL ? space : end;
    *word = *cursor;
    *length = size_t(wordEnd - *cursor);
    *cursor = space != NULL ? space + 1 : end;
    return *length > 0;
}

// A 32-bit number in decimal as write_probe_answer spells it: an optional
// minus, then digits without a leading zero (0 alone, never -0).
bool
parse_int32(const char* word, size_t length, int32* value)
{
    bool negative = length > 0 && word[0] == '-';
    size_t start = negative ? 1 : 0;
    if (length == start || length - start > 10 || (word[start] == '0' && (length - start > 1
            || negative)))
        return false;
    int64 number = 0;
    for (size_t i = start; i < length; i++) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        number = number * 10 + (word[i] - '0');
    }
    if (negative)
        number = -number;
    if (number < INT32_MIN || number > INT32_MAX)
        return false;
    *value = int32(number);
    return true;
}

// Eight lower-case hexadecimal digits.
bool
parse_id(const char* word, size_t length, uint32* value)
{
    if (length != 8)
        return false;
    uint32 number = 0;
    for (size_t i = 0; i < length; i++) {
        int digit = hex_value(word[i]);
        if (digit < 0)
            return false;
        number = number << 4 | uint32(digit);
    }
    *value = number;
    return true;
}

} // namespace

VSTPluginMainProc
find_plugin_entry(image_id image)
{
    for (const char* name : kPlugInEntryNames) {
        void* location = NULL;
        if (get_image_symbol(image, name, B_SYMBOL_TYPE_TEXT, &location) == B_OK
            && location != NULL)
            return reinterpret_cast<VSTPluginMainProc>(location);
    }
    return NULL;
}

BString
image_file_of(const void* address)
{
    Dl_info image;
    if (dladdr(address, &image) == 0 || image.dli_fname == NULL
        || image.dli_fname[0] == '\0')
        return BString();
    if (image.dli_fname[0] == '/')
        return BString(image.dli_fname);
    BString mapped = mapped_file_of(address);
    if (mapped.Length() > 0)
        return mapped;
    // Without the memory map, the name resolved from the working folder is
    // right as long as the process has not moved since it loaded the image.
    char resolved[PATH_MAX];
    if (realpath(image.dli_fname, resolved) != NULL)
        return BString(resolved);
    return BString();
}

bool
is_add_on_candidate(const char* path)
{
    BNode node(path);
    if (node.InitCheck() != B_OK)
        return false;
    // One byte more than the buffer of the walk, so that the text always
    // ends within it.
    char type[kTypeBufferSize + 1];
    memset(type, 0, sizeof(type));
    ssize_t read = node.ReadAttr(kTypeAttribute, B_MIME_STRING_TYPE, 0, type, kTypeBufferSize);
    if (read > 0)
        return strcmp(type, B_APP_MIME_TYPE) == 0;
    // Linux files carry no type: a file without the attribute (or on a
    // file system without attributes) is judged by its ELF header. A file
    // typed as something else, or whose attribute cannot be read, is not
    // an add-on.
    if (read == 0 || (read != B_ENTRY_NOT_FOUND && read != B_UNSUPPORTED))
        return false;
    return is_loadable_elf(path);
}

bool
probe_outcome_is_answer(probe_outcome outcome)
{
    return outcome == kProbeAccepted || outcome == kProbeRejected || outcome == kProbeNotPlugIn
        || outcome == kProbeNoEntry || outcome == kProbeDidNotLoad;
}

const char*
probe_outcome_name(probe_outcome outcome)
{
    if (outcome < 0 || outcome >= kProbeOutcomeCount)
        return "";
    return kOutcomeNames[outcome];
}

int32
probe_outcome_from_name(const char* text)
{
    for (int32 i = 0; i < kProbeOutcomeCount; i++) {
        if (strcmp(text, kOutcomeNames[i]) == 0)
            return i;
    }
    return -1;
}

void
probe_add_on(const char* path, const char* fileName, ProbeAnswer* answer)
{
    memset(answer, 0, sizeof(*answer));
    answer->outcome = kProbeDidNotLoad;

    fflush(stdout);
    image_id image = load_add_on(path);
    if (image <= 0)
        return;
    fflush(stdout);

    VSTPluginMainProc entry = find_plugin_entry(image);
    answer->outcome = entry != NULL ? kProbeNotPlugIn : kProbeNoEntry;
    AEffect* effect = entry != NULL ? entry(audioMaster) : NULL;
    if (effect != NULL && effect->magic == kEffectMagic) {
        // An instrument may have up to 16 outputs, anything else 2; no
        // plug-in more than 2 inputs.
        bool isSynth = (effect->flags & effFlagsIsSynth) != 0;
        bool accepted = ((isSynth && effect->numOutputs <= 16) || effect->numOutputs <= 2)
            && effect->numInputs <= 2;
        if (accepted) {
            effect->dispatcher(effect, effOpen, 0, 0, NULL, 0.0f);
            char product[kProductSize];
            memset(product, 0, sizeof(product));
            VstIntPtr filled = effect->dispatcher(effect, effGetProductString, 0, 0,
                product, 0.0f);
            // A plug-in may fill the whole buffer without a NUL: its text is
            // read up to the buffer's end and no further.
            size_t productLength = strnlen(product, sizeof(product));
            // An empty product string names nothing: the file name does.
            if (filled != 0 && productLength > 0)
                memcpy(answer->name, product, productLength);
            else
                strncpy(answer->name, fileName, sizeof(answer->name) - 1);
            answer->outcome = answer->name[0] != '\0' ? kProbeAccepted : kProbeRejected;
            answer->instrument = answer->outcome == kProbeAccepted && isSynth;
            // Read once the plug-in is open: some set their counts and
            // flags only there.
            if (answer->outcome == kProbeAccepted) {
                answer->uniqueID = uint32(effect->uniqueID);
                answer->version = effect->version;
                answer->parameters = effect->numParams;
                answer->programs = effect->numPrograms;
                answer->chunks = (effect->flags & effFlagsProgramChunks) != 0;
            }
        } else
            answer->outcome = kProbeRejected;
        effect->dispatcher(effect, effClose, 0, 0, NULL, 0.0f);
    }
    unload_add_on(image);
}

bool
write_probe_answer(int fd, const ProbeAnswer& answer)
{
    char line[sizeof(kAnswerHeader) + 16 + 1 + sizeof(kInstrumentKind) + 1 + 2 * kProbeNameSize
        + kIdentitySize + 2];
    size_t length = strlen(kAnswerHeader);
    memcpy(line, kAnswerHeader, length);
    const char* outcome = probe_outcome_name(answer.outcome);
    memcpy(line + length, outcome, strlen(outcome));
    length += strlen(outcome);
    if (answer.outcome == kProbeAccepted) {
        line[length++] = ' ';
        const char* kind = answer.instrument ? kInstrumentKind : kEffectKind;
        memcpy(line + length, kind, strlen(kind));
        length += strlen(kind);
        line[length++] = ' ';
        for (size_t i = 0; i < kProbeNameSize && answer.name[i] != '\0'; i++) {
            uint8 byte = uint8(answer.name[i]);
            line[length++] = kHexDigits[byte >> 4];
            line[length++] = kHexDigits[byte & 0xf];
        }
        int written = snprintf(line + length, kIdentitySize + 1, " %08x %d %d %d %s",
            unsigned(answer.uniqueID), int(answer.version), int(answer.parameters),
            int(answer.programs), answer.chunks ? kChunksState : kParametersState);
        if (written < 0 || size_t(written) > kIdentitySize)
            return false;
        length += size_t(written);
    }
    line[length++] = '\n';
    size_t written = 0;
    while (written < length) {
        ssize_t n = write(fd, line + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += size_t(n);
    }
    return true;
}

bool
read_probe_answer(const char* text, size_t size, ProbeAnswer* answer)
{
    memset(answer, 0, sizeof(*answer));
    size_t headerLength = strlen(kAnswerHeader);
    // A NUL anywhere would end the outcome's text early when it is compared.
    if (size < headerLength + 1 || text[size - 1] != '\n'
        || memcmp(text, kAnswerHeader, headerLength) != 0 || memchr(text, '\0', size) != NULL)
        return false;
    const char* cursor = text + headerLength;
    const char* end = text + size - 1;
    const char* space = static_cast<const char*>(memchr(cursor, ' ', size_t(end - cursor)));
    const char* outcomeEnd = space != NULL ? space : end;

    char outcome[16];
    size_t outcomeLength = size_t(outcomeEnd - cursor);
    if (outcomeLength >= sizeof(outcome))
        return false;
    memcpy(outcome, cursor, outcomeLength);
    outcome[outcomeLength] = '\0';
    int32 kind = probe_outcome_from_name(outcome);
    if (kind < 0 || !probe_outcome_is_answer(probe_outcome(kind)))
        return false;
    answer->outcome = probe_outcome(kind);

    if (kind != kProbeAccepted)
        return space == NULL;
    if (space == NULL)
        return false;
    const char* kindStart = space + 1;
    space = static_cast<const char*>(memchr(kindStart, ' ', size_t(end - kindStart)));
    if (space == NULL)
        return false;
    size_t kindLength = size_t(space - kindStart);
    if (kindLength == strlen(kInstrumentKind)
        && memcmp(kindStart, kInstrumentKind, kindLength) == 0)
        answer->instrument = true;
    else if (kindLength != strlen(kEffectKind) || memcmp(kindStart, kEffectKind, kindLength) != 0)
        return false;
    const char* hex = space + 1;
    space = static_cast<const char*>(memchr(hex, ' ', size_t(end - hex)));
    if (space == NULL)
        return false;
    size_t hexLength = size_t(space - hex);
    if (hexLength == 0 || hexLength % 2 != 0 || hexLength / 2 >= kProbeNameSize)
        return false;
    for (size_t i = 0; i < hexLength / 2; i++) {
        int high = hex_value(hex[2 * i]);
        int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return false;
        answer->name[i] = char(high * 16 + low);
    }

    // The identity: five words, then the end of the line.
    cursor = space + 1;
    const char* word;
    size_t length;
    if (!next_word(&cursor, end, &word, &length) || !parse_id(word, length, &answer->uniqueID)
        || !next_word(&cursor, end, &word, &length)
        || !parse_int32(word, length, &answer->version)
        || !next_word(&cursor, end, &word, &length)
        || !parse_int32(word, length, &answer->parameters)
        || !next_word(&cursor, end, &word, &length)
        || !parse_int32(word, length, &answer->programs)
        || !next_word(&cursor, end, &word, &length) || cursor != end || word + length != end)
        return false;
    if (length == strlen(kChunksState) && memcmp(word, kChunksState, length) == 0)
        answer->chunks = true;
    else if (length != strlen(kParametersState) || memcmp(word, kParametersState, length) != 0)
        return false;
    return true;
}
