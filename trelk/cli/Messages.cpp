// trelk's messages; see Messages.h.
#include "Messages.h"

#include <cstdio>

void trelk_fail(const std::string& text)
{
    fprintf(stderr, "trelk: %s\n", trelk_printable(text).c_str());
}
