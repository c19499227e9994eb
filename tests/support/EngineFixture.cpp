/*
 * Builds a one-group instrument file with the writer, saves it into a folder, loads it into an
 * MInstrument and then renders blocks that are added to a per-channel output. Zones and groups
 * must be set up before load(). MIDI is queued with sample offsets before the block it belongs to
 * is rendered.
 */
#include "EngineFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "FieldAccess.h"

EngineFixture::EngineFixture() : engine (std::make_unique<MInstrument>())
{
    writer.embeddedFlag = 1;
}

EngineFixture::~EngineFixture() = default;

InstrumentFileWriter::Zone EngineFixture::zone (const std::vector<int16_t>& values, bool looped,
                                                int32_t sampleRate)
{
    InstrumentFileWriter::Zone z;
    // Embedded zones of one path share their data: every zone gets its own.
    static std::atomic<int> zoneCount{0};
    // The shared counter gives each zone a unique path, even across fixtures.
    z.path = "zone" + std::to_string (zoneCount++) + ".wav";
    z.data = InstrumentFileWriter::embeddedBlock16 (1, values, sampleRate);
    z.record.rootKey = 60;
    z.record.fixedPitch = 1;
    z.record.loopMode = looped ? 2 : 0;
    z.record.start = 0;
    // The end and the loop end are the sample count, so playback and the loop cover all samples.
    z.record.end = values.size();
    z.record.loopStart = 0;
    z.record.loopEnd = values.size();
    z.record.release = 1.0f;
    return z;
}

InstrumentFileWriter::Zone EngineFixture::constantZone (int16_t level, int frames, bool looped)
{
    return zone (std::vector<int16_t> (size_t (frames), level), looped);
}

MGroupSettings EngineFixture::group()
{
    // The full key and velocity ranges let any note reach the group's zones.
    MGroupSettings g = InstrumentFileWriter::defaultGroupRecord();
    g.selectionMode = 0;
    g.articulation = 0;
    g.keyLow = 0;
    g.keyHigh = 127;
    g.velocityLow = 0;
    g.velocityHigh = 127;
    g.active = 1;
    return g;
}

void EngineFixture::useZone (const InstrumentFileWriter::Zone& z)
{
    writer.groups = {{"G", group(), {}, {z}}};
}

void EngineFixture::useZones (const std::vector<InstrumentFileWriter::Zone>& zones)
{
    writer.groups = {{"G", group(), {}, zones}};
}

void EngineFixture::setPolyphony (int32_t voices)
{
    writer.settings.polyphony = voices;
    // Both fields are set so the voice count holds.
    writer.settings.pendingPolyphony = voices;
}

bool EngineFixture::load (float sampleRate)
{
    const std::string path = folder.file ("test.hlx");
    writer.save (path);
    // When loading fails, the result is false, and the sample rate and settings are not applied.
    if (!engine->loadFile (path))
        return false;
    engine->setSampleRate (sampleRate);
    engine->applySettings();
    return true;
}

void EngineFixture::renderBlock (int frames, int numChannels)
{
    // The output only grows. A call with fewer channels leaves the extra channels as they are.
    if (output.size() < size_t (numChannels))
        output.resize (size_t (numChannels));
    // Each block is filled with 7.0f first, so any sample the engine does not write stands out in
    // the output.
    std::vector<std::vector<float>> block (size_t (numChannels), std::vector<float> (size_t (frames), 7.0f));
    std::vector<float*> pointers;
    for (auto& c : block)
        pointers.push_back (c.data());
    engine->renderBlock (pointers.data(), numChannels, frames);
    for (size_t c = 0; c < block.size(); ++c)
        output[c].insert (output[c].end(), block[c].begin(), block[c].end());
}

void EngineFixture::render (int frames, int blockSize, int numChannels)
{
    // The last block is shorter. For example, 1000 frames in blocks of 256 give 256, 256, 256 and
    // 232.
    for (int done = 0; done < frames; done += blockSize)
        renderBlock (std::min (blockSize, frames - done), numChannels);
}

void EngineFixture::noteOn (uint8_t note, uint8_t velocity, int32_t offset, uint8_t channel)
{
    engine->queueMidiEvent (0x90, channel, note, velocity, offset);
}

void EngineFixture::noteOff (uint8_t note, int32_t offset, uint8_t channel)
{
    engine->queueMidiEvent (0x80, channel, note, 0, offset);
}

void EngineFixture::controller (uint8_t number, uint8_t value, int32_t offset, uint8_t channel)
{
    engine->queueMidiEvent (0xB0, channel, number, value, offset);
}

void EngineFixture::waitForRefills() const
{
    // This polls every 100 µs until the stream service has no refill outstanding.
    while (engine->streamService.isRefillOutstanding())
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

int EngineFixture::playingVoices() const
{
    return int (std::count_if (engine->voices.begin(), engine->voices.end(),
                               [] (const auto& v) { return v->isPlaying(); }));
}

int EngineFixture::firstSounding (int c) const
{
    const auto& samples = channel (c);
    const auto found = std::find_if (samples.begin(), samples.end(), [] (float x) { return x != 0.0f; });
    // The result is the index of the first non-zero sample, or -1 when the channel is silent.
    return found == samples.end() ? -1 : int (found - samples.begin());
}
