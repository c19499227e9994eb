// orbelline-render: plays a MIDI file through an instrument with the engine alone and
// writes the result as a WAV file.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "MInstrument.h"
#include "OfflineRender.h"
#include "TextFromOutside.h"

namespace
{
// Exit codes of main, one for each way a run can end, so a caller can tell the failures apart by
// code alone.
enum ExitCode
{
    kOk = 0,
    kUsage = 2,
    kInstrumentMissing = 3,
    kInstrumentUnusable = 4,
    kBadMidi = 5,
    kOutputFailed = 6,
};

// Printed after every parse failure, so the ranges listed here must stay in step with the checks
// in parseArguments.
const char* const kUsageText =
    "usage: orbelline-render INST.hlx SONG.mid OUT.wav [--rate R] [--block N] [--bits 16|24|32f]\n"
    "                        [--pairs 1|16] [--tail S]\n"
    "  --rate   output sample rate in Hz, 8000 .. 768000 (default 48000)\n"
    "  --block  frames per block, 1 .. 65536 (default 512)\n"
    "  --bits   WAV sample format (default 24)\n"
    "  --pairs  1 renders the main pair; 16 also every group output pair (32 channels)\n"
    "  --tail   seconds rendered after the last voice has ended (default 2)\n";

// The options start from OfflineRender::Options' own defaults, and each flag given overwrites one
// field. bits holds 32 when the flag reads "32f".
struct Arguments
{
    std::string instrument, midi, output;
    OfflineRender::Options options;
    int bits = 24;
};

// strtod must use up the whole text: "48k" stops at 'k', so end falls short and the call fails. An
// empty text fails by the empty check, and "inf" or "nan" parse but are refused by isfinite. value
// is written even when the result is false.
bool parseNumber (const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite (value);
}

// False, with a message, for anything it does not understand.
bool parseArguments (int argc, char** argv, Arguments& a)
{
    // Anything not starting with "--" counts as a positional argument, kept in order. When a flag
    // repeats, the last one wins, because each match overwrites its field.
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.rfind ("--", 0) != 0)
        {
            positional.push_back (arg);
            continue;
        }
        // A flag given as the last argument has no value to read, so it is refused here instead of
        // reading past argv.
        if (i + 1 >= argc)
        {
            std::cerr << "orbelline-render: " << arg << " needs a value\n";
            return false;
        }
        // The next argument is taken as the value even if it is itself a flag: "--rate --block"
        // gives the rate the value "--block", which then fails as a bad option.
        const std::string value = argv[++i];
        double number = 0.0;
        // --rate accepts fractions and is stored as float. --block refuses 512.5 through the floor
        // test. --pairs and --bits compare the exact text, so "016" is refused even though it is
        // numeric.
        const bool numeric = parseNumber (value, number);
        if (arg == "--rate" && numeric && number >= 8'000.0 && number <= 768'000.0)
            a.options.sampleRate = float (number);
        else if (arg == "--block" && numeric && number >= 1.0 && number <= 65'536.0 &&
                 number == std::floor (number))
            a.options.blockSize = int (number);
        else if (arg == "--pairs" && (value == "1" || value == "16"))
            a.options.pairs = std::stoi (value);
        else if (arg == "--tail" && numeric && number >= 0.0 && number <= 3'600.0)
            a.options.tailSeconds = number;
        else if (arg == "--bits" && (value == "16" || value == "24" || value == "32f"))
            a.bits = value == "32f" ? 32 : std::stoi (value);
        else
        {
            std::cerr << "orbelline-render: bad option " << arg << " " << value << '\n';
            return false;
        }
    }
    // Exactly three positionals are needed, read as instrument, MIDI, output, wherever the flags
    // fall among them.
    if (positional.size() != 3)
    {
        std::cerr << "orbelline-render: expected INST.hlx SONG.mid OUT.wav\n";
        return false;
    }
    a.instrument = positional[0];
    a.midi = positional[1];
    a.output = positional[2];
    return true;
}

