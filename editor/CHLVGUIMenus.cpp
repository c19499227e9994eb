// CHLVGUI: the instrument and group menus and the choosers. All asynchronous (no modal loops):
// a result acts only while the editor exists and what its menu was built from is unchanged.

#include <mutex>

#include "CHLV.h"
#include "CHLVGUI.h"
#include "CPlayerGUI.h"
#include "TextFromOutside.h"

namespace
{
constexpr int kInstrumentNameLabel = 1;

// A stored folder counts only when it names an existing directory as a whole.
bool isUsableFolder (const juce::String& path)
{
    return path.startsWithChar ('/') && juce::File (path).isDirectory();
}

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
} // namespace

//==================================================================================================
juce::PopupMenu CHLVGUI::buildInstrumentMenu (InstrumentMenuSource& source) const
{
    source.files = processor->getInstrumentFiles();
    source.currentPath = processor->getCurrentInstrumentPath();

    juce::StringArray folders;
    for (const auto& file : source.files)
        folders.addIfNotAlreadyThere (folderOf (file.getFullPathName()));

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
    for (const auto& folder : folders)
    {
        juce::PopupMenu submenu;
        for (const auto& file : source.files)
        {
            if (folderOf (file.getFullPathName()) != folder)
                continue;
            // A file listed twice (under two listed folders) keeps its first entry's id.
            int first = 0;
            while (source.files.getReference (first).getFullPathName() != file.getFullPathName())
                ++first;
            submenu.addItem (item (first + 1, file));
        }
        menu.addSubMenu (juce::File (folder).getFileNameWithoutExtension(), submenu);
    }
    return menu;
}

void CHLVGUI::instrumentMenuResult (int result, const InstrumentMenuSource& source)
{
    if (result <= 0 || closing || source.generation != menuGeneration ||
        processor->getInstrumentFiles() != source.files ||
        processor->getCurrentInstrumentPath() != source.currentPath)
        return;
    processor->loadInstrument (result - 1, {}, {}, false);
}

void CHLVGUI::showInstrumentMenu (juce::Component* target)
{
    InstrumentMenuSource source;
    source.generation = menuGeneration;
    juce::PopupMenu menu = buildInstrumentMenu (source);
    menu.showMenuAsync (menuOptions (target),
                        [editor = self, source] (int result)
                        {
                            if (editor != nullptr)
                                editor->instrumentMenuResult (result, source);
                        });
}

juce::PopupMenu CHLVGUI::buildGroupMenu() const
{
    // The caller holds the engine's structure lock.
    const MInstrument& engine = processor->instrument;
    juce::PopupMenu menu;
    for (int i = 0; i < engine.getNumGroups(); ++i)
    {
        const MGroup* group = engine.groups[static_cast<size_t> (i)].get();
        menu.addItem (i + 1, latin1Text (group->name.data(), group->name.size()), true,
                      group == engine.currentGroup);
    }
    return menu;
}

void CHLVGUI::groupMenuResult (int result, uint64_t generation)
{
    if (result <= 0 || closing || generation != menuGeneration)
        return;
    soloGroup (result - 1);
}

void CHLVGUI::showGroupMenu (juce::Component* target)
{
    juce::PopupMenu menu;
    {
        // A load in progress owns the groups: the menu stays shut.
        const std::unique_lock structure (processor->instrument.structureLock, std::try_to_lock);
        if (!structure.owns_lock())
            return;
        menu = buildGroupMenu();
    }
    menu.showMenuAsync (menuOptions (target),
                        [editor = self, generation = menuGeneration] (int result)
                        {
                            if (editor != nullptr)
                                editor->groupMenuResult (result, generation);
                        });
}

//==================================================================================================
void CHLVGUI::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (event.eventComponent == nullptr || codeOf (*event.eventComponent) != kInstrumentNameLabel)
        return;

    auto& properties = processor->settingsFile->getProperties();
    const juce::String stored = properties.getValue (CSettingsFile::kLoadInstrumentKey);
    const juce::File start = isUsableFolder (stored) ? juce::File (stored) : moduleFolder();
    launchChooser ("Open Instrument", start, "*.hlx",
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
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
    launchChooser ("Load Instrument", moduleFolder(), "*.hlx",
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::File& chosen)
                   {
                       if (chosen != juce::File())
                           processor->loadInstrument (-1, chosen.getFullPathName(), {}, false);
                   });
}

void CHLVGUI::locateInstrumentFolder()
{
    launchChooser ("Locate instrument folder", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                   {},
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                   [this] (const juce::File& chosen)
                   {
                       if (chosen != juce::File() && chosen.exists())
                           processor->scanInstrumentFolders (chosen.getFullPathName());
                   });
}

juce::File CHLVGUI::moduleFolder() const
{
    const juce::String instruments = CHLV::defaultInstrumentFolder();
    return instruments.isNotEmpty() ? juce::File (instruments).getParentDirectory()
                                    : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool CHLVGUI::launchChooser (const juce::String& title, const juce::File& start, const juce::String& pattern,
                             int flags, std::function<void (const juce::File&)> onChosen)
{
    // One chooser at a time: a second request while one shows is ignored.
    if (chooserShowing)
        return false;
    chooser = std::make_unique<juce::FileChooser> (title, start, pattern, true);
    chooserShowing = true;
    chooserLauncher (*chooser, flags,
                     [editor = self, onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                     {
                         if (editor == nullptr || editor->closing)
                             return;
                         editor->chooserShowing = false;
                         // Only a local file or folder counts; anything else, like an empty
                         // result, is a cancel.
                         const juce::URL result = finished.getURLResult();
                         onChosen (!result.isEmpty() && result.isLocalFile() ? result.getLocalFile()
                                                                             : juce::File());
                     });
    return true;
}

void CHLVGUI::chooseSampleFolder (const juce::String& title, const juce::File& startFolder,
                                  std::function<void (const juce::File&)> chosen)
{
    const juce::File start = startFolder.isDirectory()
                                 ? startFolder
                                 : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The load job waits for an answer: a cancel answers with no folder, and so does a request
    // that finds another chooser showing.
    if (!launchChooser (
            title, start, {},
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories, chosen))
        chosen (juce::File());
}
