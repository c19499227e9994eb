#include "GuiTestSupport.h"

#include "BareXServer.h"

#include <thread>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// In juce_events (the Linux message queue), as JUCE's own plug-in wrapper declares it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

void pumpMessages (std::chrono::milliseconds duration)
{
    pumpUntil ([] { return false; }, duration);
}

bool pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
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
    pumpMessages (std::chrono::milliseconds (5));
}
