// The state a host saves with its project: restored in a new instance it sounds the same;
// damaged chunks change nothing; chunks read during a load are whole.

#include <cstring>

#include "BundleFixture.h"
#include "PluginSession.h"

namespace
{
// A note-on on MIDI channel 1 at velocity 100; key 69 is A4, 440 Hz.
juce::MidiMessage on (int key)
{
    return juce::MidiMessage::noteOn (1, key, uint8_t (100));
}
juce::MidiMessage off (int key)
{
    return juce::MidiMessage::noteOff (1, key);
}

// A note with its release, from a silent start.
juce::AudioBuffer<float> playNote (PluginSession& session)
{
    // 12,000 frames: the note starts at frame 37 and is released at frame 6,000, so the buffer
    // holds both the held sound and its release tail. Both instances render this same script from
    // silence, which is what lets their outputs be compared sample for sample.
    return session.render (12'000, {{37, on (69)}, {6'000, off (69)}});
}

// Compares raw float bits with memcmp, so equal results must be identical to the last bit. A
// different channel count or length counts as unequal.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c),
                         sizeof (float) * size_t (a.getNumSamples())) != 0)
            return false;
    return true;
}

juce::MemoryBlock bytes (const std::string& text)
{
    return {text.data(), text.size()};
}

// Copies through memcpy because the offset need not be aligned; the value is read in native byte
// order. The caller must keep offset + 4 within the block.
int32_t readInt32 (const juce::MemoryBlock& block, size_t offset)
{
    int32_t value = 0;
    std::memcpy (&value, static_cast<const char*> (block.getData()) + offset, sizeof (value));
    return value;
}

void writeInt32 (juce::MemoryBlock& block, size_t offset, int32_t value)
{
    std::memcpy (static_cast<char*> (block.getData()) + offset, &value, sizeof (value));
}
} // namespace

