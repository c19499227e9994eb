#pragma once

#include <memory>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedPlugin.h"

// The world of the end-to-end tests, made once per run in a temporary folder: the built
// bundle copied (its files hard-linked where the file system allows) into a plug-in folder,
// its own instrument folder beside it, and a HOME of its own (so the plug-in's settings file
// lives in the fixture's ~/.config). Every test creates its instances from this copy.
//
// The instruments, in program order (their paths sort this way); all but the demo have the
// panel of a new instrument (the built-in layout):
//   "A Silent"        one looped zone of zeros: the instrument a new instance loads first
//   "Missing Sample"  WAV zones beside it, one of whose samples does not exist
//   "Orbelline Demo"  the demo instrument, as the build writes it
//   "Sine"            a 440 Hz sine at key 69 (A4), looped, no effects: deterministic
//   "Slow"            thousands of tiny zones, slow to load; its header has no name
class BundleFixture : public ::testing::Environment
{
public:
    static BundleFixture& get();

    void SetUp() override;
    void TearDown() override;

    const juce::File& bundle() const { return copiedBundle; }
    juce::File instrumentFolder() const;
    juce::File homeFolder() const;
    juce::File settingsFile() const;
    // The full path of an instrument file of the folder, e.g. "Sine.hlx".
    juce::String instrumentPath (const juce::String& fileName) const;

    // A plug-in folder of a test's own under the run's folder: another copy of the bundle and
    // an empty instrument folder beside it. The copy's path.
    juce::File makePluginFolder (const juce::String& name) const;
    // The instrument folder beside a bundle.
    static juce::File instrumentFolderOf (const juce::File& bundle);

    // A new instance of the copied bundle; fails the test when there is none.
    std::unique_ptr<HostedPlugin> createPlugin (double sampleRate = 48'000.0, int blockSize = 512);

    // The "Sine" instrument's root key and the pitch it plays there.
    static constexpr int kSineKey = 69;
    static constexpr double kSineHz = 440.0;

    // The programs' names and their files, in program order.
    static const char* const kProgramNames[5];
    static const char* const kProgramFiles[5];

private:
    void writeInstruments() const;
    // The built bundle copied to `to` (its files hard-linked where the file system allows).
    static bool copyBuiltBundle (const juce::File& to);

    juce::File root;
    juce::File copiedBundle;
};
