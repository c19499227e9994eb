#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "CEditorCalls.h"
#include "RFaderDelegate.h"
#include "WebAddress.h"

class CFolderBrowser;
class CHLV;
class CLoadingComponent;
class CPlayerGUI;
class MGroup;

// The plug-in's editor: the player panel, the no-instruments panel and the loading overlay,
// back to front. It listens to every control of the panel, shows incoming MIDI on the panel's
// keyboards and note buttons, drives the meters and carries out what the processor asks of an
// open editor (CEditorCalls, through CHLV::editorLink).
//
// Threads. Everything runs on the message thread but the CEditorCalls entries, which say
// theirs. The host may build and delete the editor on its own UI thread while it holds the
// message manager's lock, so nothing in construction or destruction waits for the message
// thread. The pool and host threads reach the editor only through the processor's link, to
// which it attaches once its children exist (before it reads the load flag) and from which it
// detaches first in its destructor, and they only post, through weak references made before
// attaching (the framework makes them lazily, unsynchronised). The audio thread never reaches
// the editor: the MIDI to show and the refresh requests wait in the processor's CEditorFeed,
// with the load's progress, and timer 4 reads them.
//
// The panel changes only while it is live (isPanelLive): in the constructor, before the host
// holds the editor, or once the editor is on screen. Between the two, JUCE's Linux wrapper
// runs the plug-in's messages on a thread of its own until the host attaches the view, and a
// size set then would reach the host's window from that thread while the host builds it; so a
// layout, an overlay change or a refresh that comes then is owed until the editor shows.
//
// Work that needs a lock another thread holds (the engine's structure lock while a load or a
// refill runs, the processor's callback lock while a block renders) is never waited for: it is
// owed, and timer 3 carries it out at its next tick.
class CHLVGUI : public juce::AudioProcessorEditor,
                public juce::MidiKeyboardState::Listener,
                public juce::Slider::Listener,
                public juce::Button::Listener,
                public juce::ComboBox::Listener,
                public RFaderDelegate,
                public juce::MessageListener,
                public juce::MultiTimer
{
public:
    explicit CHLVGUI (CHLV& owner);
    ~CHLVGUI() override;

    enum TimerId
    {
        meterTimer = 1,    // every 50 ms while a layout is up: the meters
        overlayTimer = 2,  // once, the overlay's delay: show it if the load still runs
        owedWorkTimer = 3, // every 50 ms while something is owed
        feedTimer = 4      // every 20 ms: the processor's feed (MIDI to show, refresh, progress)
    };
    static constexpr int kMeterIntervalMs = 50;
    static constexpr int kOwedWorkIntervalMs = 50;
    static constexpr int kFeedIntervalMs = 20;

    //==============================================================================================
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

    // The panel's keyboard state; these come on the thread that changed it, and do something
    // only on the message thread: notes played on screen go to the engine.
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber,
                       float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber,
                        float velocity) override;

    // Control bindings.
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void faderValueChanged (RFader* fader, bool byClick) override;

    // Writes one setting or sends one controller for a knob's or fader's code and value.
    void applyControlValue (const std::vector<MGroup*>& groups, const juce::var& code, double x);

    // Sets every control from the engine without notifying (so nothing flows back). Needs the
    // engine's structure lock for the group lists; when it is busy the refresh is owed.
    void refreshAllControls();
    void refreshKnobsAndFaders();
    void refreshCombos();
    void refreshButtons();
    void refreshInstrumentLabels();
    void refreshGroupLabels();
    // A control's position for its code, from the settings or the given group (none: 0).
    double getControlProportion (MGroup* group, int code) const;
    // A knob's double-click position for its code, or -1 for none.
    static double getControlDefault (int code);

    // A note button's own note shown on the panel's note buttons (CNoteButtonMessage).
    void handleMessage (const juce::Message& message) override;
    void timerCallback (int timerId) override;
    void updateMeters();
    // Timer 4: what the processor's feed holds. While the panel is live, the load's latest
    // progress, a refresh requested meanwhile (dropped while a load runs), and the host's MIDI
    // on the keyboards, note buttons and controller knobs; before that, the MIDI is dropped.
    void readFeed();
    // One incoming MIDI message shown on the panel: keyboard state, note buttons, knobs.
    void showIncomingMidi (const juce::MidiMessage& message);

    // Whether the panel may change now: in the constructor (the editor has no parent yet, so
    // nothing reaches the host) or while the editor is on screen.
    bool isPanelLive() const;

    // After a successful load: the panel is rebuilt from the new instrument.
    void instrumentChanged();

    // The overlay, driven by the processor's loading code. Message thread: calls from other
    // threads come through the link, which posts them.
    void setLoadingColour (juce::Colour colour);
    // A non-zero delay shows the overlay once `delayMs` have passed on overlayClock, if a load
    // still runs then; zero shows it at once during a load.
    void showLoadingOverlay (int delayMs);
    void hideLoadingOverlay();
    // The progress bar's value; timer 4 passes on the latest report of the load.
    void setLoadingProgress (float progress);

    // The overlay's delay is measured on this clock (milliseconds); tests replace it, so that
    // a timer tick decides "not yet" or "due" as the clock says.
    std::function<double()> overlayClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    // Tests: told the name of every overlay operation as it runs, to check its thread.
    std::function<void (const char* operation)> overlayProbe;

    // The note buttons' own notes: `message` goes to handleMessage.
    void postNoteButtonMessage (const juce::MidiMessage& message);
    juce::MidiKeyboardState& getKeyboardState();

    // Group lists: bit i of a control's decimal text selects group i; none selects the current
    // group. The MGroup pointers are valid only while the caller holds the engine's structure
    // lock (groups go with a load).
    std::vector<MGroup*> parseGroupList (const juce::String& text) const;
    MGroup* getFirstListedGroup (const juce::String& text) const;
    // Makes one group the only active and the current one. Needs the structure lock and the
    // processor's callback lock (the audio thread selects groups while it renders): when
    // either is busy, the solo is owed to timer 3.
    void soloGroup (int groupIndex);

    // Menus and choosers. A menu opens at `target` (the label or button clicked), else at
    // the mouse. A group menu asked for while a load or a refill holds the groups is owed to
    // timer 3 and opens as soon as they are free.
    void showInstrumentMenu (juce::Component* target = nullptr);
    void showGroupMenu (juce::Component* target = nullptr);
    void locateInstrumentFolder();
    void chooseInstrumentFile();
    // Asks the user for a missing sample's folder; `chosen` gets it, or no folder on cancel or
    // as the editor closes first. A question that finds another chooser showing, or the editor
    // not yet on screen, waits its turn (whoever asked keeps waiting).
    void chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                             std::function<void (const juce::File&)> chosen);
    // Questions waiting for their turn at the chooser.
    int getNumWaitingQuestions() const noexcept { return static_cast<int> (waitingQuestions.size()); }

    // What an instrument menu was built from. Its ids are indexes of the list: a result acts
    // while the processor's list is the same, whatever loaded meanwhile; after the list
    // changed, the menu opens again on the list as it is now.
    struct InstrumentMenuSource
    {
        juce::Array<juce::File> files;
        juce::String currentPath;
    };
    juce::PopupMenu buildInstrumentMenu (InstrumentMenuSource& source) const;
    void instrumentMenuResult (int result, const InstrumentMenuSource& source,
                               juce::Component* target = nullptr);
    // What a group menu was built from: its result solos a group only while the engine holds
    // the same groups. A result that meets a busy lock is owed to timer 3 and checked then.
    struct GroupMenuSource
    {
        juce::StringArray names;
        uint64_t generation = 0;
    };
    // The caller holds the engine's structure lock.
    juce::PopupMenu buildGroupMenu (GroupMenuSource& source) const;
    void groupMenuResult (int result, const GroupMenuSource& source);
    // Rises with every new instrument and panel build: group menus opened before it act on
    // nothing.
    uint64_t getMenuGeneration() const noexcept { return menuGeneration; }

    // What the editor asks a chooser for.
    struct ChooserRequest
    {
        juce::String title;
        juce::File startFolder;
        juce::String pattern;
        int flags = 0;
    };
    // Shows `chooser`, made for `request`, and gives `done` its result: a URL, empty for a
    // cancel. `done` may run later or never; it does nothing once the editor is gone. A local
    // result that names nothing (a name the system's dialog could not hand over) is refused
    // with an alert and counts as a cancel. Tests replace the launcher; the default one shows
    // the system's dialog through `chooser` where CChooserDecision allows it, else our
    // CFolderBrowser over the editor.
    using ChooserLauncher = std::function<void (juce::FileChooser& chooser, const ChooserRequest& request,
                                                std::function<void (const juce::URL&)> done)>;
    ChooserLauncher chooserLauncher = [this] (juce::FileChooser& chooser, const ChooserRequest& request,
                                              std::function<void (const juce::URL&)> done)
    { launchDefaultChooser (chooser, request, std::move (done)); };
    bool isChooserShowing() const noexcept { return chooserShowing; }
    // The browser the default launcher shows now, or null.
    CFolderBrowser* getFolderBrowser() const noexcept { return folderBrowser.get(); }

    // Opens a layout's web address (WebAddress::open); tests replace it.
    std::function<bool (const juce::String&)> webLauncher = [] (const juce::String& address)
    { return WebAddress::open (address); };

    CHLV* const processor;
    std::unique_ptr<CPlayerGUI> playerPanel;
    std::unique_ptr<CLoadingComponent> loadingOverlay;
    std::unique_ptr<juce::Component> noInstrumentsPanel;

