// What the host asks the instrument wrapper's probe program about one
// instrument's sound, and the names of what it answers. The host links no
// add-on, so it never loads an instrument to learn what a preset file of it
// needs: it starts
//
//     trelk-vsti-probe --sound PATH
//
// with a flattened BMessage on its standard input (the request) and reads
// one flattened BMessage from its standard output (the answer). The probe
// program loads the instrument at PATH through the wrapper's own code,
// applies the track's stored sound as a wrapper track does, and answers.
// Every answer holds the instrument's identity, or kSoundError alone.
#ifndef TRELK_INSTRUMENT_SOUND_H
#define TRELK_INSTRUMENT_SOUND_H

// The request's kSoundOperation: which of the three jobs.
// The identity alone, from the catalogue's probe answer (its cache), without
// loading the instrument when the answer is cached.
inline constexpr const char kSoundIdentity[] = "identity";
// The sound of a track as a preset file needs it: the request's
// kSoundPreset is applied, then the current program is read; with
// kSoundBank set, the configuration of every program as well.
inline constexpr const char kSoundExport[] = "export";
// A program from a preset file, applied on top of the request's
// kSoundPreset (kSoundProgramChunk with effSetChunk's isPreset index, or
// kSoundFloats with setParameter); the answer's kSoundPreset is the sound
// as the wrapper then saves it.
inline constexpr const char kSoundImport[] = "import";

// Request fields.
inline constexpr const char kSoundOperation[] = "operation";  // string
inline constexpr const char kSoundBank[] = "bank";            // bool

// Request and answer fields.
// message: a track's "instrument_preset", as the wrapper saves it.
inline constexpr const char kSoundPreset[] = "instrument_preset";
// raw: the current program's parameter values, 32-bit floats in this
// machine's byte order.
inline constexpr const char kSoundFloats[] = "floats";
// raw: the current program as a chunk (effGetChunk, index 1).
inline constexpr const char kSoundProgramChunk[] = "program_chunk";

// Answer fields.
inline constexpr const char kSoundError[] = "error";                // string: why not
inline constexpr const char kSoundUniqueID[] = "unique_id";         // int32 (the 32 bits)
inline constexpr const char kSoundVersion[] = "version";            // int32
inline constexpr const char kSoundParameters[] = "parameters";      // int32: numParams
inline constexpr const char kSoundPrograms[] = "programs";          // int32: numPrograms
inline constexpr const char kSoundChunks[] = "chunks";              // bool: effFlagsProgramChunks
inline constexpr const char kSoundCurrent[] = "current";            // int32: the current program
inline constexpr const char kSoundProgramName[] = "program_name";   // string
// raw: the whole bank as a chunk (effGetChunk, index 0), as a track saves it.
inline constexpr const char kSoundBankChunk[] = "bank_chunk";
// message: the wrapper's configuration of every program (GetConfig), for
// an instrument of parameters when kSoundBank was asked.
inline constexpr const char kSoundConfiguration[] = "configuration";

#endif
