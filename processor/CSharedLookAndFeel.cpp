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

CSharedLookAndFeel::CSharedLookAndFeel() : lookAndFeel (create()), current (std::make_shared<bool> (true))
{
    if (onMessageThreadNow())
    {
        install (*lookAndFeel);
        return;
    }
    // Installs only while this object is the shared one: after its destructor the look and
    // feel lives on just until its posted removal, and a successor built meanwhile on the
    // message thread must not be replaced by it.
    juce::MessageManager::callAsync (
        [target = std::weak_ptr<juce::LookAndFeel> (lookAndFeel), current = std::weak_ptr<bool> (current)]
        {
            const auto stillCurrent = current.lock();
            const auto alive = target.lock();
            if (stillCurrent != nullptr && alive != nullptr)
                install (*alive);
        });
}

CSharedLookAndFeel::~CSharedLookAndFeel()
{
    current.reset();
    if (onMessageThreadNow())
    {
        uninstall (*lookAndFeel);
        return; // the look and feel goes with the member
    }
    // Without a message manager the lambda goes at once, and so does the look and feel.
    juce::MessageManager::callAsync ([owned = std::move (lookAndFeel)] { uninstall (*owned); });
}
