// The main of every benchmark program: the benchmarks run with a home
// folder of their own (see tests/support/temporary_home.h), made before
// any benchmark loads a plug-in.
#include <benchmark/benchmark.h>

#include "temporary_home.h"

int
main(int argc, char** argv)
{
    TemporaryHome home;
    if (!home.IsValid())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
