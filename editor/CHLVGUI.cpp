#include "CHLVGUI.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "CFolderBrowser.h"
#include "CHLV.h"
#include "CLoadingComponent.h"
#include "CLookAndFeel.h"
#include "CNoteButtonMessage.h"
#include "CPlayerGUI.h"
#include "FieldAccess.h"
#include "GroupMask.h"
#include "RLevelMeter.h"

namespace
{
constexpr juce::uint32 kEditorGrey = 0xffd3d3d3;
constexpr int kDefaultWidth = 600;
constexpr int kDefaultHeight = 250;
constexpr int kNumPeaks = 34;
constexpr int kNoteButtonCode = 10;
constexpr int kPitchBendCode = 9;
constexpr int kFirstControllerCode = 200;
constexpr int kLastControllerCode = 327;

bool onMessageThreadNow()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

bool isMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}
} // namespace

//==================================================================================================
juce::AudioProcessorEditor* CHLV::createEditor()
{
    return new CHLVGUI (*this);
}

std::unique_ptr<juce::LookAndFeel> CSharedLookAndFeel::create()
{
    return std::make_unique<CLookAndFeel>();
}

CHLVGUI::CHLVGUI (CHLV& owner)
    : juce::AudioProcessorEditor (owner), processor (&owner), self (this),
      selfAsListener (static_cast<juce::MessageListener*> (this))
{
    setSize (kDefaultWidth, kDefaultHeight);

    playerPanel = std::make_unique<CPlayerGUI> (&owner.instrument, this);
    // A panel whose first layout is refused keeps this size rather than none.
    playerPanel->setSize (kDefaultWidth, kDefaultHeight);
    addAndMakeVisible (*playerPanel);

    if (owner.getInstrumentFiles().isEmpty())
    {
        noInstrumentsPanel = std::make_unique<juce::Component>();
        noInstrumentsPanel->setBounds (0, 0, kDefaultWidth, kDefaultHeight);
        noInstrumentsLabel = std::make_unique<juce::Label> (juce::String(), "Cannot find any instruments.");
        noInstrumentsLabel->setJustificationType (juce::Justification::centred);
        noInstrumentsLabel->setBounds (0, 0, kDefaultWidth, kDefaultHeight - 60);
        noInstrumentsPanel->addAndMakeVisible (*noInstrumentsLabel);
        chooseFolderButton = std::make_unique<juce::TextButton> ("Choose folder...");
        chooseFolderButton->setSize (150, 30);
        chooseFolderButton->setCentrePosition (noInstrumentsPanel->getLocalBounds().getCentre());
        chooseFolderButton->onClick = [this] { locateInstrumentFolder(); };
        noInstrumentsPanel->addAndMakeVisible (*chooseFolderButton);
        addAndMakeVisible (*noInstrumentsPanel);
        playerPanel->setVisible (false);
    }

    loadingOverlay = std::make_unique<CLoadingComponent>();

    // MIDI an earlier editor left unshown is not this panel's (its note-offs may be gone).
    owner.editorFeed.setShowing (false);
    owner.editorFeed.discardMidi();

    // Attached before the load flag is read: a load that ends from here on reports to this
    // editor, and one that ended before leaves the flag clear. (Attached after the read, a
    // load ending in between would report to no editor and leave its overlay up.) Every
    // call finds what it uses by now, and those that touch components only post.
    owner.editorLink.attach (linkCalls);

    const bool loading = owner.isLoading();
    if (loading)
        showOverlayNow();
    if (!loading && owner.getCurrentInstrumentPath().isNotEmpty())
        buildPanel();
    startTimer (feedTimer, kFeedIntervalMs);

    if (!owner.didLastLoadSucceed())
    {
        // Brings back the last instrument that loaded. Posted: the host may be building this
        // editor while it holds the message manager's lock, and a load request can wait for a
        // running job; by the time it runs the editor is attached and sees its overlay calls.
        juce::MessageManager::callAsync (
            [editor = self, path = owner.getCurrentInstrumentPath()]
            {
                if (editor != nullptr)
                    editor->processor->loadInstrument (-1, path, {}, false);
            });
    }
    constructed = true;
}

