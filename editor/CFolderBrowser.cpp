/*
 * Implements the editor's own chooser as a component that is also the model of its list.
 * showFolder reads a folder through CFolderSearch::listFolder, filters and sorts the entries into
 * rows, and refreshes the labels and the list. The navigation methods (goUp, goHome, openRow) and
 * the list's callbacks all go through it. Each change of folder or selection ends in showWhy,
 * which sets the message line and enables or disables OK. The single result goes out through
 * finish, which clears the stored callback, so every later action sees isFinished and does
 * nothing.
 */
#include "CFolderBrowser.h"

#include <algorithm>
#include <utility>

#include "TextFromOutside.h"

namespace
{
const juce::Colour kBackground{0xffd3d3d3}; // the editor's grey
const juce::Colour kUnreadable{0xff8a8a8a};
// Layout sizes in pixels: the panel margin, list rows, the top bar, and the bottom and navigation
// buttons.
constexpr int kMargin = 8;
constexpr int kRowHeight = 22;
constexpr int kBarHeight = 26;
constexpr int kButtonWidth = 80;
constexpr int kNavigationButtonWidth = 60;

// A path for the user's eyes: control characters and the like escaped.
juce::String shownPath (const juce::File& file)
{
    // Every path that reaches the screen goes through escapedText, never as the raw name.
    return escapedText (file.getFullPathName().toStdString());
}

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
} // namespace

CFolderBrowser::CFolderBrowser (const juce::String& title, const juce::File& startFolder,
                                const juce::String& pattern, Mode browserMode,
                                std::function<void (const juce::File&)> onFinished)
    : mode (browserMode), finished (std::move (onFinished))
{
    // Splits the pattern on ";", trims each wildcard and drops empty ones, so "*.wav; *.aif;"
    // gives "*.wav" and "*.aif", and a pattern of only separators lists every file.
    patterns.addTokens (pattern, ";", "");
    patterns.trim();
    patterns.removeEmptyStrings();

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    folderLabel.setFont (juce::Font (14.0f));
    // A scale of 1 means the folder path is never squeezed sideways to fit its label.
    folderLabel.setMinimumHorizontalScale (1.0f);
    messageLabel.setFont (juce::Font (13.0f));
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    for (auto* label : {&titleLabel, &folderLabel, &messageLabel})
        addAndMakeVisible (*label);

    // The callbacks capture this, which is safe here because the buttons are members and cannot
    // outlive the browser.
    upButton.onClick = [this] { goUp(); };
    homeButton.onClick = [this] { goHome(); };
    okButton.onClick = [this] { confirm(); };
    cancelButton.onClick = [this] { cancel(); };
    for (auto* button : {&upButton, &homeButton, &okButton, &cancelButton})
        addAndMakeVisible (*button);

    list.setModel (this);
    list.setRowHeight (kRowHeight);
    list.setMultipleSelectionEnabled (false);
    list.setOutlineThickness (1);
    addAndMakeVisible (list);

    // Tab cycles through the list and the buttons without leaving the browser.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setOpaque (true);

    // Falls back from the start folder to the home folder, then to "/". If even "/" cannot be
    // read, the rows stay empty and the message line names "/".
    if (!showFolder (startFolder) && !showFolder (homeFolder()))
        showFolder (juce::File ("/"));
}

CFolderBrowser::~CFolderBrowser()
{
    // Detaches the list from this model before the members, the list among them, are destroyed.
    list.setModel (nullptr);
}

//==================================================================================================
bool CFolderBrowser::showFolder (const juce::File& target)
{
    // The folder is read before any state changes, so a failure leaves the folder, rows and
    // selection as they were.
    CFolderSearch::Listing listing = CFolderSearch::listFolder (target.getFullPathName());
    if (!listing.readable)
    {
        messageLabel.setText ("The folder " + shownPath (target) + " cannot be read.",
                              juce::dontSendNotification);
        return false;
    }

    folder = target;
    rows.clear();
    hasUnreadableNames = false;
    for (auto& entry : listing.entries)
    {
        if (!isListed (entry))
            continue;
        // Only listed entries count: a hidden or filtered-out name that cannot be read does not
        // grey the message line.
        hasUnreadableNames = hasUnreadableNames || !entry.canBeNamed();
        rows.push_back (std::move (entry));
    }
    // Folders come first, then names in case-insensitive natural order ("take2" before "take10");
    // the stable sort keeps the listing's order for ties.
    std::stable_sort (rows.begin(), rows.end(),
                      [] (const CFolderSearch::Entry& a, const CFolderSearch::Entry& b)
                      {
                          if (a.isFolder != b.isFolder)
                              return a.isFolder;
                          return a.name.compareNatural (b.name, false) < 0;
                      });
    folderComplete = listing.complete;

    folderLabel.setText (shownPath (folder), juce::dontSendNotification);
    // Up is disabled at the root, where the parent is the folder itself.
    upButton.setEnabled (folder.getParentDirectory() != folder);
    list.updateContent();
    // The selection is cleared because row numbers now refer to the new folder's entries.
    list.deselectAllRows();
    list.scrollToEnsureRowIsOnscreen (0);
    // Rows keep their number across folders, and the list redraws only rows whose number or
    // selection changed.
    list.repaint();
    showWhy();
    return true;
}

