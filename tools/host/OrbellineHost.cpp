// orbelline-host: plays a MIDI file through the built plug-in bundle, as a host would render
// it offline, and writes the main output pair as a 24-bit WAV file; or shows the plug-in's
// editor in a window of its own and saves what the window shows as a PNG file. The plug-in
// loads in this process through JUCE's VST 3 hosting.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "BareXServer.h"
#include "CFolderSearch.h"
#include "CSettingsFileCheck.h"
#include "HostedPlugin.h"
#include "MInstrument.h"
#include "MInstrumentFileReader.h"
#include "MessagePump.h"
#include "TextFromOutside.h"
#include "WindowCapture.h"

namespace
{
enum ExitCode
{
    kOk = 0,
    kUsage = 2,
    kBundle = 3,
    kProgram = 4,
    kLoadTimeout = 5,
    kMidi = 6,
    kOutput = 7,
    kSilent = 8,
    kRefused = 9,
    kEditor = 10,
};

const char* const kUsageText =
    "usage: orbelline-host [--bundle P] [--list] [--program N | --instrument NAME] [--rate HZ]\n"
    "                      [--block N] [--tail S] IN.mid OUT.wav\n"
    "       orbelline-host [--bundle P] [--program N | --instrument NAME] --editor-snapshot OUT.png\n"
    "                      [--hold-seconds S]\n"
    "  --bundle      the plug-in bundle (default ~/.vst3/Tarnix Orbelline.vst3)\n"
    "  --list        prints the plug-in's instruments (its programs) and exits\n"
    "  --program     the instrument at this index of the list (default: the first)\n"
    "  --instrument  the instrument of this name (exact, else without case)\n"
    "  --rate        sample rate in Hz, 8000 .. 384000 (default 48000)\n"
    "  --block       frames per block, 1 .. 8192 (default 512)\n"
    "  --tail        seconds rendered after the MIDI file's last event, 0 .. 600 (default 2)\n"
    "  --editor-snapshot  shows the plug-in's editor in a window, runs the message loop, saves\n"
    "                the window as a PNG file and closes it (needs an X display)\n"
    "  --hold-seconds  how long the editor's window stays open before the shot, 0 .. 600\n"
    "                (default 1)\n"
    "exit codes: 2 usage, 3 bundle, 4 program, 5 load timeout, 6 MIDI, 7 output, 8 silent render,\n"
    "            9 an instrument file the plug-in refuses, 10 no editor or its window unreadable\n";

struct Arguments
{
    juce::File bundle;
    bool list = false;
    std::optional<int> program;
    std::optional<juce::String> instrument;
    double sampleRate = 48'000.0;
    int blockSize = 512;
    double tailSeconds = 2.0;
    juce::File midi, output;
    std::optional<juce::File> snapshot;
    double holdSeconds = 1.0;
};

int fail (int code, const juce::String& message)
{
    std::cerr << "orbelline-host: " << message << std::endl;
    return code;
}

std::optional<double> parseNumber (const juce::String& text)
{
    const std::string s = text.toStdString();
    char* end = nullptr;
    const double value = std::strtod (s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::File fileFromArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

// Empty when the arguments are understood, else the reason.
juce::String parseArguments (const juce::StringArray& args, Arguments& a)
{
    a.bundle = juce::File ("~/.vst3/Tarnix Orbelline.vst3");
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const juce::String& arg = args[i];
        if (arg == "--list")
        {
            a.list = true;
            continue;
        }
        if (!arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }
        if (i + 1 >= args.size())
            return arg + " needs a value";
        const juce::String value = args[++i];
        const auto number = parseNumber (value);
        const bool whole = number && *number == std::floor (*number);
        if (arg == "--bundle")
            a.bundle = fileFromArgument (value);
        else if (arg == "--program" && whole && *number >= 0.0 && *number < 1e6)
            a.program = int (*number);
        else if (arg == "--instrument" && value.isNotEmpty())
            a.instrument = value;
        else if (arg == "--rate" && number && *number >= 8'000.0 && *number <= 384'000.0)
            a.sampleRate = *number;
        else if (arg == "--block" && whole && *number >= 1.0 && *number <= 8'192.0)
            a.blockSize = int (*number);
        else if (arg == "--tail" && number && *number >= 0.0 && *number <= 600.0)
            a.tailSeconds = *number;
        else if (arg == "--editor-snapshot" && value.isNotEmpty())
            a.snapshot = fileFromArgument (value);
        else if (arg == "--hold-seconds" && number && *number >= 0.0 && *number <= 600.0)
            a.holdSeconds = *number;
        else
            return "bad option " + arg + " " + value;
    }
    if (a.program && a.instrument)
        return "--program and --instrument exclude each other";
    if (a.list && a.snapshot)
        return "--list and --editor-snapshot exclude each other";
    if (a.list || a.snapshot)
        return positional.isEmpty() ? juce::String()
                                    : "--list and --editor-snapshot take no MIDI or WAV file";
    if (positional.size() != 2)
        return "expected IN.mid OUT.wav";
    a.midi = fileFromArgument (positional[0]);
    a.output = fileFromArgument (positional[1]);
    return {};
}

// The channel messages of every track, in time order, with times in seconds.
struct Piece
{
    juce::MidiMessageSequence events;
    double lengthSeconds = 0.0;
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
};

std::optional<Piece> readMidiFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (!stream.openedOk() || !midi.readFrom (stream, true) || midi.getTimeFormat() == 0)
        return std::nullopt;
    midi.convertTimestampTicksToSeconds();

    Piece piece;
    bool tempoSeen = false, signatureSeen = false;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            piece.lengthSeconds = std::max (piece.lengthSeconds, m.getTimeStamp());
            if (m.isTempoMetaEvent() && !tempoSeen && m.getTempoSecondsPerQuarterNote() > 0.0)
            {
                piece.bpm = 60.0 / m.getTempoSecondsPerQuarterNote();
                tempoSeen = true;
            }
            else if (m.isTimeSignatureMetaEvent() && !signatureSeen)
            {
                m.getTimeSignatureInfo (piece.numerator, piece.denominator);
                signatureSeen = true;
            }
            else if (!m.isMetaEvent() && !m.isSysEx() && m.getRawDataSize() <= 3)
            {
                piece.events.addEvent (m);
            }
        }
    }
    piece.events.sort();
    return piece;
}

