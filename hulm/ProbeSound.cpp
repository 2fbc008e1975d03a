// The probe program's sound mode; see ProbeSound.h. The instrument is a
// VSTInstrumentPlugin, made and given its stored sound exactly as a wrapper
// track makes and loads one, so that what is answered is what the track
// plays and what it would save. This runs in the probe program's own
// process: a plug-in that crashes here takes only that process down, and
// the host reports the missing answer.

#include "ProbeSound.h"

#include "VSTAddOn.h"
#include "VSTCatalogueCache.h"
#include "VSTInstrument.h"

#include <InstrumentSound.h>
#include <Message.h>
#include <TypeConstants.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A request holds a track's sound and at most one program of a preset
// file; far below this, which bounds what a broken host could make us
// read.
const size_t kMaxRequestSize = 512 << 20;
// Program names are read into a cleared buffer far larger than the 24
// characters the interface allows, as the wrapper reads them.
const size_t kNameBufferSize = 256;

bool
read_all(int fd, std::string* bytes)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (bytes->size() + size_t(got) > kMaxRequestSize)
            return false;
        bytes->append(buffer, size_t(got));
    }
}

bool
write_all(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void
add_identity(BMessage* answer, uint32 uniqueID, int32 version, int32 parameters, int32 programs,
    bool chunks)
{
    answer->AddInt32(kSoundUniqueID, int32(uniqueID));
    answer->AddInt32(kSoundVersion, version);
    answer->AddInt32(kSoundParameters, parameters);
    answer->AddInt32(kSoundPrograms, programs);
    answer->AddBool(kSoundChunks, chunks);
}

// The chunk effGetChunk gives for index (0: the bank, 1: the current
// program), copied at once: it is the plug-in's, valid until its next
// call. An answer that describes no bytes is an empty chunk.
void
add_chunk(AEffect* effect, int32 index, const char* field, BMessage* answer)
{
    void* data = NULL;
    VstIntPtr size = effect->dispatcher(effect, effGetChunk, index, 0, &data, 0.0f);
    if (size <= 0 || data == NULL) {
        data = NULL;
        size = 0;
    }
    answer->AddData(field, B_RAW_TYPE, data, ssize_t(size));
}

// The identity as the catalogue knows it: the cached answer of the probe
// while the file is unchanged, else a probe of it here (this is the probe
// program: the plug-in may crash it).
void
answer_identity(const char* path, BMessage* answer)
{
    ProbeAnswer probe;
    memset(&probe, 0, sizeof(probe));
    struct stat info;
    CatalogueCache cache(CatalogueCache::DefaultFile().c_str());
    if (stat(path, &info) != 0 || !cache.Find(path, info, &probe)) {
        const char* slash = strrchr(path, '/');
        probe_add_on(path, slash != NULL ? slash + 1 : path, &probe);
    }
    if (probe.outcome != kProbeAccepted) {
        answer->AddString(kSoundError,
            (std::string("the wrapper does not play it (") + probe_outcome_name(probe.outcome)
                + ")").c_str());
        return;
    }
    add_identity(answer, probe.uniqueID, probe.version, probe.parameters, probe.programs,
        probe.chunks);
}

void
answer_with_instrument(const char* path, BMessage* request, bool import, BMessage* answer)
{
    VSTInstrumentPlugin instrument(path);
    AEffect* effect = instrument.fEffect;
    if (effect == NULL) {
        answer->AddString(kSoundError, "it did not load");
        return;
    }
    bool chunks = (effect->flags & effFlagsProgramChunks) != 0;
    add_identity(answer, uint32(effect->uniqueID), effect->version, effect->numParams,
        effect->numPrograms, chunks);

    // The track's sound first, as a wrapper track applies it on loading.
    BMessage preset;
    request->FindMessage(kSoundPreset, &preset);
    instrument.LoadPreset(&preset);

    const void* data = NULL;
    ssize_t size = 0;
    if (import) {
        if (request->FindData(kSoundProgramChunk, B_RAW_TYPE, &data, &size) == B_OK)
            instrument.LoadProgramChunk(data, size);
        else if (request->FindData(kSoundFloats, B_RAW_TYPE, &data, &size) == B_OK)
            instrument.LoadParameters(data, size);
        BMessage saved;
        instrument.SavePreset(&saved);
        answer->AddMessage(kSoundPreset, &saved);
        return;
    }

    answer->AddInt32(kSoundCurrent,
        int32(effect->dispatcher(effect, effGetProgram, 0, 0, NULL, 0.0f)));
    char name[kNameBufferSize];
    memset(name, 0, sizeof(name));
    effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
    name[sizeof(name) - 1] = '\0';
    answer->AddString(kSoundProgramName, name);
    if (chunks) {
        add_chunk(effect, 1, kSoundProgramChunk, answer);
        add_chunk(effect, 0, kSoundBankChunk, answer);
        return;
    }
    // The current program's values are read before the configuration
    // walks the programs, which selects each of them in turn.
    std::vector<float> values(size_t(instrument.CountParameters()));
    for (size_t i = 0; i < values.size(); i++)
        values[i] = effect->getParameter(effect, VstInt32(i));
    answer->AddData(kSoundFloats, B_RAW_TYPE, values.data(),
        ssize_t(values.size() * sizeof(float)));
    bool bank = false;
    if (request->FindBool(kSoundBank, &bank) == B_OK && bank) {
        BMessage configuration;
        instrument.GetConfig(&configuration);
        answer->AddMessage(kSoundConfiguration, &configuration);
    }
}

} // namespace

int
answer_sound_request(const char* path, int requestFd, int answerFd)
{
    std::string bytes;
    BMessage request;
    if (!read_all(requestFd, &bytes)
        || request.Unflatten(bytes.data(), ssize_t(bytes.size())) != B_OK)
        return 2;
    const char* operation = NULL;
    if (request.FindString(kSoundOperation, &operation) != B_OK)
        return 2;

    BMessage answer;
    if (strcmp(operation, kSoundIdentity) == 0)
        answer_identity(path, &answer);
    else if (strcmp(operation, kSoundExport) == 0 || strcmp(operation, kSoundImport) == 0)
        answer_with_instrument(path, &request, strcmp(operation, kSoundImport) == 0, &answer);
    else
        return 2;

    ssize_t size = answer.FlattenedSize();
    std::vector<char> flat(size_t(size > 0 ? size : 0));
    if (size <= 0 || answer.Flatten(flat.data(), size) != B_OK)
        return 4;
    return write_all(answerFd, flat.data(), flat.size()) ? 0 : 4;
}
