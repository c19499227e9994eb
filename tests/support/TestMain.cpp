// The main of the test executables: gtest's own, and the test's name in the environment of
// whatever the tests start.

#include <gtest/gtest.h>

#include "TestProcessName.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    nameTestProcess();
    return RUN_ALL_TESTS();
}
