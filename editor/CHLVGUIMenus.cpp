// CHLVGUI: the instrument and group menus and the choosers. All asynchronous (no modal loops):
// a result acts only while the editor exists and what its menu was built from is unchanged.

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "CChooserDecision.h"
#include "CFolderBrowser.h"
#include "CFolderSearch.h"
#include "CHLV.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "EnginePlatform.h"
#include "TextFromOutside.h"

namespace
{
constexpr int kInstrumentNameLabel = 1;

juce::String folderOf (const juce::String& path)
{
    const int slash = path.lastIndexOfChar ('/');
    if (slash < 0)
        return path;
    return slash == 0 ? juce::String ("/") : path.substring (0, slash);
}

juce::PopupMenu::Options menuOptions (juce::Component* target)
{
    const auto options = juce::PopupMenu::Options();
    return target != nullptr ? options.withTargetComponent (target) : options.withMousePosition();
}

// Whether an answer that names nothing may be a name the system's dialog could not hand back.
// The dialog returns names as text: bytes that are not UTF-8 come back as other characters
// (U+FFFD among them), naming nothing. The first part of the answer that is missing would be
// such a name in the deepest folder above it that exists: only when that folder was read
// through and every name in it can be read is the path plainly missing.
bool mayBeUnreadableName (const juce::String& path)
{
    const std::string bytes = path.toStdString();
    if (!isStrictUtf8 (bytes.data(), bytes.size()) || path.containsChar (juce::juce_wchar (0xfffd)) ||
        !path.startsWithChar ('/'))
        return true;

    juce::String folder = path;
    do
        folder = folderOf (folder);
    while (folder != "/" && !CFolderSearch::isFolder (folder));

    const CFolderSearch::Listing listing = CFolderSearch::listFolder (folder);
    return !listing.readable || !listing.complete ||
           std::any_of (listing.entries.begin(), listing.entries.end(),
                        [] (const CFolderSearch::Entry& entry) { return !entry.canBeNamed(); });
}
} // namespace

//==================================================================================================
juce::PopupMenu CHLVGUI::buildInstrumentMenu (InstrumentMenuSource& source) const
{
    source.files = processor->getInstrumentFiles();
    source.currentPath = processor->getCurrentInstrumentPath();

    // Folders in the order they first occur, each with its entries in list order; a file
    // listed twice (under two listed folders) keeps its first entry's id. Linear in the list.
    juce::HashMap<juce::String, int> firstEntry, folderIndex;
    juce::StringArray folders;
    std::vector<std::vector<int>> entriesOf;
    for (int i = 0; i < source.files.size(); ++i)
    {
        const juce::String path = source.files.getReference (i).getFullPathName();
        if (!firstEntry.contains (path))
            firstEntry.set (path, i);
        const juce::String folder = folderOf (path);
        if (!folderIndex.contains (folder))
        {
            folderIndex.set (folder, folders.size());
            folders.add (folder);
            entriesOf.emplace_back();
        }
        entriesOf[static_cast<size_t> (folderIndex[folder])].push_back (i);
    }

    const auto item = [&] (int id, const juce::File& file)
    {
        juce::PopupMenu::Item entry (processor->getInstrumentName (file));
        entry.itemID = id;
        entry.isTicked = file.getFullPathName() == source.currentPath;
        return entry;
    };

    juce::PopupMenu menu;
    if (folders.size() == 1)
    {
        for (int i = 0; i < source.files.size(); ++i)
            menu.addItem (item (i + 1, source.files.getReference (i)));
        return menu;
    }
    for (int f = 0; f < folders.size(); ++f)
    {
        juce::PopupMenu submenu;
        for (const int i : entriesOf[static_cast<size_t> (f)])
        {
            const juce::File& file = source.files.getReference (i);
            submenu.addItem (item (firstEntry[file.getFullPathName()] + 1, file));
        }
        menu.addSubMenu (juce::File (folders[f]).getFileNameWithoutExtension(), submenu);
    }
    return menu;
}

void CHLVGUI::instrumentMenuResult (int result, const InstrumentMenuSource& source, juce::Component* target)
{
    if (result <= 0 || closing)
        return;
    // A load that ended meanwhile (a program change) leaves the ids naming the same files.
    if (processor->getInstrumentFiles() == source.files)
    {
        processor->loadInstrument (result - 1, {}, {}, false);
        return;
    }
    // A scan changed the list: the ids name other files now. The user chooses again from it.
    showInstrumentMenu (target);
}

