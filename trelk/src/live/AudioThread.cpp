// The audio thread's thread-local storage, made before its first block.
// This leans on the x86-64 and AArch64 ELF thread-local storage ABI: a
// module's block for the calling thread is what __tls_get_addr returns for
// the module's id and offset 0, and the dynamic linker makes the block on
// that call when the thread has none.
#include "AudioThread.h"

#include <link.h>

namespace {

// The argument of __tls_get_addr, as the ABI lays it out.
struct TlsIndex {
    unsigned long module;
    unsigned long offset;
};

} // namespace

extern "C" void* __tls_get_addr(TlsIndex* index);

namespace {

int prepare_module(struct dl_phdr_info* info, size_t, void*)
{
    // A module without thread-local storage has id 0; one whose block the
    // thread has already made reports it.
    if (info->dlpi_tls_modid != 0 && info->dlpi_tls_data == nullptr) {
        TlsIndex index = {static_cast<unsigned long>(info->dlpi_tls_modid), 0};
        __tls_get_addr(&index);
    }
    return 0;
}

} // namespace

void trelk_prepare_audio_thread()
{
    dl_iterate_phdr(prepare_module, nullptr);
}
