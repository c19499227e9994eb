#pragma once

// The rig of the control binding and refresh tests: an editor on the desktop over an instrument
// of three groups, the engine's notifications and derivations counted, the queued MIDI read
// where no block renders, blocks rendered on the test's thread, and mouse events sent through
// the window's peer (the framework's hit tests, button states and drags). Test code only.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "EditorRig.h"
#include "FieldAccess.h"
#include "LayoutWriter.h"

namespace bindingrig
{
// Forwards the engine's notifications to the processor (so the editor still hears of them),
// counting them.
class CountingForwarder : public HLXDelegate
{
public:
    explicit CountingForwarder (CHLV& processor) : owner (processor) {}

    bool loadProgress (float fraction, const char* group, const char* path) override
    {
        return owner.loadProgress (fraction, group, path);
    }
    bool query() override { return owner.query(); }
    void activeGroupsChanged() override
    {
        ++activeGroupsChanges;
        owner.activeGroupsChanged();
    }
    void locateSampleFile (const char* missingPath, char* answer) override
    {
        owner.locateSampleFile (missingPath, answer);
    }
    void settingsChanged() override
    {
        ++settingsChanges;
        owner.settingsChanged();
    }
    void notify() override { owner.notify(); }

    std::atomic<int> activeGroupsChanges{0};
    std::atomic<int> settingsChanges{0};

private:
    CHLV& owner;
};

// "Pads" (current and active), "Strings", "Brass"; every group selected by hand only, so the
// events of a block never change the active groups.
inline InstrumentFileWriter threeGroupInstrument (const std::string& layout,
                                                  const std::string& name = "Groups")
{
    InstrumentFileWriter writer = EditorRig::groupsInstrument (name, layout, {"Pads", "Strings", "Brass"});
    for (auto& group : writer.groups)
        group.record.selectionMode = 5;
    return writer;
}

// What the bindings may have touched: the settings and group records, byte for byte.
struct Records
{
    MInstrumentSettings settings;
    std::vector<MGroupSettings> groups;

    bool operator== (const Records& other) const
    {
        if (std::memcmp (&settings, &other.settings, sizeof (settings)) != 0 ||
            groups.size() != other.groups.size())
            return false;
        for (size_t i = 0; i < groups.size(); ++i)
            if (std::memcmp (&groups[i], &other.groups[i], sizeof (MGroupSettings)) != 0)
                return false;
        return true;
    }
};

// What the bindings may have run: derivations and notifications.
struct Counts
{
    uint32_t applied = 0;
    std::vector<uint32_t> updated; // per group
    int settingsChanges = 0;
    int activeGroupsChanges = 0;

    bool operator== (const Counts&) const = default;
};

// Where the rig's windows go: beyond the screen, so the system's pointer (which other tests
// on the same display move) never enters them and only the events sent here reach them.
inline const juce::Point<int> kOffScreen{4000, 3000};

// Mouse events at the centre of a component (or a point of it), through its window's peer.
class Mouse
{
public:
    Mouse() = default;
    Mouse (const Mouse&) = delete;
    Mouse& operator= (const Mouse&) = delete;

    // A press still held (its window gone) ends on a window of its own, so that the next
    // test's first press is a press.
    ~Mouse()
    {
        if (!juce::Desktop::getInstance().getMainMouseSource().isDragging())
            return;
        juce::Component spot;
        spot.setBounds (kOffScreen.x, kOffScreen.y, 20, 20);
        spot.addToDesktop (0);
        spot.setVisible (true);
        send (spot, {5.0f, 5.0f}, {});
        spot.removeFromDesktop();
    }

