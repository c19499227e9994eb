// The end-to-end tests' main: this thread becomes JUCE's message thread, as a host's main
// thread is, and the bundle fixture is made once for the whole run.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "BareXServer.h"
#include "BundleFixture.h"
#include "TestProcessName.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    nameTestProcess();
    BareXServer::prepare();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::AddGlobalTestEnvironment (new BundleFixture()); // gtest owns it
    return RUN_ALL_TESTS();
}