std::unique_ptr<juce::AudioFormatWriter> openWriter (const std::string& path, const Arguments& a)
{
    // Bytes that are not UTF-8 cannot name a file through juce::File: their Latin-1 reading
    // would be another file.
    if (!isStrictUtf8 (path.data(), path.size()))
        return nullptr;
    // The path is resolved against the current working directory, after textFromOutside has turned
    // the strict UTF-8 bytes into a juce::String.
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (textFromOutside (path)));
    // An existing file is deleted first because a FileOutputStream appends. A directory, or a file
    // that cannot be removed, makes the call fail.
    if (file.isDirectory() || (file.exists() && !file.deleteFile()))
        return nullptr;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    // Two channels per pair give 2 or 32 channels. Asking for 32 bits gives the "32f" format of
    // the usage text.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), a.options.sampleRate, unsigned (2 * a.options.pairs), a.bits, {}, 0));
    // The stream is released to the writer only when a writer was made; otherwise it stays owned
    // by the unique_ptr.
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}
} // namespace

int main (int argc, char** argv)
{
    Arguments a;
    if (!parseArguments (argc, argv, a))
    {
        std::cerr << kUsageText;
        return kUsage;
    }

    // render keeps a reference to the engine. Declaring the engine first means it is destroyed
    // after render.
    auto engine = std::make_unique<MInstrument>();
    OfflineRender render (*engine);

    switch (render.loadInstrument (a.instrument, std::cerr))
    {
        case OfflineRender::LoadResult::missing:
            std::cerr << "orbelline-render: instrument not found: " << a.instrument << '\n';
            return kInstrumentMissing;
        case OfflineRender::LoadResult::unusable:
            std::cerr << "orbelline-render: not a usable instrument file: " << a.instrument << '\n';
            return kInstrumentUnusable;
        case OfflineRender::LoadResult::loaded:
            break;
    }

    if (!render.loadMidiFile (a.midi))
    {
        std::cerr << "orbelline-render: cannot read MIDI file: " << a.midi << '\n';
        return kBadMidi;
    }

    // The output is opened only after the instrument and the MIDI file have loaded, so a failed
    // load leaves an existing output file untouched.
    auto writer = openWriter (a.output, a);
    if (writer == nullptr)
    {
        std::cerr << "orbelline-render: cannot write " << a.output << '\n';
        return kOutputFailed;
    }

    // length is used only in the progress lines.
    const double length = render.getLengthSeconds();
    const double rate = a.options.sampleRate;
    const auto started = std::chrono::steady_clock::now();
    auto lastReport = started;
    int64_t frames = 0;
    bool written = true;

    // Called once per rendered block. It writes the block, counts its frames and reports progress
    // at most once per second of wall time. Its return value hands the write result back to
    // render.
    const auto stats =
        render.render (a.options,
                       [&] (const float* const* channels, int numChannels, int numFrames)
                       {
                           written = writer->writeFromFloatArrays (channels, numChannels, numFrames);
                           frames += numFrames;
                           const auto now = std::chrono::steady_clock::now();
                           if (now - lastReport >= std::chrono::seconds (1))
                           {
                               lastReport = now;
                               const double wall = std::chrono::duration<double> (now - started).count();
                               // For example, 96,000 frames at 48 kHz after 0.5 s of wall time
                               // prints "2 s of ... (4x real time)".
                               std::cerr << "rendered " << double (frames) / rate << " s of " << length
                                         << " s (" << double (frames) / rate / wall << "x real time)\n";
                           }
                           return written;
                       });

    // A write failure and a failed flush give the same exit code. The writer is then destroyed,
    // which completes the WAV file before the summary is printed.
    if (!written || !writer->flush())
    {
        std::cerr << "orbelline-render: writing failed: " << a.output << '\n';
        return kOutputFailed;
    }
    writer.reset();

    std::cerr << "done: " << stats.audioSeconds << " s of audio in " << stats.wallSeconds << " s ("
              << stats.realTimeFactor() << "x real time; " << stats.blocksWaited << " of " << stats.blocks
              << " blocks waited for stream buffers, " << stats.underruns << " underruns) -> " << a.output
              << '\n';
    return kOk;
}
