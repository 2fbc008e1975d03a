// The main of every test program: the tests run with a home folder of
// their own (see temporary_home.h), made before any test loads a plug-in.
#include <gtest/gtest.h>

#include "temporary_home.h"

int
main(int argc, char** argv)
{
    TemporaryHome home;
    if (!home.IsValid())
        return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
