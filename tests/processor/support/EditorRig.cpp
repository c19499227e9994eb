/*
 * Sets up a processor with its editor for GUI tests, on top of a ProcessorRig. The constructor
 * starts JUCE's GUI and writes settings naming the rig's instrument folder; this must happen
 * before createProcessor so the new processor scans that folder. Waits pump the message queue,
 * because loads report back through it.
 */
#include "EditorRig.h"

EditorRig::EditorRig()
{
    ensureGui();
    rig.useInstrumentFolder();
}

EditorRig::~EditorRig()
{
    // The editor goes first, because a JUCE editor must be deleted before the processor it belongs
    // to.
    closeEditor();
    rig.destroy();
    // Posted work of the editor and the processor (alerts, look and feel) runs or goes now.
    pumpMessages (std::chrono::milliseconds (5));
}

CHLV& EditorRig::createProcessor()
{
    CHLV& created = rig.create();
    waitForLoads();
    return created;
}

CHLVGUI& EditorRig::openEditor()
{
    openedEditor.reset (dynamic_cast<CHLVGUI*> (processor().createEditorIfNeeded()));
    openedEditor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    openedEditor->setVisible (true);
    // The wait's result is not checked: after 5 s the editor is returned whether it is showing or
    // not.
    pumpUntil ([this] { return openedEditor->isShowing(); }, std::chrono::seconds (5));
    return *openedEditor;
}

void EditorRig::closeEditor()
{
    openedEditor.reset();
}

bool EditorRig::waitForLoads (std::chrono::milliseconds timeout)
{
    // Idle means no queued or running job and no load marked. Pumping lets work posted to the
    // message thread run meanwhile.
    return pumpUntil ([this] { return !processor().hasPendingJobs() && !processor().isLoading(); }, timeout);
}

std::string EditorRig::addInstrument (const std::string& fileName, const std::string& layout,
                                      const std::vector<uint8_t>& background, uint32_t colour)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (fileName);
    writer.layout = layout;
    writer.image = background;
    writer.settings.colour = colour;
    return rig.addInstrument (fileName, writer);
}

InstrumentFileWriter EditorRig::groupsInstrument (const std::string& name, const std::string& layout,
                                                  const std::vector<std::string>& groupNames)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    writer.layout = layout;
    // The template is copied by value before the clear, which would otherwise destroy it. For
    // {"A","B"} the result is A, active with group0.wav, and B, inactive with group1.wav. An empty
    // list gives no groups.
    const auto first = writer.groups[0];
    writer.groups.clear();
    for (size_t i = 0; i < groupNames.size(); ++i)
    {
        auto group = first;
        group.name = groupNames[i];
        group.record.active = i == 0 ? 1 : 0;
        // Embedded data is written once per sample path: every group names its own.
        group.zones[0].path = std::string ("group").append (std::to_string (i)).append (".wav");
        writer.groups.push_back (group);
    }
    return writer;
}
