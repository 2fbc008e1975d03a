// Saving and restoring an instrument's sound in BMessages: the preset (the
// plug-in's current state) and the configuration (every program with its
// name, and the current program). A plug-in whose flags hold
// effFlagsProgramChunks is saved as the chunks it makes and reads itself,
// any other as the values of its parameters; the choice is made again from
// the loaded plug-in's flags when restoring, so a message written in the
// other variant is not found.
//
// These calls run on the caller's thread and call the plug-in directly.
// A message read from a song may hold anything: every item is checked for
// its type and size here, and whatever is handed to the plug-in lies within
// the item.

#include "VSTInstrument.h"

#include <Message.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const char* const kChunkField = "chunk";
const char* const kFloatsField = "floats";
const char* const kNameField = "name";
const char* const kCurrentField = "current";

// Program names are read into a cleared buffer much larger than the
// published maximum (24) and than the 32 bytes hosts usually give, with its
// last byte forced to NUL: several plug-ins write longer names.
const size_t kNameBufferSize = 256;
// Names handed to effSetProgramName keep at most the published maximum of
// characters, then NUL: a song may hold a name of any length, and the
// plug-in copies it into a buffer of its own.
const size_t kMaxProgramName = kVstMaxProgNameLen;
// The zeros after a chunk handed to a plug-in (see set_chunk).
const size_t kChunkZeros = 8;
// The range of every VST 2 parameter's value.
const float kParameterLowest = 0.0f;
const float kParameterHighest = 1.0f;

bool
keeps_chunks(const AEffect* effect)
{
    return (effect->flags & effFlagsProgramChunks) != 0;
}

// Adds the plug-in's bank chunk (index 0) as the next "chunk" item. The
// bytes stay the plug-in's and are valid only until its next call, so they
// are copied into the message at once. An answer that describes no bytes
// (a negative size, or no address) is stored as an empty item.
void
add_chunk(AEffect* effect, BMessage* message, bool fixedSize)
{
    void* data = NULL;
    VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || data == NULL) {
        data = NULL;
        size = 0;
    }
    message->AddData(kChunkField, B_RAW_TYPE, data, ssize_t(size), fixedSize);
}

// Hands a chunk item to the plug-in; the plug-in's answer says nothing
// reliable (amsynth answers 0 when it worked) and is not looked at. The
// bytes go in a copy followed by kChunkZeros zeros that the size does not
// count: some plug-ins (amsynth among them) read their chunk as text up to
// its end whatever the size says, and the chunk they made has no zero of
// its own, nor has one that a song holds; a plug-in that reads the text as
// pairs may look a byte or two beyond the zero that ends it.
//
// A chunk the same, byte for byte, as the one the plug-in reports is not
// handed over (see set_parameters for why): amsynth writes its values as
// rounded text, so reading back the chunk it made of its own sound moves
// that sound a little.
//
// index is 0 for the bank chunk that a track saves, 1 for one program's
// chunk (the "isPreset" index of a preset file's program).
void
set_chunk(AEffect* effect, const void* data, ssize_t size, int32 index = 0)
{
    if (size < 0)
        size = 0;
    void* current = NULL;
    VstIntPtr currentSize = effect->dispatcher(effect, effGetChunk, index, 0, &current, 0.0f);
    if (current != NULL && currentSize == size
        && (size == 0 || memcmp(current, data, size_t(size)) == 0))
        return;
    char* copy = new(std::nothrow) char[size_t(size) + kChunkZeros];
    if (copy == NULL)
        return;
    if (size > 0)
        memcpy(copy, data, size_t(size));
    memset(copy + size, 0, kChunkZeros);
    effect->dispatcher(effect, effSetChunk, index, size, copy, 0.0f);
    delete[] copy;
}

// Adds the values of parameters 0 to count - 1 as the next "floats" item,
// through values, which has room for count floats. The count is the one
// values was made for, whatever the plug-in reports meanwhile.
void
add_parameters(AEffect* effect, BMessage* message, float* values, int32 count)
{
    for (int32 i = 0; i < count; i++)
        values[i] = effect->getParameter(effect, i);
    message->AddData(kFloatsField, B_RAW_TYPE, values, ssize_t(count) * ssize_t(sizeof(float)));
}

// Sets the parameters from a "floats" item: as many whole floats as it
// holds, never beyond the plug-in's parameters (as many as the instrument
// takes of them, VSTInstrumentPlugin::CountParameters). The item's bytes need not
// be aligned for floats. A song may hold any float, and plug-ins index
// tables and divide by what they are given: a NaN names no value and is
// skipped, anything else is held to 0 to 1, the range of a VST 2
// parameter.
//
// A parameter is set only where the saved value differs from the one the
// plug-in reports. Setting a parameter to the value it already has is not
// a no-op for every plug-in (Nekobi sounds otherwise afterwards), so a song
// resaved with the values an instrument reported would not sound as the
// song it came from. This departs from setting every saved value in turn;
// a plug-in that reports its parameters truly ends in the same state. The
// same holds for chunks (set_chunk).
void
set_parameters(AEffect* effect, int32 parameters, const void* data, ssize_t size)
{
    const char* bytes = static_cast<const char*>(data);
    ssize_t count = size / ssize_t(sizeof(float));
    if (count > parameters)
        count = parameters;
    for (ssize_t i = 0; i < count; i++) {
        float value;
        memcpy(&value, bytes + i * sizeof(float), sizeof(float));
        if (std::isnan(value))
            continue;
        value = std::clamp(value, kParameterLowest, kParameterHighest);
        if (effect->getParameter(effect, VstInt32(i)) == value)
            continue;
        effect->setParameter(effect, VstInt32(i), value);
    }
}