// The first session lives in its own scope, so instance `a` is destroyed before `b` exists and
// nothing can be shared between them.
TEST (State, ARestoredStateRendersSampleIdenticalInANewInstance)
{
    juce::MemoryBlock chunk;
    juce::AudioBuffer<float> original;
    {
        PluginSession a;
        ASSERT_TRUE (a.isValid());
        ASSERT_TRUE (a.selectProgram ("Sine"));
        const auto parameters = a.plugin().getPluginParameters();
        parameters[0]->setValue (0.8f);       // Gain -7.2 dB
        parameters[1]->setValue (0.3f);       // Pan -0.4
        parameters[23 + 2]->setValue (0.75f); // Group 1 Tune +6 semitones
        parameters[23 + 6]->setValue (0.25f); // Group 1 Release x 0.5
        ASSERT_TRUE (a.renderUntilSilent (48'000));
        chunk = a.plugin().getChunk();
        original = playNote (a);
    }
    // A chunk starts with the path of the instrument it was taken from.
    ASSERT_EQ (HostedPlugin::chunkPath (chunk), BundleFixture::get().instrumentPath ("Sine.hlx"));
    // The tune moved the note: the state is not the instrument file's.
    EXPECT_NEAR (dominantFrequency (original, 0, 1'000, 4'800, 48'000.0, 622.25), 622.25, 1.5);

    PluginSession b;
    ASSERT_TRUE (b.isValid());
    // The restore happens on a prepared instance, as a host does when it reopens a project.
    b.prepare();
    b.plugin().setChunk (chunk);
    // The first instrument is silent: a sounding probe means the restore has loaded.
    ASSERT_TRUE (b.probe (69));
    EXPECT_TRUE (sameSamples (playNote (b), original));
    // Reading the state back must give the restored bytes unchanged.
    EXPECT_EQ (b.plugin().getChunk(), chunk);
}

TEST (State, DamagedChunksAreIgnoredWhole)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));
    session.plugin().getPluginParameters()[0]->setValue (0.7f);
    session.render (session.blockSize);
    const juce::MemoryBlock good = session.plugin().getChunk();

    // The chunk layout is the path, a NUL, then a binary block; pathBytes counts the NUL, and the
    // group count is the int32 at offset 592 of the block.
    const std::string path = BundleFixture::get().instrumentPath ("Sine.hlx").toStdString();
    const auto pathBytes = path.size() + 1;
    // Keeps the read at offset 592 and the 300- and 599-byte truncations within the real block.
    ASSERT_GT (good.getSize(), pathBytes + 600);
    const juce::MemoryBlock block (static_cast<const char*> (good.getData()) + pathBytes,
                                   good.getSize() - pathBytes);
    const int32_t groups = readInt32 (block, 592);
    ASSERT_EQ (groups, 1);

    const auto withPath = [&] (const std::string& p, const juce::MemoryBlock& b)
    {
        juce::MemoryBlock chunk = bytes (p);
        // Appends the NUL that ends the path.
        chunk.append ("", 1);
        chunk.append (b.getData(), b.getSize());
        return chunk;
    };
    auto negativeCount = block;
    writeInt32 (negativeCount, 592, -1);
    auto countTooLarge = block;
    writeInt32 (countTooLarge, 592, groups + 1);

    const struct
    {
        const char* what;
        juce::MemoryBlock chunk;
    } cases[] = {
        {"a path without its NUL", bytes (path)},
        {"a path over 4096 bytes", withPath (std::string (5'000, 'a'), block)},
        {"a path of invalid UTF-8", withPath ("/tmp/\xff\xfe.hlx", block)},
        {"a block of 300 bytes", withPath (path, juce::MemoryBlock (block.getData(), 300))},
        {"a block of 599 bytes", withPath (path, juce::MemoryBlock (block.getData(), 599))},
        {"a negative group count", withPath (path, negativeCount)},
        {"a group count beyond the bytes", withPath (path, countTooLarge)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        session.plugin().setChunk (c.chunk);
        // A block after each setChunk gives any load it started a chance to finish before the
        // state is read back.
        session.render (session.blockSize);
        EXPECT_EQ (session.plugin().getChunk(), good);
    }
    // After every rejected chunk the instrument still sounds.
    EXPECT_GT (peakOf (session.render (4'800, {{0, on (69)}}), 0), 0.01f);

    // A whole chunk comes back byte for byte.
    session.plugin().setChunk (good);
    EXPECT_EQ (session.plugin().getChunk(), good);
    session.render (session.blockSize);
    // Waits up to 10 s so that work still running after the restore cannot change the state later.
    EXPECT_TRUE (HostedPlugin::waitUntil ([&] { return session.plugin().getChunk() == good; },
                                          std::chrono::seconds (10)));
}

TEST (State, ChunksReadDuringALoadAreTheOneBeforeOrTheOneAfter)
{
    PluginSession session;
    ASSERT_TRUE (session.isValid());
    ASSERT_TRUE (session.selectProgram ("Sine"));
    session.plugin().getPluginParameters()[0]->setValue (0.6f);
    const juce::MemoryBlock before = session.plugin().getChunk();

    const auto slow = BundleFixture::get().instrumentPath ("Slow.hlx");
    std::vector<juce::MemoryBlock> during;
    const auto started = std::chrono::steady_clock::now();
    // The slow instrument's load is started here; the loop then reads the state every millisecond,
    // for up to 20 s, until the chunk names the slow file.
    session.processor().setCurrentProgram (session.programIndex ("Slow"));
    ASSERT_TRUE (HostedPlugin::waitUntil (
        [&]
        {
            during.push_back (session.plugin().getChunk());
            return HostedPlugin::chunkPath (during.back()) == slow;
        },
        std::chrono::seconds (20), std::chrono::milliseconds (1)));
    const auto loadTime = std::chrono::steady_clock::now() - started;
    const juce::MemoryBlock after = session.plugin().getChunk();

    // Without this check, a load that changed nothing would pass the loop below trivially.
    EXPECT_NE (before, after);
    for (const auto& chunk : during)
        EXPECT_TRUE (chunk == before || chunk == after);
    // The slow instrument must give the reads something to overlap.
    EXPECT_GT (during.size(), 3u) << std::chrono::duration<double> (loadTime).count() << " s";
}