// The render's transport: playing from 0 at the piece's first tempo and time signature.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (const Piece& piece, double rate) : bpm (piece.bpm), sampleRate (rate)
    {
        signature.numerator = piece.numerator;
        signature.denominator = piece.denominator;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeSignature (signature);
        info.setTimeInSamples (position);
        info.setTimeInSeconds (double (position) / sampleRate);
        info.setPpqPosition (double (position) / sampleRate * bpm / 60.0);
        return info;
    }

    int64_t position = 0;

private:
    double bpm, sampleRate;
    TimeSignature signature;
};

// The instrument's display name as the plug-in lists it: its header's name, else its file
// name without extension.
juce::String instrumentName (const juce::String& path)
{
    std::string name;
    MInstrument::readHeader (path.toStdString(), name, false);
    return name.empty() ? juce::File (path).getFileNameWithoutExtension() : textFromOutside (name);
}

// The stored instrument folder list of the plug-in's settings file (the file and key it
// uses), or empty when the file cannot be used.
juce::String storedFolderList()
{
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Halvane/pluginsettings.xml");
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    std::string text (size_t (CSettingsFileCheck::kMaxBytes) + 1, '\0');
    in.read (text.data(), std::streamsize (text.size()));
    text.resize (size_t (in.gcount()));
    if (!CSettingsFileCheck::isAcceptableText (text.data(), text.size()))
        return {};
    return CSettingsFileCheck::readValues (textFromOutside (text))["Tarnix DSP:Tarnix Orbelline.instruments"];
}

// The instrument files the plug-in lists, found as it finds them: under the stored folder
// list when that names an existing folder as a whole, else in "<bundle name>.instruments"
// beside the bundle; sorted as it sorts them.
juce::Array<juce::File> listedInstrumentFiles (const juce::File& bundle)
{
    juce::String folders = storedFolderList();
    if (!CFolderSearch::isFolder (folders))
    {
        const juce::String fileName = bundle.getFileName();
        const int dot = fileName.lastIndexOfChar ('.');
        const juce::String baseName = dot > 0 ? fileName.substring (0, dot) : fileName;
        folders = bundle.getParentDirectory().getChildFile (baseName + ".instruments").getFullPathName();
    }
    auto files = CFolderSearch::findInstrumentFiles (CFolderSearch::splitFolderList (folders));
    std::sort (files.begin(), files.end(), compareInstrumentFiles);
    return files;
}

// The file behind the program at `index` of the plug-in's list of `names` (empty: the plug-in
// offers no list and has one instrument at most), when the files found here agree with that
// list name by name; else none.
std::optional<juce::File> programFile (const juce::File& bundle, const juce::StringArray& names, int index)
{
    const auto files = listedInstrumentFiles (bundle);
    if (names.isEmpty())
        return files.size() == 1 && index == 0 ? std::optional (files[0]) : std::nullopt;
    if (files.size() != names.size() || !juce::isPositiveAndBelow (index, files.size()))
        return std::nullopt;
    for (int i = 0; i < files.size(); ++i)
        if (instrumentName (files[i].getFullPathName()) != names[i])
            return std::nullopt;
    return files[index];
}