void CFolderBrowser::goUp()
{
    // The folder is copied before showFolder replaces it, so the row just left can be found
    // afterwards.
    const juce::File from = folder;
    const juce::File parent = folder.getParentDirectory();
    // At the root, or when the parent cannot be read, nothing changes.
    if (parent == folder || !showFolder (parent))
        return;
    // The folder just left stays in sight, selected.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].file == from)
            selectRow (static_cast<int> (i));
}

void CFolderBrowser::goHome()
{
    showFolder (homeFolder());
}

void CFolderBrowser::selectRow (int row)
{
    // An out-of-range row, such as −1, clears the selection, and showWhy then updates the message
    // line and OK.
    if (rowAt (row) == nullptr)
        list.deselectAllRows();
    else
        list.selectRow (row);
    showWhy();
}

void CFolderBrowser::openRow (int row)
{
    if (isFinished())
        return;
    // The row is selected first, so a name that cannot be read still shows its message before the
    // early return.
    selectRow (row);
    const CFolderSearch::Entry* entry = rowAt (row);
    if (entry == nullptr || !entry->canBeNamed())
        return;
    // In folders mode only folders are listed, so the file branch applies to files mode alone.
    if (entry->isFolder)
        showFolder (entry->file);
    else if (mode == Mode::files)
        finish (entry->file);
}

void CFolderBrowser::confirm()
{
    if (isFinished())
        return;
    const CFolderSearch::Entry* entry = rowAt (getSelectedRow());
    // In files mode, OK with a folder selected enters it and with a file selected chooses it; with
    // nothing selected it does nothing, and showWhy has already disabled it.
    if (mode == Mode::files)
    {
        if (entry != nullptr)
            openRow (getSelectedRow());
        return;
    }
    // In folders mode, no selection chooses the folder shown, and a selected name that cannot be
    // read chooses nothing.
    if (entry == nullptr)
        finish (folder);
    else if (entry->canBeNamed())
        finish (entry->file);
}

void CFolderBrowser::cancel()
{
    // A cancel reports a default-constructed juce::File, which has no path.
    if (!isFinished())
        finish (juce::File());
}

int CFolderBrowser::getSelectedRow() const
{
    return list.getSelectedRow();
}

void CFolderBrowser::focusList()
{
    list.grabKeyboardFocus();
}

//==================================================================================================
void CFolderBrowser::paint (juce::Graphics& g)
{
    g.fillAll (kBackground);
}

void CFolderBrowser::resized()
{
    auto area = getLocalBounds().reduced (kMargin);
    // A small panel gives the list the title's room.
    const bool withTitle = area.getHeight() >= 160;
    titleLabel.setVisible (withTitle);
    if (withTitle)
    {
        titleLabel.setBounds (area.removeFromTop (24));
        area.removeFromTop (4);
    }

    // With a 600 px wide panel, the area is 584 px; Up (60), a 4 px gap, Home (60) and an 8 px gap
    // leave 452 px for the folder label.
    auto bar = area.removeFromTop (kBarHeight);
    upButton.setBounds (bar.removeFromLeft (kNavigationButtonWidth));
    bar.removeFromLeft (4);
    homeButton.setBounds (bar.removeFromLeft (kNavigationButtonWidth));
    bar.removeFromLeft (8);
    folderLabel.setBounds (bar);
    area.removeFromTop (6);

    // OK and Cancel sit at the right of a 30 px strip, each 80 × 26 and centred vertically; the
    // message label takes what is left (408 px in a 584 px area).
    auto bottom = area.removeFromBottom (30);
    cancelButton.setBounds (
        bottom.removeFromRight (kButtonWidth).withSizeKeepingCentre (kButtonWidth, kBarHeight));
    bottom.removeFromRight (8);
    okButton.setBounds (
        bottom.removeFromRight (kButtonWidth).withSizeKeepingCentre (kButtonWidth, kBarHeight));
    bottom.removeFromRight (8);
    messageLabel.setBounds (bottom);
    area.removeFromBottom (6);

    list.setBounds (area);
}

bool CFolderBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    if (key == juce::KeyPress::backspaceKey)
    {
        goUp();
        return true;
    }
    // Other keys are not handled here and go on to the parent component.
    return false;
}

//==================================================================================================
int CFolderBrowser::getNumRows()
{
    return static_cast<int> (rows.size());
}

