#include "AllocationCounter.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A long, non-repeating sample, so streamed and in-memory reads can be told apart.
InstrumentFileWriter longInstrument (bool streaming)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Long");
    constexpr int kFrames = 60000;
    std::vector<int16_t> values (kFrames);
    for (int i = 0; i < kFrames; ++i)
        values[size_t (i)] = int16_t (12000.0 * std::sin (0.0137 * i + 1.0e-6 * i * i));
    auto& zone = writer.groups[0].zones[0];
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, values);
    zone.record.loopMode = 0;
    zone.record.end = kFrames;
    zone.record.loopEnd = kFrames;
    writer.settings.pendingDiskStreaming = streaming ? 1 : 0;
    writer.settings.pendingStreamBufferFrames = 1024;
    writer.settings.pendingPolyphony = 8;
    return writer;
}

std::vector<float> renderOffline (bool streaming)
{
    ProcessorRig rig;
    rig.addInstrument ("Long.hlx", longInstrument (streaming));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    EXPECT_TRUE (rig.waitForJobs());
    EXPECT_EQ (processor.instrument.settings.diskStreaming, streaming ? 1 : 0);
    processor.setNonRealtime (true);
    processor.prepareToPlay (44100.0, 512);

    std::vector<float> left;
    for (int block = 0; block < 120; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, uint8_t (110)), 17);
        if (block == 3)
            midi.addEvent (juce::MidiMessage::noteOn (1, 55, uint8_t (80)), 200);
        rig.render (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    return left;
}
} // namespace

TEST (AudioPathTest, AnOfflineRenderWaitsForItsRefills)
{
    const std::vector<float> inMemory = renderOffline (false);
    const std::vector<float> streamed = renderOffline (true);
    ASSERT_EQ (inMemory.size(), streamed.size());
    ASSERT_GT (*std::max_element (inMemory.begin(), inMemory.end()), 0.1f);
    for (size_t i = 0; i < inMemory.size(); ++i)
        ASSERT_EQ (streamed[i], inMemory[i]) << "frame " << i;
}

// The loader is held off, so a note's first refills stay outstanding: offline blocks that
// read only the note's head go on without waiting; a block that may need the first buffer
// waits for it, at most the bounded time (a load stuck on a bad disk), then goes on.
TEST (AudioPathTest, AnOfflineBlockWaitsOnlyForTheBuffersItReads)
{
    ProcessorRig rig;
    rig.addInstrument ("Long.hlx", longInstrument (true));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    processor.setNonRealtime (true);
    processor.prepareToPlay (44100.0, 64);
    MStreamService& service = processor.instrument.streamService;

    const std::lock_guard heldBack (processor.instrument.structureLock);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Note 60 reads the sample at its own rate: its 1,024-frame head lasts sixteen blocks.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, uint8_t (110)), 0);
    for (int block = 0; block < 10; ++block)
    {
        rig.render (buffer, midi);
        midi.clear();
    }
    EXPECT_TRUE (service.isRefillOutstanding());
    EXPECT_EQ (service.getBlockWaitCount(), 0u);
    EXPECT_GT (buffer.getMagnitude (0, 0, 64), 0.1f);

    for (int block = 10; block < 16 && service.getBlockWaitCount() == 0; ++block)
        rig.render (buffer, midi);
    EXPECT_EQ (service.getBlockWaitCount(), 1u);
}

TEST (AudioPathTest, BlocksWithNotesAndAutomationAllocateNothing)
{
    ProcessorRig rig;
    InstrumentFileWriter writer = ProcessorRig::constantInstrument ("Tone");
    writer.settings.filterType = 1;
    writer.settings.delayEnable = 1;
    writer.settings.chorusEnable = 1;
    writer.settings.reverbEnable = 1;
    rig.addInstrument ("Tone.hlx", writer);
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());
    processor.prepareToPlay (48000.0, 256);

    auto& parameters = processor.getParameters();
    juce::AudioBuffer<float> buffer (32, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    // One warm-up block: first-use work (tables, effect set-up) is not the audio path's.
    rig.render (buffer, midi);

    AllocationCounter::arm();
    for (int block = 0; block < 100; ++block)
    {
        midi.clear();
        for (int offset = 0; offset < 256; offset += 32)
        {
            const int note = 40 + (block * 8 + offset / 32) % 48;
            midi.addEvent (juce::MidiMessage::noteOn (1, note, uint8_t (100)), offset);
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 5), offset + 1);
        }
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 100);
        // Automation arrives on the audio thread just before the block, as with most hosts.
        parameters[block % 93]->setValue (float (block % 10) / 10.0f);
        parameters[0]->setValue (0.8f);
        rig.render (buffer, midi);
        processor.reset();
    }
    EXPECT_EQ (AllocationCounter::disarm(), 0);
}
