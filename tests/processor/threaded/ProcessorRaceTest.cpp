/*
 * Runs the processor under concurrent load. An AudioThread renders blocks with notes while other
 * threads automate parameters, save and restore state, switch programs or ask for names, and the
 * test thread loads instruments. Each test joins its own threads and waits for the rig's jobs
 * inside an inner scope, so the AudioThread is destroyed before the final checks read the
 * instrument. The checks require finite audio and settings, parseable saved chunks, names for the
 * three programs and a current path among the instrument files.
 */
#include "ProcessorRig.h"
#include "RenderThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "CStateChunk.h"
#include "FieldAccess.h"

using namespace std::chrono_literals;

namespace
{
// Three groups, each zone with its own embedded data.
InstrumentFileWriter threeGroups (const std::string& name, float volume)
{
    InstrumentFileWriter writer = ProcessorRig::constantInstrument (name);
    writer.settings.volume = volume;
    // Groups 1 and 2 start as copies of group 0, so only the zone paths set below tell the three
    // apart.
    writer.groups.push_back (writer.groups[0]);
    writer.groups.push_back (writer.groups[0]);
    writer.groups[1].zones[0].path = "second.wav";
    writer.groups[2].zones[0].path = "third.wav";
    return writer;
}

// A host's audio thread: notes on and off in turns; counts samples that are not finite.
struct AudioThread
{
    // The 32-channel, 128-sample buffer is captured by value and reused for every block. A note
    // starts on each block divisible by 4. The note off two blocks later names the same key: block
    // 8 plays 48 + 8 = 56, and block 10 releases 48 + 8 = 56.
    explicit AudioThread (ProcessorRig& rig)
        : thread (
              [this, &rig, buffer = juce::AudioBuffer<float> (32, 128)] (int block) mutable
              {
                  juce::MidiBuffer midi;
                  if (block % 4 == 0)
                      midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, uint8_t (100)), 5);
                  if (block % 4 == 2)
                      midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (block - 2) % 24), 9);
                  rig.render (buffer, midi);
                  for (int channel = 0; channel < 32; ++channel)
                      for (int i = 0; i < 128; ++i)
                          if (!std::isfinite (buffer.getSample (channel, i)))
                              ++nonFinite;
              })
    {
    }

    // Atomic because the render thread increments it while the test thread reads it. It is
    // declared before thread, so it is constructed before the thread starts and destroyed after
    // it.
    std::atomic<int> nonFinite{0};
    RenderThread thread;
};

} // namespace

TEST (ProcessorRaceTest, ParametersFromTwoThreadsDuringProcessingAndLoads)
{
    ProcessorRig rig;
    const std::string a = rig.addInstrument ("A.hlx", threeGroups ("A", -3.0f));
    const std::string b = rig.addInstrument ("B.hlx", threeGroups ("B", -9.0f));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    // Waits for the jobs of creation before any other thread starts.
    ASSERT_TRUE (rig.waitForJobs());

    std::atomic<bool> stop{false};
    {
        AudioThread audio (rig);
        const auto automate = [&] (unsigned seed)
        {
            std::mt19937 random (seed);
            auto& parameters = processor.getParameters();
            while (!stop)
            {
                // Indexes stay below 93. One pick in 20 writes NaN. The others write pick / 19,
                // from 1/19 up to 1.0 for pick 19, so 0.0 itself is never written.
                auto* parameter = parameters[int (random() % 93)];
                const unsigned pick = random() % 20;
                parameter->setValue (pick == 0 ? std::numeric_limits<float>::quiet_NaN()
                                               : float (pick) / 19.0f);
            }
        };
        // Fixed, distinct seeds give each thread its own reproducible sequence of writes.
        std::thread editing (automate, 1u);
        std::thread host (automate, 2u);
        for (int load = 0; load < 6; ++load)
        {
            // Loads alternate B, A, B, A, B, A and end on A. The 30 ms pauses let automation and
            // rendering run between and during the loads.
            processor.loadInstrument (-1, juce::String (load % 2 == 0 ? b : a), {}, false);
            std::this_thread::sleep_for (30ms);
        }
        stop = true;
        // Both automation threads are joined before the last wait, so no parameter write lands
        // after the jobs are reported done.
        editing.join();
        host.join();
        ASSERT_TRUE (rig.waitForJobs());
        EXPECT_EQ (audio.nonFinite.load(), 0);
    }

    // Whatever the interleaving, every field a parameter writes holds a finite value of its
    // parameter's range (or the file's own).
    const auto& s = processor.instrument.settings;
    for (const float value : {s.volume, s.pan, s.glideTime, s.filterCutoff, s.lfoRate, s.lfoDepth,
                              s.delayTime, s.delayFeedback, s.reverbMix})
        EXPECT_TRUE (std::isfinite (value));
    // The volume must land in -60 to 6 whichever came last: a parameter write or a file's -3 or
    // -9.
    EXPECT_GE (s.volume, -60.0f);
    EXPECT_LE (s.volume, 6.0f);
    for (const auto& group : processor.instrument.groups)
        for (const float value : {group->settings.volume, group->settings.pan, group->settings.tune,
                                  group->settings.attack, group->settings.release})
            EXPECT_TRUE (std::isfinite (value));
}

