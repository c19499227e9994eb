#pragma once

#include <functional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "CFolderSearch.h"

// The editor's own file and folder chooser, shown over the editor where the system offers no
// file dialog: one folder at a time, its subfolders and, when files are asked for, its files
// that match the pattern, with Up, Home, OK and Cancel. Every name comes from
// CFolderSearch::listFolder, so no name is decoded anywhere else; a name that is not valid
// UTF-8 shows escaped and grey, can be neither opened nor chosen, and the message line says
// why. Hidden entries (names starting with ".") are not shown.
//
// Mouse: a click selects, a double click opens a folder or chooses a file. Keyboard (the list
// takes the focus when the browser shows): arrows and page keys move, Return opens or
// chooses, Backspace goes up, Escape cancels, Tab moves to the buttons.
//
// Message thread only.
class CFolderBrowser : public juce::Component, private juce::ListBoxModel
{
public:
    enum class Mode
    {
        files,  // lists folders and matching files; a file is chosen
        folders // lists folders; a folder is chosen (the one selected, else the one shown)
    };

    // `finished` runs once, with the chosen file or folder, or with no file for a cancel;
    // afterwards the browser does nothing. The browser must outlive that call (its owner
    // deletes it later, not from inside `finished`). `pattern`: wildcards separated by ";"
    // (empty: every file). A start folder that cannot be read gives the home folder, then "/".
    CFolderBrowser (const juce::String& title, const juce::File& startFolder, const juce::String& pattern,
                    Mode mode, std::function<void (const juce::File&)> finished);
    ~CFolderBrowser() override;

    // What the controls and keys do.
    // Shows `folder`; false (the view stays as it was, the message line says so) when it
    // cannot be read.
    bool showFolder (const juce::File& folder);
    void goUp();
    void goHome();
    void selectRow (int row);
    // A folder is entered, a file (in files mode) chosen; a name that cannot be read only
    // selects its row.
    void openRow (int row);
    // OK: in files mode the selected file is chosen (a selected folder is entered); in folders
    // mode the selected folder, or the folder shown when none is selected.
    void confirm();
    void cancel();

    juce::String getTitle() const { return titleLabel.getText(); }
    const juce::File& getFolder() const noexcept { return folder; }
    Mode getMode() const noexcept { return mode; }
    // The rows, in the order shown: folders, then files, each in natural order of their names.
    const std::vector<CFolderSearch::Entry>& getRows() const noexcept { return rows; }
    int getSelectedRow() const;
    // The line that tells the user why something cannot be done (empty when nothing needs it).
    juce::String getMessage() const { return messageLabel.getText(); }
    bool isFinished() const noexcept { return finished == nullptr; }
    // Gives the keyboard focus to the list (when the browser is on screen).
    void focusList();

    juce::ListBox& getList() noexcept { return list; }
    juce::Button& getOkButton() noexcept { return okButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    const CFolderSearch::Entry* rowAt (int row) const;
    bool isListed (const CFolderSearch::Entry& entry) const;
    void showWhy();
    void finish (const juce::File& chosen);

    const Mode mode;
    juce::StringArray patterns;
    std::function<void (const juce::File&)> finished;

    juce::File folder;
    std::vector<CFolderSearch::Entry> rows;
    bool folderComplete = true;
    bool hasUnreadableNames = false;

    juce::Label titleLabel, folderLabel, messageLabel;
    juce::TextButton upButton{"Up"}, homeButton{"Home"}, okButton{"OK"}, cancelButton{"Cancel"};
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CFolderBrowser)
};
