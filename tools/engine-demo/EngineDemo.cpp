// Prints what a new engine holds: its settings, the values derived from them and its groups.

#include <cstdio>

#include "MInstrument.h"

// Reads a default-constructed MInstrument and never changes it, so every line shows what
// construction alone leaves in the engine.
int main()
{
    MInstrument engine;
    const MInstrumentSettings& s = engine.settings;

    std::printf ("Instrument \"%s\" by %s, layout %zu bytes\n", engine.name.c_str(), engine.author.c_str(),
                 engine.layoutXml.size());
    std::printf ("\nSettings\n");
    std::printf ("  voice pool      %d voices, %s, %s samples, %d-frame stream buffers\n", s.polyphony,
                 s.diskStreaming ? "streaming" : "in memory", s.use16BitSamples ? "16-bit" : "float",
                 s.streamBufferFrames);
    // printf's %f takes a double, so each floating field is cast, whatever floating type it has.
    std::printf ("  interpolation   %d   velocity curve %d   play mode %d   glide %.1f ms\n",
                 s.interpolationQuality, s.velocityCurve, s.playMode, static_cast<double> (s.glideTime));
    std::printf ("  volume          %.2f dB   pan %.2f\n", static_cast<double> (s.volume), static_cast<double> (s.pan));
    std::printf ("  LFO             shape %d, destination %d, source %d, %.2f Hz, depth %.2f\n", s.lfoShape,
                 s.lfoDestination, s.lfoAmountSource, static_cast<double> (s.lfoRate),
                 static_cast<double> (s.lfoDepth));
    std::printf ("  filter          type %d, cutoff %.3f\n", s.filterType, static_cast<double> (s.filterCutoff));
    std::printf ("  hard clip       %s\n", s.hardClip ? "on" : "off");

    // Bound by reference, so d shows the engine's derived values as they are when printed.
    const MDerivedSettings& d = engine.getDerivedSettings();
    std::printf ("\nDerived at %.0f Hz\n", static_cast<double> (engine.sampleRate));
    std::printf ("  master gain     %.6f\n", static_cast<double> (d.masterGainTarget));
    std::printf ("  pan gains       left %.3f, right %.3f\n", static_cast<double> (d.panGainLeft),
                 static_cast<double> (d.panGainRight));
    std::printf ("  LFO increment   %u per sample\n", d.lfoIncrement);
    // Only filterType 0 prints as none; any other value prints as designed.
    std::printf ("  master filter   %s\n", d.filterType == 0 ? "none" : "designed");

    std::printf ("\nGroups (* active, > current)\n");
    // getNumGroups is called on each pass; with zero groups only the heading prints.
    for (int32_t i = 0; i < engine.getNumGroups(); ++i)
    {
        const MGroup* group = engine.getGroup (i);
        // The '>' mark compares pointers, so it marks the one group object getCurrentGroup
        // returns. The group is dereferenced unchecked: getGroup must give a non-null group for
        // every index below getNumGroups.
        std::printf ("  %c%c %d \"%s\"\n", group->settings.active ? '*' : ' ', group == engine.getCurrentGroup() ? '>' : ' ',
                     i, group->name.c_str());
    }
    return 0;
}