    void move (juce::Component& target) { send (target, centre (target), {}); }
    void press (juce::Component& target) { send (target, centre (target), left()); }
    void release (juce::Component& target) { send (target, centre (target), {}); }
    void click (juce::Component& target)
    {
        press (target);
        release (target);
        time += 1000; // the next click is a click of its own
    }
    void doubleClick (juce::Component& target)
    {
        for (int i = 0; i < 2; ++i)
        {
            press (target);
            release (target);
        }
        time += 1000;
    }
    // Away from every control: to the editor's corner.
    void leave (juce::Component& editor) { send (editor, {1.0f, 1.0f}, {}); }

private:
    static juce::Point<float> centre (juce::Component& target)
    {
        return target.getLocalBounds().getCentre().toFloat();
    }
    static juce::ModifierKeys left() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }

    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto inPeer = peer->getComponent().getLocalPoint (&target, local);
        time += 20;
        // The window's own handlers read the buttons from here: a window raised or entered
        // meanwhile must not end a press.
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    }

    juce::int64 time = juce::Time::currentTimeMillis();
};

// An editor open on an instrument; the engine's delegate counts while it forwards.
class BindingRig
{
public:
    // The three-group instrument with `layout` (the first of the folder, so it loads first);
    // `more` are further instruments of the list.
    explicit BindingRig (const std::string& layout, const std::vector<InstrumentFileWriter>& more = {})
    {
        rig.rig.addInstrument ("A Groups.hlx", threeGroupInstrument (layout));
        for (size_t i = 0; i < more.size(); ++i)
            rig.rig.addInstrument ("B " + std::to_string (i) + ".hlx", more[i]);
        rig.createProcessor();
        forwarder = std::make_unique<CountingForwarder> (processor());
        engine().delegate = forwarder.get();
        rig.openEditor().setTopLeftPosition (kOffScreen);
        pumpMessages (std::chrono::milliseconds (10));
        takeQueued();
    }

    ~BindingRig()
    {
        rig.closeEditor();
        rig.waitForLoads();
        engine().delegate = &processor();
    }

    BindingRig (const BindingRig&) = delete;
    BindingRig& operator= (const BindingRig&) = delete;

    CHLV& processor() { return rig.processor(); }
    CHLVGUI& editor() { return rig.editor(); }
    CPlayerGUI& panel() { return *rig.editor().playerPanel; }
    MInstrument& engine() { return rig.engine(); }
    MGroup& group (int index) { return *engine().groups.at (static_cast<size_t> (index)); }

    // The events queued for the next block, taken out of the queue (no block renders meanwhile).
    std::vector<MMidiEvent> takeQueued()
    {
        engine().midiQueue.takeQueued();
        auto events = engine().midiQueue.blockEvents();
        engine().midiQueue.blockEvents().clear();
        return events;
    }

    // One block on this thread, as the host's audio thread renders it.
    void renderBlock (const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer events (midi);
        rig.rig.render (buffer, events);
    }

    // One block on a thread of its own, as a host's audio thread renders it: the editor's
    // handlers see it off the message thread.
    void renderBlockOnAudioThread (const juce::MidiBuffer& midi = {})
    {
        std::thread audio ([this, &midi] { renderBlock (midi); });
        audio.join();
    }

    Records records()
    {
        const std::lock_guard structure (engine().structureLock);
        Records r;
        std::memcpy (&r.settings, &engine().settings, sizeof (r.settings));
        for (auto& g : engine().groups)
            r.groups.push_back (g->settings);
        return r;
    }

    void restore (const Records& r)
    {
        const std::lock_guard structure (engine().structureLock);
        std::memcpy (&engine().settings, &r.settings, sizeof (r.settings));
        for (size_t i = 0; i < r.groups.size() && i < engine().groups.size(); ++i)
            engine().groups[i]->settings = r.groups[i];
    }

    Counts counts()
    {
        Counts c;
        c.applied = engine().getApplySettingsCount();
        for (auto& g : engine().groups)
            c.updated.push_back (g->getUpdateCount());
        c.settingsChanges = forwarder->settingsChanges.load();
        c.activeGroupsChanges = forwarder->activeGroupsChanges.load();
        return c;
    }

    EditorRig rig;
    std::unique_ptr<CountingForwarder> forwarder;
    Mouse mouse;
};

// Status and data bytes of queued events (their offsets are the engine's clock).
inline std::vector<std::array<int, 3>> bytesOf (const std::vector<MMidiEvent>& events)
{
    std::vector<std::array<int, 3>> bytes;
    for (const auto& e : events)
        bytes.push_back ({e.status, e.data1, e.data2});
    return bytes;
}
} // namespace bindingrig
