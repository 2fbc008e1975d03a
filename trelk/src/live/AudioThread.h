// What a real-time audio thread does once, before its first block: makes
// its own copy of the thread-local storage of every module loaded in the
// process. The C library makes a thread's copy of a loaded module's
// thread-local variables the first time the thread touches one, with
// malloc; a module loaded at run time (an add-on, a VST instrument the
// wrapper loads) touched first inside a block would allocate on the audio
// thread. The sound system's thread is made after the add-ons and the
// instruments are loaded, so it does this from its start hook (JACK's
// thread-init callback, the start of the ALSA writer thread).
#ifndef TRELK_AUDIO_THREAD_H
#define TRELK_AUDIO_THREAD_H

// Makes the calling thread's thread-local storage of every loaded module
// that has none yet. Allocates; call it before the thread renders.
void trelk_prepare_audio_thread();

#endif
