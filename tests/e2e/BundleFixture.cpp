/*
 * Builds the end-to-end tests' shared environment as a gtest Environment. SetUp makes a run folder
 * named after the process id, points HOME at a fresh folder inside it, copies the built VST3
 * bundle beside an instrument folder, and writes the test instruments there. TearDown deletes the
 * whole run folder. A file-scope pointer is set in SetUp and cleared in TearDown, so get() works
 * only between the two. Tests create instances from the copied bundle through createPlugin, or
 * make further bundle copies of their own with makePluginFolder.
 */
#include "BundleFixture.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

#include <unistd.h>

#include "DefaultLayout.h"
#include "DemoInstrument.h"
#include "InstrumentFileWriter.h"
#include "WaveFileWriter.h"

namespace
{
// Null outside SetUp..TearDown; get() dereferences it without a check.
BundleFixture* instance = nullptr;

// The bundle the build made: its binary sits in <bundle>/Contents/x86_64-linux.
juce::File builtBundle()
{
    return juce::File (ORBELLINE_E2E_PLUGIN_BINARY_DIR).getParentDirectory().getParentDirectory();
}

// Sample i is lround(amplitude * 32767 * sin(2π·hz·i/rate)), so amplitude 0.5 peaks near ±16384
// and sample 0 is always 0.
std::vector<int16_t> sine (double hz, int frames, double amplitude, int rate = 44'100)
{
    std::vector<int16_t> out (static_cast<size_t> (frames));
    for (int i = 0; i < frames; ++i)
        out[size_t (i)] =
            int16_t (std::lround (amplitude * 32'767.0 * std::sin (2.0 * std::numbers::pi * hz * i / rate)));
    return out;
}

MGroupSettings activeGroup()
{
    // The writer's default group record with only its active field changed to 1.
    MGroupSettings g = InstrumentFileWriter::defaultGroupRecord();
    g.active = 1;
    return g;
}

// A one-zone instrument body: the PCM is embedded as a 16-bit block under `key`, the zone ends on
// the last frame (size - 1), and it loops from frame 0 to loopEnd with loop mode 2.
InstrumentFileWriter::Zone loopedZone (const std::string& key, const std::vector<int16_t>& pcm,
                                       uint64_t loopEnd, int rootKey)
{
    InstrumentFileWriter::Zone zone;
    zone.path = key;
    zone.data = InstrumentFileWriter::embeddedBlock16 (1, pcm);
    zone.record.rootKey = rootKey;
    zone.record.loopMode = 2;
    zone.record.end = pcm.size() - 1;
    zone.record.loopStart = 0;
    zone.record.loopEnd = loopEnd;
    zone.record.release = 30.0f;
    return zone;
}
} // namespace

// Index i of both arrays names the same instrument; keep them in step with each other and with the
// file names writeInstruments produces.
const char* const BundleFixture::kProgramNames[5] = {"A Silent", "Missing Sample", "Orbelline Demo", "Sine",
                                                     "Slow"};
const char* const BundleFixture::kProgramFiles[5] = {"A Silent.hlx", "Missing Sample.hlx",
                                                     "Orbelline Demo.hlx", "Sine.hlx", "Slow.hlx"};

BundleFixture& BundleFixture::get()
{
    return *instance;
}

void BundleFixture::SetUp()
{
    // Set first, so that get() and the helpers it reaches see this fixture while SetUp is still
    // running.
    instance = this;
    // Under the tests' build folder, on the bundle's file system: the bundle's files are
    // linked there rather than copied.
    root = juce::File (ORBELLINE_E2E_WORK_DIR)
               .getChildFile ("runs")
               .getNonexistentChildFile ("run-" + juce::String (::getpid()), {}, false);
    // An ASSERT here returns from SetUp, leaving the later steps undone.
    ASSERT_TRUE (root.createDirectory());

    // HOME first: the plug-in reads ~/.config when its first instance opens the settings.
    ASSERT_TRUE (homeFolder().createDirectory());
    ::setenv ("HOME", homeFolder().getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    // Placed in root/plugins under the built bundle's own folder name, so instrumentFolderOf puts
    // the instruments folder in root/plugins beside it.
    copiedBundle = root.getChildFile ("plugins").getChildFile (builtBundle().getFileName());
    ASSERT_TRUE (copyBuiltBundle (copiedBundle)) << copiedBundle.getFullPathName().toStdString();

    // Created here because writeInstruments only builds paths inside it.
    ASSERT_TRUE (instrumentFolder().createDirectory());
    writeInstruments();
}

bool BundleFixture::copyBuiltBundle (const juce::File& to)
{
    const juce::File from = builtBundle();
    // Refuses a source whose folder is not named *.vst3, which happens when the binary directory
    // does not sit two levels inside a bundle.
    if (!from.getFileName().endsWith (".vst3") || !to.getParentDirectory().createDirectory())
        return false;
    const std::filesystem::path source (from.getFullPathName().toStdString());
    const std::filesystem::path target (to.getFullPathName().toStdString());
    std::error_code error;
    // The first attempt hard-links every file instead of copying its bytes.
    std::filesystem::copy (
        source, target,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::create_hard_links, error);
    if (error)
    {
        // Removes whatever the failed linking attempt left behind, since the plain recursive copy
        // reports an error on files that already exist. Only the last step's error decides the
        // result.
        std::filesystem::remove_all (target, error);
        std::filesystem::copy (source, target, std::filesystem::copy_options::recursive, error);
    }
    return !error;
}

juce::File BundleFixture::makePluginFolder (const juce::String& name) const
{
    // Resolves to root/<name>/<bundle name>. Reusing a name makes the hard links fail on the
    // existing files, so the bundle is copied afresh, while the instrument folder beside it keeps
    // its files.
    const juce::File bundle = root.getChildFile (name).getChildFile (builtBundle().getFileName());
    // A failure is recorded as a non-fatal test failure, and the path is returned anyway, so the
    // caller may get a path with nothing behind it.
    if (!copyBuiltBundle (bundle) || !instrumentFolderOf (bundle).createDirectory())
        ADD_FAILURE() << "cannot make the plug-in folder " << name.toStdString();
    return bundle;
}

juce::File BundleFixture::instrumentFolderOf (const juce::File& bundle)
{
    // The name is fixed, so every bundle copy that sits in its own folder gets its own instrument
    // folder.
    return bundle.getParentDirectory().getChildFile ("Tarnix Orbelline.instruments");
}

void BundleFixture::TearDown()
{
    // Removes the home folder, the settings file and every bundle copy along with the run folder.
    root.deleteRecursively();
    instance = nullptr;
}

juce::File BundleFixture::instrumentFolder() const
{
    return instrumentFolderOf (copiedBundle);
}

juce::File BundleFixture::homeFolder() const
{
    return root.getChildFile ("home");
}

juce::File BundleFixture::settingsFile() const
{
    // This is the plug-in's settings file only because SetUp set HOME to homeFolder() and unset
    // XDG_CONFIG_HOME.
    return homeFolder().getChildFile (".config/Halvane/pluginsettings.xml");
}

juce::String BundleFixture::instrumentPath (const juce::String& fileName) const
{
    return instrumentFolder().getChildFile (fileName).getFullPathName();
}

std::unique_ptr<HostedPlugin> BundleFixture::createPlugin (double sampleRate, int blockSize)
{
    juce::String error;
    // Returns null on failure, with the reason added as a non-fatal failure; callers must check
    // the result before using it.
    auto plugin = HostedPlugin::open (copiedBundle, sampleRate, blockSize, error);
    if (plugin == nullptr)
        ADD_FAILURE() << "cannot create the plug-in: " << error.toStdString();
    return plugin;
}

void BundleFixture::writeInstruments() const
{
    const std::filesystem::path folder (instrumentFolder().getFullPathName().toStdString());
    // The panel of a new instrument, so that an editor opened on any of them shows controls
    // rather than a layout error.
    const std::string defaultLayout (kDefaultLayoutXml, kDefaultLayoutXmlSize);

    {
        InstrumentFileWriter silent;
        silent.name = "A Silent";
        silent.embeddedFlag = 1;
        silent.layout = defaultLayout;
        // 1,000 frames of zeros, looping up to frame 999 (the last frame), with root key 60.
        silent.groups = {
            {"Silence", activeGroup(), {}, {loopedZone ("zeros", std::vector<int16_t> (1'000), 999, 60)}}};
        silent.save ((folder / "A Silent.hlx").string());
    }
    {
        // WAV zones beside the file; the first names a sample that is nowhere.
        InstrumentFileWriter missing;
        missing.name = "Missing Sample";
        missing.layout = defaultLayout;
        // No data and relative paths: the zones refer to files beside the .hlx rather than
        // embedding them.
        InstrumentFileWriter::Zone absent;
        absent.path = "absent/nothing.wav";
        InstrumentFileWriter::Zone present;
        present.path = "present.wav";
        present.record.rootKey = 57;
        missing.groups = {{"Group", activeGroup(), {}, {absent, present}}};
        missing.save ((folder / "Missing Sample.hlx").string());
        // 22,050 frames at the default 44,100 Hz rate: half a second of 220 Hz at half amplitude.
        const auto tone = sine (220.0, 22'050, 0.5);
        WaveFileWriter::pcm (1, 16, {tone.begin(), tone.end()}).save ((folder / "present.wav").string());
    }

    // The demo writes its own file into the same folder.
    DemoInstrument::writeInstrument (folder);

    {
        // 440 whole periods in 44,100 frames: the loop is seamless. Frames past the loop end
        // continue the sine for the interpolation's neighbours.
        InstrumentFileWriter writer;
        writer.name = "Sine";
        writer.embeddedFlag = 1;
        writer.layout = defaultLayout;
        writer.settings.lfoDestination = 0;
        writer.settings.polyphony = writer.settings.pendingPolyphony = 8;
        writer.groups = {{"Sine",
                          activeGroup(),
                          {},
                          {loopedZone ("sine", sine (kSineHz, 44'108, 0.5), 44'100, kSineKey)}}};
        writer.save ((folder / "Sine.hlx").string());
    }
    {
        // Ten groups of tiny zones: the reader's work per zone makes it slow.
        InstrumentFileWriter slow;
        slow.name = "";
        slow.embeddedFlag = 1;
        slow.layout = defaultLayout;
        // 64 frames at the constant value 1,000, looped to frame 63.
        const std::vector<int16_t> tiny (64, 1'000);
        for (int g = 0; g < 10; ++g)
        {
            InstrumentFileWriter::Group group{"Group " + std::to_string (g + 1), activeGroup(), {}, {}};
            for (int z = 0; z < 2'000; ++z)
            {
                auto zone = loopedZone ("", tiny, 63, 60);
                // Each zone covers one key, z % 128. 2,000 = 15 × 128 + 80, so in each group keys
                // 0–79 get 16 zones and keys 80–127 get 15, for 20,000 zones in all.
                zone.record.keyLow = zone.record.keyHigh = z % 128;
                group.zones.push_back (std::move (zone));
            }
            slow.groups.push_back (std::move (group));
        }
        slow.save ((folder / "Slow.hlx").string());
    }
}
