// Test-side access to the test instruments of tests/fixtures: their paths
// and their call logs. A TestInstrumentLog loads the add-on itself, so the
// log stays readable after an instrument has unloaded its own image.
#ifndef HULM_TEST_INSTRUMENT_ACCESS_H
#define HULM_TEST_INSTRUMENT_ACCESS_H

#include <image.h>

#include <string>
#include <vector>

#include "TestInstrumentLog.h"

inline std::string
test_instrument_path(const char* name)
{
    return std::string(TRELK_TEST_VST_DIR) + "/" + name + ".so";
}

class TestInstrumentLog {
public:
    explicit TestInstrumentLog(const char* name)
        : fImage(load_add_on(test_instrument_path(name).c_str()))
    {
        Find("ti_log_count", &fCount);
        Find("ti_log_get", &fGet);
        Find("ti_set_logging", &fSetLogging);
        Find("ti_call_host", &fCallHost);
        Find("ti_set_idle_answers", &fSetIdleAnswers);
        Find("ti_set_process_hook", &fSetProcessHook);
        Find("ti_last_chunk", &fLastChunk);
        Find("ti_sounding_notes", &fSoundingNotes);
        Find("ti_last_chunk_text", &fLastChunkText);
        Find("ti_force_chunk_answer", &fForceChunkAnswer);
        Find("ti_last_chunk_past_zero", &fLastChunkPastZero);
    }

    ~TestInstrumentLog()
    {
        if (fImage > 0)
            unload_add_on(fImage);
    }

    TestInstrumentLog(const TestInstrumentLog&) = delete;
    TestInstrumentLog& operator=(const TestInstrumentLog&) = delete;

    bool IsValid() const { return fImage > 0 && fCount != nullptr && fGet != nullptr; }

    // A mark to read calls from.
    int32_t Mark() const { return fCount(); }

    // Copies call i into *call; false when there is no such call or it is
    // still being written.
    bool Get(int32_t i, TestInstrumentCall* call) const { return fGet(i, call) == 0; }

    // The calls logged since mark, optionally only those of one kind.
    std::vector<TestInstrumentCall> Calls(int32_t mark = 0, int32_t kind = 0) const
    {
        std::vector<TestInstrumentCall> calls;
        int32_t count = fCount();
        for (int32_t i = mark; i < count; i++) {
            TestInstrumentCall call;
            if (fGet(i, &call) == 0 && (kind == 0 || call.kind == kind))
                calls.push_back(call);
        }
        return calls;
    }

    // The dispatcher opcodes received since mark, in order.
    std::vector<int32_t> Opcodes(int32_t mark = 0) const
    {
        std::vector<int32_t> opcodes;
        for (const TestInstrumentCall& call : Calls(mark, kTICallDispatch))
            opcodes.push_back(call.opcode);
        return opcodes;
    }

    void SetLogging(bool on) const { fSetLogging(on ? 1 : 0); }
    intptr_t CallHost(AEffect* effect, int32_t opcode, intptr_t value = 0,
        void* ptr = nullptr) const
    {
        return fCallHost(effect, opcode, 0, value, ptr, 0.0f);
    }
    void SetIdleAnswers(AEffect* effect, int32_t count) const { fSetIdleAnswers(effect, count); }
    void SetProcessHook(AEffect* effect, int32_t opcode) const { fSetProcessHook(effect, opcode); }
    // The bytes the last effSetChunk handed over.
    std::string LastChunk(AEffect* effect) const
    {
        const void* data = nullptr;
        int32_t size = fLastChunk(effect, &data);
        return std::string(static_cast<const char*>(data), size_t(size));
    }
    int32_t LastChunkText(AEffect* effect) const { return fLastChunkText(effect); }
    int32_t LastChunkPastZero(AEffect* effect) const { return fLastChunkPastZero(effect); }
    int32_t SoundingNotes(AEffect* effect) const { return fSoundingNotes(effect); }
    void ForceChunkAnswer(AEffect* effect, int64_t size, bool nullAddress) const
    {
        fForceChunkAnswer(effect, size, nullAddress ? 1 : 0);
    }

private:
    template<typename F>
    void Find(const char* name, F* function)
    {
        void* location = nullptr;
        *function = nullptr;
        if (fImage > 0 && get_image_symbol(fImage, name, B_SYMBOL_TYPE_TEXT, &location) == B_OK)
            *function = reinterpret_cast<F>(location);
    }

    image_id fImage;
    ti_log_count_func fCount;
    ti_log_get_func fGet;
    ti_set_logging_func fSetLogging;
    ti_call_host_func fCallHost;
    ti_set_idle_answers_func fSetIdleAnswers;
    ti_set_process_hook_func fSetProcessHook;
    ti_last_chunk_func fLastChunk;
    ti_sounding_notes_func fSoundingNotes;
    ti_last_chunk_text_func fLastChunkText;
    ti_force_chunk_answer_func fForceChunkAnswer;
    ti_last_chunk_past_zero_func fLastChunkPastZero;
};

// The MIDI bytes of event i of a logged effProcessEvents call.
inline std::vector<int>
midi_bytes(const TestInstrumentCall& call, int i)
{
    return {call.midi[i][0], call.midi[i][1], call.midi[i][2]};
}

#endif // HULM_TEST_INSTRUMENT_ACCESS_H
