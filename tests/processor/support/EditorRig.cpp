#include "EditorRig.h"

EditorRig::EditorRig()
{
    ensureGui();
    rig.useInstrumentFolder();
}

EditorRig::~EditorRig()
{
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
    pumpUntil ([this] { return openedEditor->isShowing(); }, std::chrono::seconds (5));
    return *openedEditor;
}

void EditorRig::closeEditor()
{
    openedEditor.reset();
}

bool EditorRig::waitForLoads (std::chrono::milliseconds timeout)
{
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
