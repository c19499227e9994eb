#include "CSharedLookAndFeel.h"

namespace
{
bool onMessageThreadNow()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

void install (juce::LookAndFeel& lookAndFeel)
{
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
}

void uninstall (juce::LookAndFeel& lookAndFeel)
{
    auto& desktop = juce::Desktop::getInstance();
    if (&desktop.getDefaultLookAndFeel() == &lookAndFeel)
        desktop.setDefaultLookAndFeel (nullptr);
}
} // namespace

CSharedLookAndFeel::CSharedLookAndFeel() : lookAndFeel (create())
{
    if (onMessageThreadNow())
    {
        install (*lookAndFeel);
        return;
    }
    juce::MessageManager::callAsync (
        [target = std::weak_ptr<juce::LookAndFeel> (lookAndFeel)]
        {
            if (const auto alive = target.lock())
                install (*alive);
        });
}

CSharedLookAndFeel::~CSharedLookAndFeel()
{
    if (onMessageThreadNow())
    {
        uninstall (*lookAndFeel);
        return; // the look and feel goes with the member
    }
    // Without a message manager the lambda goes at once, and so does the look and feel.
    juce::MessageManager::callAsync ([owned = std::move (lookAndFeel)] { uninstall (*owned); });
}
