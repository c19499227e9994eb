// How fast the engine renders a busy piece, as the render tool would: a generated 32-second
// piece (64 notes, the pedal every bar, mod wheel, expression and cutoff ramps, bends) on two
// groups of eight looped zones, 64 voices, the LFO on pitch and the low-pass on, at 48 kHz,
// in blocks of 128, 256 and 512 frames, the samples in memory and streamed from disk, at
// interpolation qualities 0, 1 and 2.
// Counters: "rtf", seconds of audio per second of rendering (target: at least 20 in memory on
// one core); "voices", the voices playing on average; "ns/vf wall" and "ns/vf cpu", the
// render's wall time and the process's CPU time (loader thread included) per voice per stereo
// frame, voice-frames counted from the voices playing at the end of each block. Printed, never
// asserted. tools/bench-compare.sh compares two commits on these figures.

#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include "GeneratedPiece.h"
#include "OfflineRender.h"

namespace
{
double processCpuSeconds()
{
    timespec now{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return double (now.tv_sec) + 1.0e-9 * double (now.tv_nsec);
}

void BM_RenderPiece (benchmark::State& state)
{
    const auto blockSize = int (state.range (0));
    const bool streaming = state.range (1) != 0;
    const auto quality = int (state.range (2));
    auto engine = generatedpiece::makeInstrument (streaming, quality);
    if (engine == nullptr)
    {
        state.SkipWithError ("could not build the instrument");
        return;
    }
    OfflineRender render (*engine);
    render.setMidi (generatedpiece::makePiece());

    OfflineRender::Options options;
    options.sampleRate = float (generatedpiece::kSampleRate);
    options.blockSize = blockSize;
    options.pairs = 2; // the second group plays on pair 1 as well
    options.tailSeconds = 0.5;

    double audioSeconds = 0.0, wallSeconds = 0.0, cpuSeconds = 0.0, voiceFrames = 0.0, frames = 0.0;
    const auto countVoices = [&] (const float* const*, int, int numFrames)
    {
        int playing = 0;
        for (const auto& voice : engine->voices)
            playing += voice->isPlaying() ? 1 : 0;
        voiceFrames += double (playing) * numFrames;
        frames += numFrames;
        return true;
    };
    for (auto _ : state)
    {
        const double cpuBefore = processCpuSeconds();
        const OfflineRender::Stats stats = render.render (options, countVoices);
        cpuSeconds += processCpuSeconds() - cpuBefore;
        audioSeconds += stats.audioSeconds;
        wallSeconds += stats.wallSeconds;
        state.SetIterationTime (stats.wallSeconds);
    }
    state.counters["rtf"] = wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0;
    state.counters["voices"] = frames > 0.0 ? voiceFrames / frames : 0.0;
    state.counters["ns/vf wall"] = voiceFrames > 0.0 ? 1.0e9 * wallSeconds / voiceFrames : 0.0;
    state.counters["ns/vf cpu"] = voiceFrames > 0.0 ? 1.0e9 * cpuSeconds / voiceFrames : 0.0;
    state.SetLabel (std::string (streaming ? "streamed" : "in memory") + ", quality " +
                    std::to_string (quality) + ", target rtf >= 20 in memory");
}
} // namespace

BENCHMARK (BM_RenderPiece)
    ->ArgNames ({"block", "streamed", "quality"})
    ->ArgsProduct ({{128, 256, 512}, {0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