void CFolderBrowser::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const CFolderSearch::Entry* entry = rowAt (row);
    // The list may ask to paint rows past the end of the vector, and those draw nothing.
    if (entry == nullptr)
        return;
    auto& look = getLookAndFeel();
    if (selected)
        g.fillAll (look.findColour (juce::DirectoryContentsDisplayComponent::highlightColourId));

    const bool readable = entry->canBeNamed();
    // The icon column is a little wider than the row: 22 px rows give a 28 px column with the icon
    // fitted into 24 × 18 and only ever shrunk.
    const int iconWidth = height + 6;
    // Icons come only from a look and feel that implements the file browser methods; without one
    // the text is still indented.
    if (auto* icons = dynamic_cast<juce::FileBrowserComponent::LookAndFeelMethods*> (&look))
        if (const juce::Drawable* icon =
                entry->isFolder ? icons->getDefaultFolderImage() : icons->getDefaultDocumentFileImage())
            icon->drawWithin (g,
                              juce::Rectangle<float> (2.0f, 2.0f, float (iconWidth - 4), float (height - 4)),
                              juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                              readable ? 1.0f : 0.4f);

    if (!readable)
        g.setColour (kUnreadable);
    else
        g.setColour (look.findColour (selected
                                          ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId
                                          : juce::DirectoryContentsDisplayComponent::textColourId));
    // Text is 65% of the row height (14.3 px for 22 px rows); names that cannot be read are drawn
    // grey and italic, with their icon at 40% opacity.
    g.setFont (juce::Font (float (height) * 0.65f, readable ? juce::Font::plain : juce::Font::italic));
    g.drawText (entry->name, iconWidth, 0, width - iconWidth - 4, height, juce::Justification::centredLeft,
                true);
}

// Selection on a click is left to the list itself, whose change reaches selectedRowsChanged.
void CFolderBrowser::listBoxItemClicked (int, const juce::MouseEvent&) {}

void CFolderBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    openRow (row);
}

void CFolderBrowser::returnKeyPressed (int lastRowSelected)
{
    // The list passes −1 when no row is selected.
    if (lastRowSelected >= 0)
        openRow (lastRowSelected);
}

// The list reports both Delete and Backspace here, so both go up while the list has the focus.
void CFolderBrowser::deleteKeyPressed (int)
{
    goUp();
}

void CFolderBrowser::selectedRowsChanged (int)
{
    showWhy();
}

//==================================================================================================
const CFolderSearch::Entry* CFolderBrowser::rowAt (int row) const
{
    // Any row outside 0..size−1, including −1 for no selection, gives nullptr; the other methods
    // rely on this as their only bounds check.
    return row >= 0 && size_t (row) < rows.size() ? &rows[size_t (row)] : nullptr;
}

bool CFolderBrowser::isListed (const CFolderSearch::Entry& entry) const
{
    // Hidden entries are never listed and other folders always are. Files are listed only in files
    // mode, and then only when they match a wildcard, if there are any; case is ignored, so
    // "*.WAV" matches "a.wav".
    if (entry.name.startsWithChar ('.'))
        return false;
    if (entry.isFolder)
        return true;
    if (mode != Mode::files)
        return false;
    if (patterns.isEmpty())
        return true;
    return std::any_of (patterns.begin(), patterns.end(),
                        [&] (const juce::String& wildcard)
                        { return entry.name.matchesWildcard (wildcard, true); });
}

void CFolderBrowser::showWhy()
{
    const CFolderSearch::Entry* selected = rowAt (getSelectedRow());
    juce::String why;
    // Shows only one message, the most specific one first: the selected name cannot be read, then
    // some name in view cannot be read, then the listing was cut short.
    if (selected != nullptr && !selected->canBeNamed())
        why = "This name cannot be read (it is not valid UTF-8): rename it to choose it.";
    else if (hasUnreadableNames)
        why = "Names in grey cannot be read (they are not valid UTF-8): rename them to choose them.";
    else if (!folderComplete)
        why = "This folder holds more entries than can be listed; only the first " +
              juce::String (CFolderSearch::kMaxSearchEntries) + " were read.";
    messageLabel.setText (why, juce::dontSendNotification);

    // Files mode needs a readable selection (a folder to enter or a file to choose). Folders mode
    // also allows no selection, which means choosing the folder shown.
    if (mode == Mode::files)
        okButton.setEnabled (selected != nullptr && selected->canBeNamed());
    else
        okButton.setEnabled (selected == nullptr || selected->canBeNamed());
}

void CFolderBrowser::finish (const juce::File& chosen)
{
    // Empties the callback before calling it, so it runs at most once and isFinished is already
    // true inside it; a cancel made from within the callback does nothing.
    if (auto done = std::exchange (finished, nullptr))
        done (chosen);
}