// kOk, or kRefused with a message when `file` is one the plug-in refuses before reading it
// (no instrument file, or unreadable): the wait for its load would only end in a timeout.
int checkInstrumentFile (const std::optional<juce::File>& file)
{
    if (!file || MInstrumentFileReader::hasLoadableHeader (file->getFullPathName().toStdString()))
        return kOk;
    return fail (kRefused, "the plug-in cannot load " + file->getFullPathName() +
                               ": it is no instrument file (wrong header, empty or unreadable)");
}

juce::StringArray programNames (juce::AudioPluginInstance& plugin)
{
    juce::StringArray names;
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        names.add (plugin.getProgramName (i));
    return names;
}

// How long the tool waits for an instrument to load: 60 s, or the number of seconds in
// ORBELLINE_HOST_WAIT_SECONDS (the tool's own tests wait less).
std::chrono::milliseconds loadWait()
{
    if (const char* text = std::getenv ("ORBELLINE_HOST_WAIT_SECONDS"))
        if (const auto seconds = parseNumber (textFromOutside (text));
            seconds && *seconds > 0.0 && *seconds <= 3'600.0)
            return std::chrono::milliseconds (int64_t (*seconds * 1'000.0));
    return std::chrono::seconds (60);
}

juce::String describeWait (std::chrono::milliseconds wait)
{
    return juce::String (double (wait.count()) / 1'000.0) + " s";
}

// Waits until the plug-in's chunk names an instrument that `accept` takes; its path, or empty
// after the wait.
juce::String waitForInstrument (HostedPlugin& plugin, const std::function<bool (const juce::String&)>& accept)
{
    juce::String path;
    const bool loaded = HostedPlugin::waitUntil (
        [&]
        {
            path = plugin.getInstrumentPath();
            return path.isNotEmpty() && accept (path);
        },
        loadWait(), std::chrono::milliseconds (20));
    return loaded ? path : juce::String();
}

// The program to play among the plug-in's list: its index, or a message why there is none.
std::variant<int, juce::String> chooseProgram (const Arguments& a, const juce::StringArray& names)
{
    if (a.program)
    {
        if (*a.program < names.size())
            return *a.program;
        return "no program " + juce::String (*a.program) + " (the plug-in has " +
               juce::String (names.size()) + ")";
    }
    if (a.instrument)
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == *a.instrument)
                return i;
        for (int i = 0; i < names.size(); ++i)
            if (names[i].equalsIgnoreCase (*a.instrument))
                return i;
        return "no instrument named \"" + *a.instrument + "\"";
    }
    return 0;
}

// Lists the instruments, or loads the one the arguments ask for. The exit code; kOk with a
// loaded instrument when rendering may start.
int prepareInstrument (const Arguments& a, HostedPlugin& plugin)
{
    auto& processor = plugin.processor();
    const auto wait = loadWait();
    const auto names = programNames (processor);

    // JUCE's wrapper offers a program list from two instruments up: without one the plug-in
    // has at most one, which it loads by itself.
    if (names.isEmpty())
    {
        if (a.program && *a.program > 0)
            return fail (kProgram,
                         "no program " + juce::String (*a.program) + " (the plug-in has one at most)");
        if (const auto file = a.list ? std::nullopt : programFile (a.bundle, names, 0))
        {
            const auto name = instrumentName (file->getFullPathName());
            if (a.instrument && !name.equalsIgnoreCase (*a.instrument))
                return fail (kProgram, "no instrument named \"" + *a.instrument + "\" (the only one is \"" +
                                           name + "\")");
            if (const int code = checkInstrumentFile (file); code != kOk)
                return code;
        }
        std::cerr << "waiting for the plug-in's instrument" << std::endl;
        const auto path = waitForInstrument (plugin, [] (const juce::String&) { return true; });
        if (path.isEmpty())
            return fail (kLoadTimeout, "no instrument loaded within " + describeWait (wait));
        const auto name = instrumentName (path);
        if (a.list)
        {
            std::cout << 0 << ": " << name << '\n';
            return kOk;
        }
        if (a.instrument && !name.equalsIgnoreCase (*a.instrument))
            return fail (kProgram,
                         "no instrument named \"" + *a.instrument + "\" (the only one is \"" + name + "\")");
        std::cerr << "loaded " << path << std::endl;
        return kOk;
    }

    if (a.list)
    {
        for (int i = 0; i < names.size(); ++i)
            std::cout << i << ": " << names[i] << '\n';
        return kOk;
    }

    const auto chosen = chooseProgram (a, names);
    if (const auto* why = std::get_if<juce::String> (&chosen))
        return fail (kProgram, *why);
    const int program = std::get<int> (chosen);
    const juce::String wanted = names[program];
    if (const int code = checkInstrumentFile (programFile (a.bundle, names, program)); code != kOk)
        return code;

    // The plug-in loads its first instrument by itself; any other is a program change. Its
    // chunk names the instrument once it has loaded (the list names instruments as
    // instrumentName does).
    std::cerr << "loading \"" << wanted << "\"" << std::endl;
    processor.setCurrentProgram (program);
    const auto path =
        waitForInstrument (plugin, [&] (const juce::String& p) { return instrumentName (p) == wanted; });
    if (path.isEmpty())
        return fail (kLoadTimeout, "\"" + wanted + "\" did not load within " + describeWait (wait));
    std::cerr << "loaded " << path << std::endl;
    return kOk;
}

struct Level
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;
    int64_t samples = 0;

    void add (const float* data, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            peak = std::max (peak, std::abs (data[i]));
            sumOfSquares += double (data[i]) * double (data[i]);
        }
        samples += n;
    }
    static juce::String decibels (double gain)
    {
        return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 2) + " dBFS" : juce::String ("-inf dBFS");
    }
    double rms() const { return samples > 0 ? std::sqrt (sumOfSquares / double (samples)) : 0.0; }
};