void CHLVGUI::showInstrumentMenu (juce::Component* target)
{
    InstrumentMenuSource source;
    juce::PopupMenu menu = buildInstrumentMenu (source);
    menu.showMenuAsync (
        menuOptions (target),
        [editor = self, source, at = juce::Component::SafePointer<juce::Component> (target)] (int result)
        {
            if (editor != nullptr)
                editor->instrumentMenuResult (result, source, at.getComponent());
        });
}

juce::StringArray CHLVGUI::groupNames() const
{
    // The caller holds the engine's structure lock.
    const MInstrument& engine = processor->instrument;
    juce::StringArray names;
    for (const auto& group : engine.groups)
        names.add (latin1Text (group->name.data(), group->name.size()));
    return names;
}

juce::PopupMenu CHLVGUI::buildGroupMenu (GroupMenuSource& source) const
{
    // The caller holds the engine's structure lock.
    const MInstrument& engine = processor->instrument;
    source.names = groupNames();
    juce::PopupMenu menu;
    for (int i = 0; i < source.names.size(); ++i)
        menu.addItem (i + 1, source.names[i], true,
                      engine.groups[static_cast<size_t> (i)].get() == engine.currentGroup);
    return menu;
}

void CHLVGUI::groupMenuResult (int result, const GroupMenuSource& source)
{
    if (result <= 0 || closing || source.generation != menuGeneration)
        return;

    // Both locks that soloGroup needs, so the groups checked are the groups soloed.
    const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
    const juce::ScopedTryLock block (processor->getCallbackLock());
    if (!structure.owns_lock() || !block.isLocked())
    {
        owedGroupChoice = OwedGroupChoice{result, source};
        owe();
        return;
    }
    if (groupNames() == source.names)
        soloGroup (result - 1);
}

void CHLVGUI::showGroupMenu (juce::Component* target)
{
    GroupMenuSource source;
    source.generation = menuGeneration;
    juce::PopupMenu menu;
    {
        // A load or a refill holds the groups: the menu opens as soon as they are free.
        const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
        if (!structure.owns_lock())
        {
            owedGroupMenu = OwedGroupMenu{target, target != nullptr};
            owe();
            return;
        }
        menu = buildGroupMenu (source);
    }
    owedGroupMenu.reset();
    menu.showMenuAsync (menuOptions (target),
                        [editor = self, source] (int result)
                        {
                            if (editor != nullptr)
                                editor->groupMenuResult (result, source);
                        });
}

//==================================================================================================
void CHLVGUI::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.eventComponent == nullptr || codeOf (*event.eventComponent) != kInstrumentNameLabel)
        return;

    // A stored folder counts only when it is absolute and names an existing directory.
    const juce::String stored =
        processor->settingsFile->getProperties().getValue (CSettingsFile::kLoadInstrumentKey);
    const juce::File start = CFolderSearch::isFolder (stored) ? juce::File (stored) : moduleFolder();
    launchChooser ({"Open Instrument", start, "*.hlx",
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
                   [this] (const juce::File& chosen)
                   {
                       if (chosen == juce::File())
                           return;
                       processor->loadInstrument (-1, chosen.getFullPathName(), {}, false);
                       processor->settingsFile->getProperties().setValue (
                           CSettingsFile::kLoadInstrumentKey, chosen.getParentDirectory().getFullPathName());
                   });
}

void CHLVGUI::chooseInstrumentFile()
{
    launchChooser ({"Load Instrument", moduleFolder(), "*.hlx",
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles},
                   [this] (const juce::File& chosen)
                   {
                       if (chosen != juce::File())
                           processor->loadInstrument (-1, chosen.getFullPathName(), {}, false);
                   });
}

void CHLVGUI::locateInstrumentFolder()
{
    launchChooser ({"Locate instrument folder",
                    juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                    {},
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories},
                   [this] (const juce::File& chosen)
                   {
                       if (chosen != juce::File() && chosen.exists())
                           processor->scanInstrumentFolders (chosen.getFullPathName());
                   });
}

