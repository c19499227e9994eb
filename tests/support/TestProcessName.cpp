/*
 * Copies gtest's filter flag into ORBELLINE_TEST_NAME, replacing any earlier value.
 */
#include "TestProcessName.h"

#include <cstdlib>

#include <gtest/gtest.h>

void nameTestProcess()
{
    ::setenv ("ORBELLINE_TEST_NAME", GTEST_FLAG_GET (filter).c_str(), 1);
}