// Adds the selected program's name as the next "name" item.
void
add_program_name(AEffect* effect, BMessage* message)
{
    char name[kNameBufferSize];
    memset(name, 0, sizeof(name));
    effect->dispatcher(effect, effGetProgramName, 0, 0, name, 0.0f);
    name[sizeof(name) - 1] = '\0';
    message->AddString(kNameField, name);
}

// Names the selected program, cut to kMaxProgramName characters; a cut
// never splits a UTF-8 character.
void
set_program_name(AEffect* effect, const char* text)
{
    char name[kMaxProgramName + 1];
    size_t length = strnlen(text, kMaxProgramName + 1);
    if (length > kMaxProgramName) {
        length = kMaxProgramName;
        while (length > 0 && (uint8(text[length]) & 0xC0) == 0x80)
            length--;
    }
    memcpy(name, text, length);
    name[length] = '\0';
    effect->dispatcher(effect, effSetProgramName, 0, 0, name, 0.0f);
}

void
select_program(AEffect* effect, int32 program)
{
    effect->dispatcher(effect, effSetProgram, 0, program, NULL, 0.0f);
}

} // namespace

// #pragma mark - the preset

void
VSTInstrumentPlugin::SavePreset(BMessage* preset)
{
    if (fEffect == NULL || preset == NULL)
        return;
    if (keeps_chunks(fEffect)) {
        add_chunk(fEffect, preset, true);
        return;
    }
    int32 count = CountParameters();
    if (count <= 0)
        return;
    float* values = new(std::nothrow) float[count];
    if (values == NULL)
        return;
    add_parameters(fEffect, preset, values, count);
    delete[] values;
}

void
VSTInstrumentPlugin::LoadPreset(BMessage* preset)
{
    if (fEffect == NULL || preset == NULL)
        return;
    const void* data = NULL;
    ssize_t size = 0;
    if (keeps_chunks(fEffect)) {
        if (preset->FindData(kChunkField, B_RAW_TYPE, 0, &data, &size) == B_OK)
            set_chunk(fEffect, data, size);
        return;
    }
    if (preset->FindData(kFloatsField, B_RAW_TYPE, 0, &data, &size) == B_OK)
        set_parameters(fEffect, CountParameters(), data, size);
}

// #pragma mark - one program from a preset file

void
VSTInstrumentPlugin::LoadProgramChunk(const void* data, ssize_t size)
{
    if (fEffect != NULL && keeps_chunks(fEffect))
        set_chunk(fEffect, data, size, 1);
}

void
VSTInstrumentPlugin::LoadParameters(const void* data, ssize_t size)
{
    if (fEffect != NULL)
        set_parameters(fEffect, CountParameters(), data, size);
}

// #pragma mark - the configuration

void
VSTInstrumentPlugin::GetConfig(BMessage* config)
{
    if (fEffect == NULL || config == NULL)
        return;
    int32 current = int32(fEffect->dispatcher(fEffect, effGetProgram, 0, 0, NULL, 0.0f));
    // Emptied in every case, so that nothing of what the message held
    // before can pass for a part of this configuration.
    config->MakeEmpty();
    int32 programs = CountPrograms();
    if (keeps_chunks(fEffect)) {
        // The programs' chunks differ in size: variable-size items, so that
        // every program is kept.
        for (int32 i = 0; i < programs; i++) {
            select_program(fEffect, i);
            add_chunk(fEffect, config, false);
            add_program_name(fEffect, config);
        }
    } else if (CountParameters() > 0) {
        int32 count = CountParameters();
        float* values = new(std::nothrow) float[count];
        for (int32 i = 0; i < programs && values != NULL; i++) {
            select_program(fEffect, i);
            add_parameters(fEffect, config, values, count);
            add_program_name(fEffect, config);
        }
        delete[] values;
    }
    config->AddInt32(kCurrentField, current);
    select_program(fEffect, current);
}

void
VSTInstrumentPlugin::SetConfig(BMessage* config)
{
    if (fEffect == NULL || config == NULL)
        return;
    int32 current;
    if (config->FindInt32(kCurrentField, &current) != B_OK)
        return;
    bool chunks = keeps_chunks(fEffect);
    const char* field = chunks ? kChunkField : kFloatsField;
    int32 programs = CountPrograms();
    for (int32 i = 0; i < programs; i++) {
        const void* data = NULL;
        ssize_t size = 0;
        const char* name = NULL;
        if (config->FindData(field, B_RAW_TYPE, i, &data, &size) != B_OK
            || config->FindString(kNameField, i, &name) != B_OK)
            break;
        select_program(fEffect, i);
        set_program_name(fEffect, name);
        if (chunks)
            set_chunk(fEffect, data, size);
        else
            set_parameters(fEffect, CountParameters(), data, size);
    }
    if (current >= 0 && current < programs)
        select_program(fEffect, current);
}