TEST (ProcessorRaceTest, StateProgramAndNameCallsFromThreeThreadsDuringLoads)
{
    ProcessorRig rig;
    rig.addInstrument ("A.hlx", threeGroups ("A", -3.0f));
    rig.addInstrument ("B.hlx", threeGroups ("B", -9.0f));
    rig.addInstrument ("C.hlx", threeGroups ("C", -1.0f));
    rig.useInstrumentFolder();
    CHLV& processor = rig.create();
    ASSERT_TRUE (rig.waitForJobs());

    // Saves one chunk per program 0 to 2, each after that switch's jobs finish, so known states
    // can be restored later.
    std::vector<juce::MemoryBlock> chunks;
    for (int program = 0; program < 3; ++program)
    {
        processor.setCurrentProgram (program);
        ASSERT_TRUE (rig.waitForJobs());
        chunks.emplace_back();
        processor.getStateInformation (chunks.back());
    }

    std::atomic<bool> stop{false};
    std::atomic<int> badChunks{0}, emptyNames{0};
    {
        AudioThread audio (rig);
        std::thread saver (
            [&]
            {
                while (!stop)
                {
                    juce::MemoryBlock chunk;
                    processor.getStateInformation (chunk);
                    if (!CStateChunk::parse (chunk.getData(), int (chunk.getSize())))
                        ++badChunks;
                    (void)processor.getCurrentProgram();
                }
            });
        std::thread namer (
            [&]
            {
                // Indexes run from -1 through getNumPrograms inclusive, so out-of-range calls race
                // too; only 0 to 2 must give names.
                while (!stop)
                    for (int index = -1; index <= processor.getNumPrograms(); ++index)
                        if (index >= 0 && index < 3 && processor.getProgramName (index).isEmpty())
                            ++emptyNames;
            });
        std::thread host (
            [&]
            {
                for (int round = 0; round < 12 && !stop; ++round)
                {
                    const auto& chunk = chunks[size_t (round % 3)];
                    // Rounds 1, 4, 7 and 10 switch to programs 1, 0, 3 and 2. The other rounds
                    // restore chunk 0 or chunk 2.
                    if (round % 3 == 1)
                        processor.setCurrentProgram (round % 4);
                    else
                        processor.setStateInformation (chunk.getData(), int (chunk.getSize()));
                    std::this_thread::sleep_for (10ms);
                }
            });
        host.join();
        // Saving and naming go on for 20 ms past the host's last change before they stop.
        std::this_thread::sleep_for (20ms);
        stop = true;
        saver.join();
        namer.join();
        ASSERT_TRUE (rig.waitForJobs());
    }
    EXPECT_EQ (badChunks.load(), 0);
    EXPECT_EQ (emptyNames.load(), 0);
    EXPECT_TRUE (processor.getInstrumentFiles().contains (juce::File (processor.getCurrentInstrumentPath())));
}