std::unique_ptr<juce::AudioFormatWriter> openWriter (const juce::File& file, double sampleRate)
{
    if (file.isDirectory() || (file.exists() && !file.deleteFile()))
        return nullptr;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
}

// Shows the plug-in's editor in a window as a host does, lets it run for the hold time, saves
// the window's X pixels (a snapshot of this process's components would miss the plug-in's own
// window inside) and closes it.
int snapshotEditor (const Arguments& a, HostedPlugin& plugin)
{
    auto* editor = plugin.processor().createEditorIfNeeded();
    if (editor == nullptr)
        return fail (kEditor, "the plug-in shows no editor");

    struct DisplayCloser
    {
        void operator() (_XDisplay* display) const { WindowCapture::closeDisplay (display); }
    };
    const std::unique_ptr<_XDisplay, DisplayCloser> display (WindowCapture::openDisplay());
    if (display == nullptr)
        return fail (kEditor, "cannot open the X display (is DISPLAY set?)");

    // No window manager on a bare X server: with the native title bar the window is the
    // editor and nothing else.
    juce::DocumentWindow window ("Tarnix Orbelline", juce::Colours::black, 0);
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (editor, true);
    // In the middle of the display, and on it whole where it fits. (The shot is of this
    // window's own pixels, kept off the screen below, so other windows may overlap it.)
    if (const auto* shown = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = shown->userArea;
        const auto centred = window.getBounds().withCentre (area.getCentre());
        window.setTopLeftPosition (juce::jmax (area.getX(), centred.getX()),
                                   juce::jmax (area.getY(), centred.getY()));
    }
    // Made before it is shown, so that its pixels are kept off the screen from the start: the
    // shot is of this window whatever else shows on the X server (tests run side by side).
    window.addToDesktop();
    const auto windowId = (unsigned long)window.getPeer()->getNativeHandle();
    bool offscreen = false;
    for (int attempt = 0; attempt < 100 && !offscreen; ++attempt)
    {
        // Until the framework's own connection has made the window on the server.
        offscreen = WindowCapture::keepOffscreen (display.get(), windowId);
        if (!offscreen)
            pumpMessages (std::chrono::milliseconds (10));
    }
    if (!offscreen)
        std::cerr << "orbelline-host: no Composite extension: windows over the editor's show in the shot"
                  << std::endl;
    window.setVisible (true);
    std::cerr << "editor shown, " << editor->getWidth() << " x " << editor->getHeight() << std::endl;
    pumpMessages (std::chrono::milliseconds (int64_t (a.holdSeconds * 1'000.0)));

    juce::String error;
    const juce::Image picture = WindowCapture::capture (display.get(), windowId, error);
    const bool saved = picture.isValid() && WindowCapture::savePng (picture, *a.snapshot, error);

    // The editor goes first, with the instance still there; the plug-in then handles its view's
    // removal on this thread. JUCE's XEmbedComponent (the host's side of the view) answers a
    // reconfigured plug-in window with a posted call holding a plain pointer to itself: every
    // such call runs before it goes.
    dispatchPendingMessages();
    window.setVisible (false);
    window.clearContentComponent();
    pumpMessages (std::chrono::milliseconds (50));

    if (!picture.isValid())
        return fail (kEditor, error);
    if (!saved)
        return fail (kOutput, error);
    std::cout << "path: " << a.snapshot->getFullPathName() << '\n'
              << "size: " << picture.getWidth() << " x " << picture.getHeight() << std::endl;
    return kOk;
}

int run (const Arguments& a)
{
    std::optional<Piece> piece;
    if (!a.list && !a.snapshot)
    {
        piece = readMidiFile (a.midi);
        if (!piece)
            return fail (kMidi, "cannot read the MIDI file " + a.midi.getFullPathName());
    }

    juce::String error;
    auto plugin = HostedPlugin::open (a.bundle, a.sampleRate, a.blockSize, error);
    if (plugin == nullptr)
        return fail (kBundle, error);
    auto& processor = plugin->processor();

    if (const int code = prepareInstrument (a, *plugin); code != kOk || a.list)
        return code;
    if (a.snapshot)
        return snapshotEditor (a, *plugin);

    auto writer = openWriter (a.output, a.sampleRate);
    if (writer == nullptr)
        return fail (kOutput, "cannot write " + a.output.getFullPathName());

    RenderPlayHead playHead (*piece, a.sampleRate);
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.prepareToPlay (a.sampleRate, a.blockSize);

    const int channels =
        std::max ({2, processor.getTotalNumOutputChannels(), processor.getTotalNumInputChannels()});
    juce::AudioBuffer<float> buffer (channels, a.blockSize);
    juce::MidiBuffer midi;
    const auto totalFrames = int64_t (std::ceil ((piece->lengthSeconds + a.tailSeconds) * a.sampleRate));
    Level level;
    int nextEvent = 0, lastTenth = -1;
    const auto started = std::chrono::steady_clock::now();

    for (int64_t done = 0; done < totalFrames;)
    {
        const int frames = int (std::min<int64_t> (a.blockSize, totalFrames - done));
        midi.clear();
        for (; nextEvent < piece->events.getNumEvents(); ++nextEvent)
        {
            const auto& m = piece->events.getEventPointer (nextEvent)->message;
            const auto at = int64_t (std::llround (m.getTimeStamp() * a.sampleRate));
            if (at >= done + frames)
                break;
            midi.addEvent (m, int (std::max<int64_t> (0, at - done)));
        }
        buffer.setSize (channels, frames, false, false, true);
        buffer.clear();
        playHead.position = done;
        processor.processBlock (buffer, midi);

        if (!writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), 2, frames))
            return fail (kOutput, "writing failed: " + a.output.getFullPathName());
        level.add (buffer.getReadPointer (0), frames);
        level.add (buffer.getReadPointer (1), frames);
        done += frames;

        const int tenth = int (10 * done / totalFrames);
        if (tenth != lastTenth)
        {
            lastTenth = tenth;
            std::cerr << "rendering " << tenth * 10 << "%" << std::endl;
        }
    }
    processor.releaseResources();
    processor.setPlayHead (nullptr);
    if (!writer->flush())
        return fail (kOutput, "writing failed: " + a.output.getFullPathName());
    writer.reset();

    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const double seconds = double (totalFrames) / a.sampleRate;
    std::cerr << "rendered " << seconds << " s in " << wall << " s" << std::endl;
    std::cout << "path: " << a.output.getFullPathName() << '\n'
              << "seconds: " << juce::String (seconds, 3) << '\n'
              << "frames: " << totalFrames << '\n'
              << "peak: " << Level::decibels (level.peak) << '\n'
              << "rms: " << Level::decibels (level.rms()) << std::endl;

    if (level.peak == 0.0f)
        return fail (kSilent, "the render is silent: " + a.output.getFullPathName());
    return kOk;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // Bytes that are not UTF-8 cannot name a file through juce::File.
        if (!isStrictUtf8 (argv[i], std::strlen (argv[i])))
        {
            std::cerr << "orbelline-host: argument " << i << " is not UTF-8 text\n" << kUsageText;
            return kUsage;
        }
        args.add (textFromOutside (argv[i]));
    }

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << kUsageText;
        return kOk;
    }
    Arguments a;
    if (const auto problem = parseArguments (args, a); problem.isNotEmpty())
    {
        std::cerr << "orbelline-host: " << problem << '\n' << kUsageText;
        return kUsage;
    }

    // This thread becomes JUCE's message thread; the plug-in brings its own.
    BareXServer::prepare();
    juce::ScopedJuceInitialiser_GUI juce;
    return run (a);
}
