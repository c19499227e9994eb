#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "CHLVGUI.h"
#include "GuiTestSupport.h"
#include "ProcessorRig.h"

// A processor with its editor open in a desktop window, as a host shows it, on the test's
// main thread as the message thread (see GuiTestSupport). Loads report back through that
// thread, so waits pump it. Test code only.
class EditorRig
{
public:
    EditorRig();
    ~EditorRig();

    EditorRig (const EditorRig&) = delete;
    EditorRig& operator= (const EditorRig&) = delete;

    // The processor (its constructor queues the first instrument's load), then the pumped wait
    // for that load.
    CHLV& createProcessor();
    // Opens the editor through the processor, on the desktop and visible; pumps until shown.
    CHLVGUI& openEditor();
    void closeEditor();

    // Pumps until no load or state job is queued or running and no load is marked.
    bool waitForLoads (std::chrono::milliseconds timeout = std::chrono::seconds (10));

    CHLV& processor() { return rig.get(); }
    CHLVGUI& editor() { return *openedEditor; }
    MInstrument& engine() { return rig.get().instrument; }

    // An instrument of groups named `groupNames` (the first active and current, the others
    // not), each with a sample of its own, and this layout.
    static InstrumentFileWriter groupsInstrument (const std::string& name, const std::string& layout,
                                                  const std::vector<std::string>& groupNames);

    // A layout-carrying instrument saved in the rig's instrument folder; its full path.
    std::string addInstrument (const std::string& fileName, const std::string& layout,
                               const std::vector<uint8_t>& background = {}, uint32_t colour = 0xff336699u);

    ProcessorRig rig;
    std::unique_ptr<CHLVGUI> openedEditor;
};
