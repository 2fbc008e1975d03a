// trelk's messages and its promised output; see Messages.h.
#include "Messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The original standard output once routed; until then stdout itself.
FILE* sOut = nullptr;
int sOutFd = STDOUT_FILENO;

// Far above the descriptors that add-ons and plug-ins take by habit.
constexpr int kOutFdFloor = 64;

} // namespace

void trelk_fail(const std::string& text)
{
    // What an add-on printed on descriptor 1 before comes first.
    fflush(stdout);
    fprintf(stderr, "trelk: %s\n", trelk_printable(text).c_str());
}

bool trelk_route_output(bool quiet, std::string* why)
{
    fflush(stdout);
    // Closed on exec: the programs that add-ons start never write there.
    int kept = -1;
    if (fcntl(STDOUT_FILENO, F_GETFD) >= 0) {
        kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kOutFdFloor);
        if (kept < 0) {
            *why = std::string("cannot keep standard output: ") + strerror(errno);
            return false;
        }
    }
    FILE* out = kept >= 0 ? fdopen(kept, "w") : fopen("/dev/null", "we");
    if (out == nullptr) {
        *why = std::string("cannot keep standard output: ") + strerror(errno);
        if (kept >= 0)
            close(kept);
        return false;
    }
    // A closed standard error takes the add-ons' lines nowhere as well.
    const int nowhere = quiet || fcntl(STDERR_FILENO, F_GETFD) < 0
        ? open("/dev/null", O_WRONLY | O_CLOEXEC)
        : -1;
    const int target = nowhere >= 0 ? nowhere : STDERR_FILENO;
    if (dup2(target, STDOUT_FILENO) < 0) {
        *why = std::string("cannot point standard output elsewhere: ") + strerror(errno);
        fclose(out);
        if (nowhere >= 0)
            close(nowhere);
        return false;
    }
    if (nowhere >= 0)
        close(nowhere);
    // Lines that add-ons print reach standard error in the order they are
    // printed among trelk's own messages.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    sOut = out;
    sOutFd = kept;
    return true;
}

FILE* trelk_out()
{
    return sOut != nullptr ? sOut : stdout;
}

int trelk_out_fd()
{
    return sOutFd;
}

int trelk_take_out_for_audio()
{
    // The stream over the descriptor is kept open, unused: closing it
    // would close the descriptor the audio goes to.
    if (sOut != nullptr)
        fflush(sOut);
    sOut = stderr;
    return sOutFd;
}