CHLVGUI::~CHLVGUI()
{
    // First: no other thread reaches this editor from here on (detach waits for a call in
    // progress).
    processor->editorLink.detach();
    processor->editorFeed.setShowing (false);
    closing = true;
    // A chooser still showing closes unanswered: whoever waits for it (a load job asking for
    // a sample's folder) gets no file now rather than never; so do the questions waiting.
    chooser.reset();
    if (const auto answer = std::exchange (chooserAnswer, nullptr))
        answer (juce::File());
    for (auto& question : std::exchange (waitingQuestions, {}))
        question.chosen (juce::File());
    folderBrowser.reset();
    for (const int id : {meterTimer, overlayTimer, owedWorkTimer, feedTimer})
        stopTimer (id);

    loadingOverlay.reset();
    releaseHeldNoteButtons();
    // The panel's keyboards release the keys they hold; those note-offs still reach the engine.
    playerPanel.reset();
    noInstrumentsPanel.reset();
}

//==================================================================================================
void CHLVGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (kEditorGrey));
}

void CHLVGUI::mouseDown (const juce::MouseEvent& event)
{
    auto* component = event.eventComponent;
    if (component == nullptr)
        return;
    const juce::var role = component->getProperties()["2"];
    if (!role.isInt())
        return;
    if (static_cast<int> (role) == 1)
        showInstrumentMenu (component);
    else if (static_cast<int> (role) == 2)
        showGroupMenu (component);
}

void CHLVGUI::visibilityChanged()
{
    updateShowing();
}

void CHLVGUI::parentHierarchyChanged()
{
    // Also when the host's window around the editor shows (the framework tells the children of
    // a window that becomes visible).
    updateShowing();
}

bool CHLVGUI::isPanelLive() const
{
    return !constructed || isShowing();
}

void CHLVGUI::updateShowing()
{
    const bool showing = constructed && isShowing();
    processor->editorFeed.setShowing (showing);
    // What waited for the screen is carried out at timer 3's next tick.
    if (showing)
        owe();
}

//==================================================================================================
void CHLVGUI::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // Notes the processor or a note button feeds the state with are on their way already.
    if (!onMessageThreadNow() || feedingKeyboardState)
        return;
    // A click at a key's very top reads as velocity 0, which would be a note-off.
    const int velocityByte = juce::jlimit (1, 127, static_cast<int> (velocity * 127.0f));
    processor->instrument.queueMidiEvent (0x90, static_cast<uint8_t> (juce::jlimit (1, 16, midiChannel) - 1),
                                          static_cast<uint8_t> (midiNoteNumber & 0x7f),
                                          static_cast<uint8_t> (velocityByte), -1);
}

void CHLVGUI::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (!onMessageThreadNow() || feedingKeyboardState)
        return;
    processor->instrument.queueMidiEvent (0x80, static_cast<uint8_t> (juce::jlimit (1, 16, midiChannel) - 1),
                                          static_cast<uint8_t> (midiNoteNumber & 0x7f), 0, -1);
}

void CHLVGUI::handleMessage (const juce::Message& message)
{
    if (const auto* noteMessage = dynamic_cast<const CNoteButtonMessage*> (&message))
        reflectMidiOnPanel (noteMessage->message);
}

void CHLVGUI::showIncomingMidi (const juce::MidiMessage& message)
{
    if (playerPanel == nullptr)
        return;
    feedKeyboardState (
        [&message] (juce::MidiKeyboardState& keys)
        {
            const int channel = message.getChannel();
            if (message.isNoteOn())
                keys.noteOn (channel, message.getNoteNumber(), message.getFloatVelocity());
            else if (message.isNoteOff())
                keys.noteOff (channel, message.getNoteNumber(), message.getFloatVelocity());
            else if (message.isAllNotesOff() || message.isAllSoundOff())
                keys.allNotesOff (channel);
        });
    reflectMidiOnPanel (message);
}

