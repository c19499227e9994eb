#pragma once

// Puts the tests this process runs (its --gtest_filter, one test when CTest starts it) into
// ORBELLINE_TEST_NAME, which every program it starts inherits: tools/phase-guard.sh names
// the test that left a process behind by it. Call from main, after InitGoogleTest and before
// any thread starts.
void nameTestProcess();
