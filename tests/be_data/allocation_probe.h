// Records the largest single allocation made through operator new while a
// probe is active, so that tests can check that a reader allocates no more
// than its input pays for. The replacement operators live in
// allocation_probe.cpp and serve the whole test program.
#ifndef BE_DATA_ALLOCATION_PROBE_H
#define BE_DATA_ALLOCATION_PROBE_H

#include <cstddef>

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    // The largest request seen since construction.
    size_t Largest() const;
};

#endif // BE_DATA_ALLOCATION_PROBE_H