void CHLVGUI::reflectMidiOnPanel (const juce::MidiMessage& m)
{
    if (playerPanel == nullptr)
        return;

    if (m.isNoteOnOrOff())
    {
        for (auto* button : playerPanel->buttons)
        {
            const auto& properties = button->getProperties();
            if (!properties["2"].isInt() || static_cast<int> (properties["2"]) != kNoteButtonCode ||
                !properties["10"].isInt() || static_cast<int> (properties["10"]) != m.getNoteNumber())
                continue;
            // The name tells the button's own handler that this state is a display, not a press.
            button->setName ("reflecting");
            button->setState (m.isNoteOn() ? juce::Button::buttonDown : juce::Button::buttonNormal);
            button->setName ({});
        }
    }

    for (auto* knob : playerPanel->knobs)
    {
        const juce::var code = knob->getProperties()["2"];
        if (!code.isInt())
            continue;
        const int id = static_cast<int> (code);
        if (m.isController() && id >= kFirstControllerCode && id <= kLastControllerCode &&
            id - kFirstControllerCode == m.getControllerNumber())
            knob->setValue (m.getControllerValue() / 127.0, juce::dontSendNotification);
        else if (m.isPitchWheel() && id == kPitchBendCode)
            knob->setValue (m.getPitchWheelValue() / 16383.0f, juce::dontSendNotification);
    }
}

void CHLVGUI::postNoteButtonMessage (const juce::MidiMessage& message)
{
    if (auto* listener = selfAsListener.get())
        listener->postMessage (new CNoteButtonMessage (message));
}

juce::MidiKeyboardState& CHLVGUI::getKeyboardState()
{
    return playerPanel->keyboardState;
}

//==================================================================================================
void CHLVGUI::timerCallback (int timerId)
{
    switch (timerId)
    {
        case meterTimer:
            if (isPanelLive())
                updateMeters();
            break;
        case overlayTimer:
        {
            // The delay counts on the overlay's clock: a tick before it is due waits for the rest.
            const double remainingMs = overlayDueMs - overlayClock();
            if (remainingMs > 0.0)
            {
                startTimer (overlayTimer, juce::jmax (1, static_cast<int> (std::ceil (remainingMs))));
                break;
            }
            stopTimer (overlayTimer);
            if (processor->isLoading())
                showOverlayNow();
            break;
        }
        case owedWorkTimer:
            runOwedWork();
            break;
        case feedTimer:
            readFeed();
            break;
        default:
            break;
    }
}

void CHLVGUI::updateMeters()
{
    for (auto* meter : playerPanel->meters)
    {
        const juce::var channel = meter->getProperties()["2"];
        const int c = channel.isInt() ? static_cast<int> (channel) : 0;
        const float gain =
            c >= 1 && c <= kNumPeaks
                ? processor->outputPeaks[static_cast<size_t> (c - 1)].load (std::memory_order_relaxed)
                : 0.0f;
        meter->setLevelFromGain (gain);
    }
    for (auto& peak : processor->outputPeaks)
        peak.store (0.0f, std::memory_order_relaxed);
}

//==================================================================================================
void CHLVGUI::instrumentChanged()
{
    // Menus opened on the instrument before act on nothing, even while its panel is owed.
    ++menuGeneration;
    if (playerPanel != nullptr)
        buildPanel();
}

void CHLVGUI::buildPanel()
{
    if (!isPanelLive())
    {
        // Its size would go to the host's window from whatever thread runs messages now.
        layoutOwed = true;
        owe();
        return;
    }
    releaseHeldNoteButtons();
    if (playerPanel->buildLayout() == CPlayerGUI::BuildResult::busy)
    {
        layoutOwed = true;
        owe();
        return;
    }
    layoutOwed = false;
    ++menuGeneration;
    // Group choices owed to the instrument before act on nothing of this one.
    owedSolo = -1;
    owedSoloStep = 0;
    setSize (playerPanel->getWidth(), playerPanel->getHeight());
    // Again, now that the host's window has grown: the repaint inside setSize was cut to the
    // old size, and the plug-in's own window may have grown before it could take the server's
    // exposure of the new area, which then stays unpainted.
    repaint();
    // A panel built under the overlay (an earlier load ending while a later one runs): the
    // overlay keeps covering the whole editor.
    if (loadingOverlay->isVisible())
        loadingOverlay->setBounds (getLocalBounds());
    refreshAllControls();
    setResizable (false, false);
    startTimer (meterTimer, kMeterIntervalMs);
    playerPanel->setVisible (true);
    if (noInstrumentsPanel != nullptr)
        noInstrumentsPanel->setVisible (false);
}

