#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "CHLV.h"
#include "InstrumentFileWriter.h"
#include "TemporaryFolder.h"

// A processor in a home of its own: HOME points at a fresh folder (so the settings file is
// ~/.config/Halvane/pluginsettings.xml inside it), instrument files go to its "instruments"
// folder, and blocks are rendered as the plug-in wrapper renders them (under the callback
// lock, silence while processing is suspended). Test code only.
class ProcessorRig
{
public:
    ProcessorRig();
    ~ProcessorRig();

    ProcessorRig (const ProcessorRig&) = delete;
    ProcessorRig& operator= (const ProcessorRig&) = delete;

    // An instrument of one group and one looped zone of constant `level` (16-bit) whose
    // header names it `name`.
    static InstrumentFileWriter constantInstrument (const std::string& name, int16_t level = 16384);
    // Saves `writer` as `fileName` in the instrument folder (or `folder`); the full path.
    std::string addInstrument (const std::string& fileName, const InstrumentFileWriter& writer);
    std::string addInstrumentIn (const std::string& folder, const std::string& fileName,
                                 const InstrumentFileWriter& writer);

    // Writes the settings file with these values (the framework's XML form).
    void writeSettings (const std::map<std::string, std::string>& values);
    // The settings file names the instrument folder, so a new processor scans it.
    void useInstrumentFolder();
    std::string settingsPath() const;

    CHLV& create();
    void destroy();
    CHLV& get() { return *processor; }

    // Waits until no load or state job is queued or running; false after `timeout`.
    bool waitForJobs (std::chrono::milliseconds timeout = std::chrono::seconds (10));
    // The wrapper's way: silence while suspended, else processBlock under the callback lock.
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    // Renders `frames` frames of the main pair with one note-on at `offset` of the first block.
    juce::AudioBuffer<float> renderNote (int frames, int offset = 0, int note = 60, int channels = 2);

    std::string instrumentFolder() const;

    TemporaryFolder home;
    std::unique_ptr<CHLV> processor;

private:
    std::string previousHome;
    bool hadHome = false;
};

// Polls `condition` every millisecond until it holds or `timeout` passes.
bool waitUntil (const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds (10));
