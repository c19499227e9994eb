#include "EditorWindow.h"

#include <atomic>
#include <thread>

#include <execinfo.h>
#include <unistd.h>

#include "WindowCapture.h"

namespace
{
std::atomic<int> foreignThreadResizes{0};

// Shown without taking the keyboard focus: tests that show windows side by side on one X
// server would otherwise take it from each other's menus, which close when it goes.
class Frame : public juce::DocumentWindow
{
public:
    Frame() : juce::DocumentWindow ("Tarnix Orbelline", juce::Colours::black, 0) {}

    int getDesktopWindowStyleFlags() const override
    {
        return juce::DocumentWindow::getDesktopWindowStyleFlags() |
               juce::ComponentPeer::windowIgnoresKeyPresses;
    }

    // The host's side of the editor is the content: a plug-in's resize request arrives here.
    void childBoundsChanged (juce::Component* child) override
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread() &&
            foreignThreadResizes.fetch_add (1) == 0)
        {
            // Addresses inside the bundle: addr2line -f -C -e "<bundle binary>" with the offsets.
            static constexpr char heading[] = "The host's editor window was resized from another thread:\n";
            [[maybe_unused]] const auto written = ::write (2, heading, sizeof (heading) - 1);
            void* frames[64];
            backtrace_symbols_fd (frames, backtrace (frames, 64), 2);
        }
        juce::DocumentWindow::childBoundsChanged (child);
    }
};
} // namespace

int EditorWindow::getForeignThreadResizes()
{
    return foreignThreadResizes.load();
}

EditorWindow::EditorWindow (juce::AudioPluginInstance& plugin, juce::Point<int> topLeft,
                            _XDisplay* offscreenOn, bool shown)
{
    editor = plugin.createEditorIfNeeded();
    if (editor == nullptr)
        return;
    // Without a window manager the native title bar is none: the window is the editor.
    window = std::make_unique<Frame>();
    window->setUsingNativeTitleBar (true);
    window->setContentOwned (editor, true);
    window->setTopLeftPosition (topLeft);
    if (offscreenOn != nullptr)
    {
        // Made, not shown, until the framework's own connection has it on the server.
        window->addToDesktop();
        pumpUntil (
            [&]
            {
                offscreen = WindowCapture::keepOffscreen (offscreenOn, getWindowId());
                return offscreen;
            },
            std::chrono::seconds (2));
    }
    if (shown)
        show();
}

void EditorWindow::show()
{
    if (window != nullptr)
        window->setVisible (true);
}

EditorWindow::~EditorWindow()
{
    if (window == nullptr)
        return;
    // JUCE's XEmbedComponent (the host's side of the view) answers a reconfigured plug-in window
    // with a posted call holding a plain pointer to itself: every such call runs before it goes.
    dispatchPendingMessages();
    window->setVisible (false);
    window->clearContentComponent();
    window.reset();
}

unsigned long EditorWindow::getWindowId() const
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;
    return peer != nullptr ? static_cast<unsigned long> (
                                 reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()))
                           : 0;
}

juce::Rectangle<int> EditorWindow::getScreenBounds() const
{
    return window != nullptr ? window->getScreenBounds() : juce::Rectangle<int>();
}