void CHLVGUI::readFeed()
{
    auto& feed = processor->editorFeed;
    // Also where the framework told of no visibility change (a host window minimised).
    const bool showing = isShowing();
    if (showing != feed.isShowing())
        updateShowing();
    if (!showing)
    {
        // Nothing shows them; shown later, they would light keys whose note-offs went by.
        feed.discardMidi();
        return;
    }
    if (const auto progress = feed.takeLoadProgress())
        setLoadingProgress (*progress);
    // A load's end refreshes through instrumentChanged.
    if (feed.takeRefreshRequest() && !processor->isLoading() && playerPanel != nullptr)
        refreshAllControls();
    feed.drainMidi (
        [this] (const CEditorFeed::MidiRecord& record)
        {
            showIncomingMidi (juce::MidiMessage (record.bytes.data(), record.size,
                                                 static_cast<double> (record.samplePosition)));
        });
}

void CHLVGUI::owe()
{
    if (!isTimerRunning (owedWorkTimer))
        startTimer (owedWorkTimer, kOwedWorkIntervalMs);
}

void CHLVGUI::runOwedWork()
{
    stopTimer (owedWorkTimer);
    if (isPanelLive())
    {
        if (const auto colour = std::exchange (owedOverlayColour, std::nullopt))
            loadingOverlay->setBackgroundColour (*colour);
        // As the last overlay call left it; a show only while a load still runs.
        if (const auto shown = std::exchange (owedOverlayShown, std::nullopt))
        {
            if (!*shown)
                loadingOverlay->hide();
            else if (processor->isLoading())
                loadingOverlay->showOver (*this);
        }
    }
    else if (owedOverlayColour || owedOverlayShown)
    {
        owe();
    }
    if (layoutOwed)
        buildPanel();
    if (refreshOwed && !layoutOwed)
    {
        refreshOwed = false;
        refreshAllControls();
    }
    if (owedSolo >= 0)
        soloGroup (std::exchange (owedSolo, -1));
    if (owedSoloStep != 0)
        soloStep (std::exchange (owedSoloStep, 0));
    if (owedGroupChoice)
    {
        const OwedGroupChoice choice = std::move (*owedGroupChoice);
        owedGroupChoice.reset();
        groupMenuResult (choice.result, choice.source);
    }
    runOwedGroupWrites();
    if (const auto menu = std::exchange (owedGroupMenu, std::nullopt))
        showGroupMenu (menu->atTarget ? menu->target.getComponent() : nullptr);
    askWaitingQuestion();
}

//==================================================================================================
void CHLVGUI::setLoadingColour (juce::Colour colour)
{
    probeOverlay ("setLoadingColour");
    if (!isPanelLive())
    {
        owedOverlayColour = colour;
        owe();
        return;
    }
    owedOverlayColour.reset();
    loadingOverlay->setBackgroundColour (colour);
}

void CHLVGUI::showLoadingOverlay (int delayMs)
{
    probeOverlay ("showLoadingOverlay");
    if (delayMs != 0)
    {
        overlayDueMs = overlayClock() + delayMs;
        stopTimer (overlayTimer);
        startTimer (overlayTimer, delayMs);
    }
    else if (processor->isLoading())
    {
        showOverlayNow();
    }
}

void CHLVGUI::hideLoadingOverlay()
{
    probeOverlay ("hideLoadingOverlay");
    stopTimer (overlayTimer);
    if (!isPanelLive())
    {
        owedOverlayShown = false;
        owe();
        return;
    }
    owedOverlayShown.reset();
    loadingOverlay->hide();
}

