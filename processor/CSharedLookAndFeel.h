#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

// The player's look and feel: one per process, shared by every processor through
// juce::SharedResourcePointer, so that destroying one instance never drops another's open
// editor to the framework's plain look.
//
// It becomes the framework's default on the message thread (at once when built there or
// under the message manager's lock, else posted): processors are built on host threads that
// may hold no lock, and the framework tells every desktop component of the change. It is
// deleted on the message thread too, after the default was cleared.
class CSharedLookAndFeel
{
public:
    CSharedLookAndFeel();
    ~CSharedLookAndFeel();

    CSharedLookAndFeel (const CSharedLookAndFeel&) = delete;
    CSharedLookAndFeel& operator= (const CSharedLookAndFeel&) = delete;

    juce::LookAndFeel& get() const noexcept { return *lookAndFeel; }

    // The editor's look and feel (defined with the editor).
    static std::unique_ptr<juce::LookAndFeel> create();

private:
    std::shared_ptr<juce::LookAndFeel> lookAndFeel;
    // Held only by this object: a posted installation runs only while it lives.
    std::shared_ptr<bool> current;
};
