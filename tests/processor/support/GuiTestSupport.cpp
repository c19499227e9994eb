/*
 * Starts JUCE's GUI at most once per test process and shuts it down through a gtest global
 * environment after the last test. alertTitles and dismissAlerts walk JUCE's top-level windows to
 * find the alert windows.
 */
#include "GuiTestSupport.h"

#include "BareXServer.h"

#include <thread>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
class GuiEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        if (initialised)
            juce::shutdownJuce_GUI();
        initialised = false;
    }

    bool initialised = false;
};

// Registered during static initialisation; gtest owns the environment and calls TearDown after all
// tests, which does nothing if no GUI test ran.
GuiEnvironment* const environment =
    static_cast<GuiEnvironment*> (::testing::AddGlobalTestEnvironment (new GuiEnvironment));
} // namespace

void ensureGui()
{
    if (environment->initialised)
        return;
    BareXServer::prepare();
    juce::initialiseJuce_GUI();
    environment->initialised = true;
}

juce::StringArray alertTitles()
{
    juce::StringArray titles;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            titles.add (alert->getName());
    return titles;
}

void dismissAlerts()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            alert->exitModalState (0);
    // Pumping lets the closed alerts' posted work run.
    pumpMessages (std::chrono::milliseconds (5));
}