void CHLVGUI::showOverlayNow()
{
    probeOverlay ("showOverlayNow");
    if (!isPanelLive())
    {
        owedOverlayShown = true;
        owe();
        return;
    }
    owedOverlayShown.reset();
    loadingOverlay->showOver (*this);
}

void CHLVGUI::probeOverlay (const char* operation)
{
    if (overlayProbe)
        overlayProbe (operation);
}

void CHLVGUI::setLoadingProgress (float progress)
{
    probeOverlay ("setLoadingProgress");
    loadingOverlay->progress = static_cast<double> (progress);
    loadingOverlay->repaint();
}

void CHLVGUI::onMessageThread (std::function<void (CHLVGUI&)> work)
{
    // Only the message thread itself runs it at once: a host thread holding the message
    // manager's lock posts too, so the overlay is only ever touched on one thread.
    if (isMessageThread())
    {
        work (*this);
        return;
    }
    juce::MessageManager::callAsync (
        [editor = self, work = std::move (work)]
        {
            if (editor != nullptr)
                work (*editor);
        });
}

//==================================================================================================
std::vector<MGroup*> CHLVGUI::parseGroupList (const juce::String& text) const
{
    const MInstrument& engine = processor->instrument;
    std::vector<MGroup*> listed;
    if (text.isNotEmpty())
    {
        const std::vector<bool> selected = GroupMask::parse (text, engine.getNumGroups());
        for (size_t i = 0; i < selected.size(); ++i)
            if (selected[i])
                listed.push_back (engine.groups[i].get());
    }
    if (listed.empty() && engine.currentGroup != nullptr)
        listed.push_back (engine.currentGroup);
    return listed;
}

MGroup* CHLVGUI::getFirstListedGroup (const juce::String& text) const
{
    const auto listed = parseGroupList (text);
    return listed.empty() ? nullptr : listed.front();
}

void CHLVGUI::soloGroup (int groupIndex)
{
    MInstrument& engine = processor->instrument;
    const std::unique_lock structure (engine.structureLock, std::try_to_lock);
    const juce::ScopedTryLock block (processor->getCallbackLock());
    if (!structure.owns_lock() || !block.isLocked())
    {
        owedSolo = groupIndex;
        owe();
        return;
    }
    // A solo made now is newer than one still owed, which must not follow it.
    owedSolo = -1;

    MGroup* group = engine.getGroup (groupIndex);
    if (group == nullptr)
        return;
    engine.deactivateAllGroups();
    engine.activateGroup (group);
    // Chunks are copied from the engine without the structure lock (host threads, a load job).
    storeField (engine.currentGroup, group);
}

//==================================================================================================
void CHLVGUI::LinkCalls::setLoadingColour (uint32_t argb)
{
    editor.onMessageThread ([argb] (CHLVGUI& e) { e.setLoadingColour (juce::Colour (argb)); });
}

void CHLVGUI::LinkCalls::showLoadingOverlay (int delayMs)
{
    editor.onMessageThread ([delayMs] (CHLVGUI& e) { e.showLoadingOverlay (delayMs); });
}

void CHLVGUI::LinkCalls::setWaitCursor (bool waiting)
{
    // Not tied to the editor: a hide must run even after the editor went.
    juce::MessageManager::callAsync (
        [waiting]
        {
            if (waiting)
                juce::MouseCursor::showWaitCursor();
            else
                juce::MouseCursor::hideWaitCursor();
        });
}

void CHLVGUI::LinkCalls::hideLoadingOverlay()
{
    editor.onMessageThread ([] (CHLVGUI& e) { e.hideLoadingOverlay(); });
}

void CHLVGUI::LinkCalls::instrumentChanged()
{
    editor.onMessageThread ([] (CHLVGUI& e) { e.instrumentChanged(); });
}

void CHLVGUI::LinkCalls::showAlert (const juce::String& title, const juce::String& message)
{
    juce::MessageManager::callAsync (
        [title, message]
        { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title, message); });
}

void CHLVGUI::LinkCalls::chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                                             std::function<void (const juce::File&)> chosen)
{
    editor.chooseSampleFolder (title, startFolder, std::move (chosen));
}
