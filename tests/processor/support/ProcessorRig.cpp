/*
 * Gives each test a processor under its own temporary HOME, with instrument and config folders
 * made in advance. Settings and instrument files are written before create() so the new processor
 * reads them. The destructor destroys the processor, then restores HOME. Blocks are rendered under
 * the processor's callback lock, and a gtest environment runs JUCE's shutdown after the last test.
 */
#include "ProcessorRig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace
{
// JUCE's own shutdown at the end of a test process, as the plug-in wrapper does it when the
// module goes: the timer thread that the settings file started stops before static objects
// (its lock among them) are destroyed.
class JuceShutdown : public ::testing::Environment
{
public:
    void TearDown() override
    {
        juce::DeletedAtShutdown::deleteAll();
        juce::MessageManager::deleteInstance();
    }
};
[[maybe_unused]] auto* const juceShutdown = ::testing::AddGlobalTestEnvironment (new JuceShutdown);

std::string xmlEscaped (const std::string& text)
{
    // The ampersand is replaced first so that entities made by later replacements keep their own:
    // a<b becomes a&lt;b, whereas escaping & last would give a&amp;lt;b.
    return juce::String (text)
        .replace ("&", "&amp;")
        .replace ("\"", "&quot;")
        .replace ("<", "&lt;")
        .toStdString();
}
} // namespace

bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that is already true returns true even
    // with a zero timeout.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

ProcessorRig::ProcessorRig()
{
    // hadHome tells an unset HOME from an empty one, so the destructor can unset it rather than
    // set it empty.
    if (const char* current = std::getenv ("HOME"))
    {
        previousHome = current;
        hadHome = true;
    }
    ::setenv ("HOME", home.path().c_str(), 1);
    std::filesystem::create_directories (home.path() / "instruments");
    std::filesystem::create_directories (home.path() / ".config" / "Halvane");
}

ProcessorRig::~ProcessorRig()
{
    destroy();
    if (hadHome)
        ::setenv ("HOME", previousHome.c_str(), 1);
    else
        ::unsetenv ("HOME");
}

InstrumentFileWriter ProcessorRig::constantInstrument (const std::string& name, int16_t level)
{
    InstrumentFileWriter writer;
    writer.name = name;
    writer.embeddedFlag = 1;

    InstrumentFileWriter::Zone zone;
    zone.path = "constant.wav";
    // The sample is 4096 one-channel frames, all at `level`, looped from start to end, so it holds
    // one value throughout. Root key 60 matches renderNote's default note.
    constexpr int kFrames = 4096;
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, std::vector<int16_t> (kFrames, level));
    zone.record.rootKey = 60;
    zone.record.fixedPitch = 1;
    zone.record.loopMode = 2;
    zone.record.start = 0;
    zone.record.end = kFrames;
    zone.record.loopStart = 0;
    zone.record.loopEnd = kFrames;
    zone.record.release = 1.0f;

    MGroupSettings group = InstrumentFileWriter::defaultGroupRecord();
    group.active = 1;
    writer.groups = {{"Main Group", group, {}, {zone}}};
    return writer;
}

std::string ProcessorRig::addInstrument (const std::string& fileName, const InstrumentFileWriter& writer)
{
    return addInstrumentIn (instrumentFolder(), fileName, writer);
}

std::string ProcessorRig::addInstrumentIn (const std::string& folder, const std::string& fileName,
                                           const InstrumentFileWriter& writer)
{
    std::filesystem::create_directories (folder);
    const std::string path = (std::filesystem::path (folder) / fileName).string();
    writer.save (path);
    return path;
}

std::string ProcessorRig::settingsPath() const
{
    return (home.path() / ".config" / "Halvane" / "pluginsettings.xml").string();
}

void ProcessorRig::writeSettings (const std::map<std::string, std::string>& values)
{
    // Truncates any earlier file. Entries come out in the map's key order, and an empty map leaves
    // an empty PROPERTIES element.
    std::ofstream file (settingsPath(), std::ios::binary | std::ios::trunc);
    file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (const auto& [name, value] : values)
        file << "  <VALUE name=\"" << xmlEscaped (name) << "\" val=\"" << xmlEscaped (value) << "\"/>\n";
    file << "</PROPERTIES>\n";
}

void ProcessorRig::useInstrumentFolder()
{
    // The whole file is rewritten, so any values written earlier are lost.
    writeSettings ({{"Tarnix DSP:Tarnix Orbelline.instruments", instrumentFolder()}});
}

std::string ProcessorRig::instrumentFolder() const
{
    return (home.path() / "instruments").string();
}

CHLV& ProcessorRig::create()
{
    // A new processor is built before the assignment destroys the old one, if any.
    processor = std::make_unique<CHLV>();
    return *processor;
}

void ProcessorRig::destroy()
{
    // Resetting an empty pointer does nothing, so calling this again, as the destructor does, has
    // no effect.
    processor.reset();
}

bool ProcessorRig::waitForJobs (std::chrono::milliseconds timeout)
{
    // Only the job queue is checked, with no message pumping; EditorRig::waitForLoads also checks
    // the loading mark.
    return waitUntil ([this] { return !processor->hasPendingJobs(); }, timeout);
}

void ProcessorRig::render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The lock is held across both the suspension check and processBlock, so no suspension taken
    // under the same lock can fall between them.
    const juce::ScopedLock callback (processor->getCallbackLock());
    if (processor->isSuspended())
    {
        buffer.clear();
        midi.clear();
        return;
    }
    processor->processBlock (buffer, midi);
}

juce::AudioBuffer<float> ProcessorRig::renderNote (int frames, int offset, int note, int channels)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    juce::MidiBuffer midi;
    // For example, renderNote (512, 100) gives a stereo 512-frame block with a velocity 100
    // note-on on channel 1 at frame 100.
    midi.addEvent (juce::MidiMessage::noteOn (1, note, uint8_t (100)), offset);
    render (buffer, midi);
    return buffer;
}