juce::File CHLVGUI::moduleFolder()
{
    const juce::String instruments = CHLV::defaultInstrumentFolder();
    if (instruments.isNotEmpty())
        return juce::File (instruments).getParentDirectory();

    // Outside a bundle: the folder of the module file itself.
    const std::string module = getModulePath();
    if (!module.empty() && module.front() == '/' && isStrictUtf8 (module.data(), module.size()))
    {
        const juce::File folder = juce::File (textFromOutside (module)).getParentDirectory();
        if (folder.isDirectory())
            return folder;
    }
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool CHLVGUI::launchChooser (const ChooserRequest& request, std::function<void (const juce::File&)> onChosen)
{
    // One chooser at a time: a second request while one shows is ignored.
    if (chooserShowing)
        return false;
    // The framework's chooser is made native only where it will show the system's dialog:
    // made so elsewhere, it would be its own browser.
    chooserIsSystemDialog = CChooserDecision::useSystemDialog();
    chooser = std::make_unique<juce::FileChooser> (request.title, request.startFolder, request.pattern,
                                                   chooserIsSystemDialog);
    chooserAnswer = std::move (onChosen);
    chooserShowing = true;
    chooserLauncher (*chooser, request,
                     [editor = self, title = request.title] (const juce::URL& result)
                     {
                         // The destructor answers for a chooser it closes.
                         if (editor == nullptr || editor->closing || !editor->chooserShowing)
                             return;
                         editor->chooserShowing = false;
                         editor->retireFolderBrowser();
                         const auto answer = std::exchange (editor->chooserAnswer, nullptr);
                         answer (checkedAnswer (result, title));
                         if (editor != nullptr)
                             editor->askWaitingQuestion();
                     });
    return true;
}

void CHLVGUI::launchDefaultChooser (juce::FileChooser& fileChooser, const ChooserRequest& request,
                                    std::function<void (const juce::URL&)> done)
{
    if (chooserIsSystemDialog)
    {
        fileChooser.launchAsync (request.flags, [done = std::move (done)] (const juce::FileChooser& finished)
                                 { done (finished.getURLResult()); });
        return;
    }

    retireFolderBrowser();
    const auto mode = (request.flags & juce::FileBrowserComponent::canSelectFiles) != 0
                          ? CFolderBrowser::Mode::files
                          : CFolderBrowser::Mode::folders;
    folderBrowser = std::make_unique<CFolderBrowser> (
        request.title, request.startFolder, request.pattern, mode,
        [done = std::move (done)] (const juce::File& chosen)
        { done (chosen == juce::File() ? juce::URL() : juce::URL (chosen)); });
    // Above the loading overlay: a load may be what asks (a missing sample's folder).
    folderBrowser->setAlwaysOnTop (true);
    folderBrowser->setBounds (getLocalBounds());
    addAndMakeVisible (*folderBrowser);
    folderBrowser->focusList();
}

juce::File CHLVGUI::checkedAnswer (const juce::URL& result, const juce::String& title)
{
    // Only a local file or folder counts; anything else, like an empty result, is a cancel.
    if (result.isEmpty() || !result.isLocalFile())
        return {};
    const juce::File file = result.getLocalFile();
    const std::string path = file.getFullPathName().toStdString();
    if (isStrictUtf8 (path.data(), path.size()) && CFolderSearch::exists (file.getFullPathName()))
        return file;

    const juce::String why = mayBeUnreadableName (file.getFullPathName())
                                 ? "Its name, or the name of a folder above it, cannot be read. Rename it, "
                                   "then choose it again."
                                 : "It does not exist.";
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, title,
                                            "Cannot open\n" + escapedText (path) + "\n\n" + why);
    return {};
}

void CHLVGUI::retireFolderBrowser()
{
    if (folderBrowser == nullptr)
        return;
    removeChildComponent (folderBrowser.get());
    // It may be inside one of its own handlers (OK, a double click): deleted once that returned.
    juce::MessageManager::callAsync (
        [retired = std::shared_ptr<CFolderBrowser> (folderBrowser.release())] {});
}

void CHLVGUI::resized()
{
    if (folderBrowser != nullptr)
        folderBrowser->setBounds (getLocalBounds());
}

void CHLVGUI::chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                                  std::function<void (const juce::File&)> chosen)
{
    // The load job waits for an answer: a cancel answers with no folder, and so does an editor
    // that closes first. Meanwhile the question waits its turn.
    waitingQuestions.push_back ({title, startFolder, std::move (chosen)});
    askWaitingQuestion();
}

void CHLVGUI::askWaitingQuestion()
{
    if (closing || chooserShowing || waitingQuestions.empty())
        return;
    if (!isPanelLive())
    {
        owe();
        return;
    }
    WaitingQuestion question = std::move (waitingQuestions.front());
    waitingQuestions.pop_front();
    const juce::File start = question.startFolder.isDirectory()
                                 ? question.startFolder
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    launchChooser ({question.title,
                    start,
                    {},
                    juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories},
                   std::move (question.chosen));
}