private:
    // What the processor asks of an open editor, attached to its link.
    class LinkCalls : public CEditorCalls
    {
    public:
        explicit LinkCalls (CHLVGUI& owner) : editor (owner) {}

        void setLoadingColour (uint32_t argb) override;
        void showLoadingOverlay (int delayMs) override;
        void setWaitCursor (bool waiting) override;
        void hideLoadingOverlay() override;
        void instrumentChanged() override;
        void showAlert (const juce::String& title, const juce::String& message) override;
        void chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                                 std::function<void (const juce::File&)> chosen) override;

    private:
        CHLVGUI& editor;
    };

    // Runs `work` on the message thread: at once when called there, else posted (also from a
    // thread holding the message manager's lock), and dropped if the editor is gone by then.
    void onMessageThread (std::function<void (CHLVGUI&)> work);
    void buildPanel();
    void showOverlayNow();
    void probeOverlay (const char* operation);
    void owe();
    void runOwedWork();
    // The note buttons and knobs that follow incoming MIDI.
    void reflectMidiOnPanel (const juce::MidiMessage& message);
    // Whether the editor is on screen now; tells the feed whether to take MIDI to show.
    void updateShowing();
    // The next waiting question, if no chooser shows and the panel is live.
    void askWaitingQuestion();

    // Bindings.
    static std::optional<int> codeOf (const juce::Component& control);
    static juce::String groupListOf (const juce::Component& control);
    // A note button's note, 1 .. 127, or 0 for none.
    static int noteOf (const juce::Component& button);
    void controlMoved (juce::Component& control, double x);
    void applyComboIndex (const std::vector<MGroup*>& groups, int code, int index);
    void applyGroupButton (juce::Button& button, int code, bool on);
    void sendNoteButtonNote (int note, bool on);
    // Every momentary note button that sent its note-on sends its note-off: before the panel
    // is rebuilt and before the editor goes.
    void releaseHeldNoteButtons();
    void oweGroupWrite (juce::Component& control, double value);
    bool hasOwedWrite (const juce::Component& control) const;
    void forgetOwedWrite (const juce::Component& control);
    void runOwedGroupWrites();
    void soloStep (int step);
    void openWebAddress (const juce::String& address);

    // The folder holding the plug-in's bundle; outside a bundle the module file's own folder
    // (the home folder when neither can be named).
    static juce::File moduleFolder();
    // `onChosen` gets the chosen local file or folder, or no file for a cancel, a result that
    // is not a local file, or the editor closing first. False (nothing shown, `onChosen`
    // not called) while another chooser shows.
    bool launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> onChosen);
    void launchDefaultChooser (juce::FileChooser& fileChooser, const ChooserRequest& request,
                               std::function<void (const juce::URL&)> done);
    // The file a chooser's result names, or no file: for a cancel, a result that is not a
    // local file, or (after an alert titled `title` that says whether it does not exist or
    // may be a name that cannot be read) one that names nothing.
    static juce::File checkedAnswer (const juce::URL& result, const juce::String& title);
    // Takes the browser off the editor; deleted once the call that finished it has returned.
    void retireFolderBrowser();
    juce::StringArray groupNames() const;

    LinkCalls linkCalls{*this};
    std::unique_ptr<juce::Label> noInstrumentsLabel;
    std::unique_ptr<juce::TextButton> chooseFolderButton;

    // Made before the editor attaches to the link: other threads copy them, never create them.
    juce::Component::SafePointer<CHLVGUI> self;
    juce::WeakReference<juce::MessageListener> selfAsListener;

    // Set at the end of the constructor: from then on the panel is live only on screen.
    bool constructed = false;

    // Owed to timer 3 (message thread only).
    struct OwedGroupWrite
    {
        juce::Component::SafePointer<juce::Component> control;
        double value; // a position, a list index or a toggle state
    };
    bool layoutOwed = false;
    bool refreshOwed = false;
    int owedSolo = -1;
    int owedSoloStep = 0;
    std::vector<OwedGroupWrite> owedGroupWrites;
    struct OwedGroupChoice
    {
        int result;
        GroupMenuSource source;
    };
    std::optional<OwedGroupChoice> owedGroupChoice;
    struct OwedGroupMenu
    {
        juce::Component::SafePointer<juce::Component> target;
        bool atTarget; // else at the mouse
    };
    std::optional<OwedGroupMenu> owedGroupMenu;
    // Owed until the panel is live: the overlay's colour and whether it shows.
    std::optional<juce::Colour> owedOverlayColour;
    std::optional<bool> owedOverlayShown;

    double overlayDueMs = 0.0;

    // The one chooser, and who gets its answer.
    std::unique_ptr<juce::FileChooser> chooser;
    std::function<void (const juce::File&)> chooserAnswer;
    bool chooserShowing = false;
    struct WaitingQuestion
    {
        juce::String title;
        juce::File startFolder;
        std::function<void (const juce::File&)> chosen;
    };
    std::deque<WaitingQuestion> waitingQuestions;
    // Whether `chooser` was made to show the system's dialog (decided once per chooser).
    bool chooserIsSystemDialog = false;
    std::unique_ptr<CFolderBrowser> folderBrowser;
    uint64_t menuGeneration = 0;
    // Set first in the destructor: callbacks that come during it act on nothing.
    bool closing = false;

    // Feeds the keyboard state with notes already on their way to the engine (the host's, or
    // a note button's): the state's listener calls must not queue them again.
    template <typename Feed>
    void feedKeyboardState (Feed&& feed)
    {
        const juce::ScopedValueSetter<bool> marked (feedingKeyboardState, true);
        feed (getKeyboardState());
    }
    bool feedingKeyboardState = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CHLVGUI)
};
