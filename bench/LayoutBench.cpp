// What reading a layout costs across sizes, and the pre-scan's share of it: the pre-scan
// alone, the whole reader (decoding the bytes, pre-scan, the framework's XML reader) and the
// framework's reader alone, on layouts of n controls and on layouts holding one picture of
// n KiB; then the picture decoder across picture sizes (pixels per second).

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "LayoutReader.h"
#include "LayoutWriter.h"
#include "PictureDecoder.h"
#include "PictureWriter.h"

namespace
{
// Children alternate "knob" and "Label", x cycling through 0 .. 699, each with the same seven
// attributes, so the text grows linearly with the control count.
std::string controlsLayout (int controls)
{
    LayoutWriter writer;
    writer.rootAttributes = {{"width", "720"}, {"height", "320"}};
    for (int i = 0; i < controls; ++i)
        writer.add (i % 2 == 0 ? "knob" : "Label", {{"x", std::to_string (i % 700)},
                                                    {"y", "12"},
                                                    {"width", "40"},
                                                    {"height", "40"},
                                                    {"2", std::to_string (100 + i % 8)},
                                                    {"16782198", "66dfc4c4"},
                                                    {"8", "Volume"}});
    return writer.text();
}

// Holds kibibytes × 1,024 bytes of mt19937 output truncated to 8 bits, with a fixed seed, so every
// run and every reader gets the same picture; the knob refers to the picture by "1".
std::string pictureLayout (int kibibytes)
{
    std::mt19937 random (1);
    std::vector<uint8_t> bytes (size_t (kibibytes) * 1024);
    for (auto& b : bytes)
        b = uint8_t (random());
    LayoutWriter writer;
    writer.add ("Images").children = {LayoutWriter::picture ("1", bytes)};
    writer.add ("knob", {{"1", "1"}});
    return writer.text();
}

// Decoding the UTF-8 text happens before the loop, so only the pre-scan is timed. Bytes are
// counted from the encoded text in all three readers so their throughputs compare directly.
void preScan (benchmark::State& state, const std::string& text)
{
    const auto decoded = juce::String::fromUTF8 (text.data(), int (text.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutReader::preScan (decoded));
    state.SetBytesProcessed (int64_t (state.iterations()) * int64_t (text.size()));
}

// The reader takes raw bytes, so decoding them is part of each timed iteration.
void wholeReader (benchmark::State& state, const std::string& text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (LayoutReader::parse (text.data(), text.size()));
    state.SetBytesProcessed (int64_t (state.iterations()) * int64_t (text.size()));
}

// A new document is built each iteration; the element it returns is destroyed within the same
// iteration, so freeing the tree is timed too.
void frameworkReader (benchmark::State& state, const std::string& text)
{
    const auto decoded = juce::String::fromUTF8 (text.data(), int (text.size()));
    for (auto _ : state)
    {
        juce::XmlDocument document (decoded);
        document.setEmptyTextElementsIgnored (true);
        benchmark::DoNotOptimize (document.getDocumentElement());
    }
    state.SetBytesProcessed (int64_t (state.iterations()) * int64_t (text.size()));
}

void BM_PreScanControls (benchmark::State& state)
{
    preScan (state, controlsLayout (int (state.range (0))));
}
void BM_ReaderControls (benchmark::State& state)
{
    wholeReader (state, controlsLayout (int (state.range (0))));
}
void BM_FrameworkControls (benchmark::State& state)
{
    frameworkReader (state, controlsLayout (int (state.range (0))));
}
void BM_PreScanPicture (benchmark::State& state)
{
    preScan (state, pictureLayout (int (state.range (0))));
}
void BM_ReaderPicture (benchmark::State& state)
{
    wholeReader (state, pictureLayout (int (state.range (0))));
}
void BM_FrameworkPicture (benchmark::State& state)
{
    frameworkReader (state, pictureLayout (int (state.range (0))));
}

// Builds side × side opaque ARGB pixels: red from the low byte of x, green from y, blue from x XOR
// y, for example x 3, y 5 gives 0xff030506.
std::vector<uint32_t> gradient (int side)
{
    std::vector<uint32_t> argb;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            argb.push_back (0xff000000u | uint32_t (x & 0xff) << 16 | uint32_t (y & 0xff) << 8 |
                            uint32_t ((x ^ y) & 0xff));
    return argb;
}

// The counter is iterations × side² pixels, divided by elapsed time through kIsRate.
void decodePicture (benchmark::State& state, const std::vector<uint8_t>& bytes, int side)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (PictureDecoder::decode (bytes.data(), bytes.size()));
    state.counters["pixels/s"] =
        benchmark::Counter (double (state.iterations()) * side * side, benchmark::Counter::kIsRate);
}

// Encoding happens once, before timing; only decoding is measured.
void BM_DecodePng (benchmark::State& state)
{
    const int side = int (state.range (0));
    decodePicture (state, PictureWriter::png (side, side, gradient (side)), side);
}

void BM_DecodeJpeg (benchmark::State& state)
{
    const int side = int (state.range (0));
    decodePicture (state, PictureWriter::jpeg (side, side, gradient (side)), side);
}
} // namespace

BENCHMARK (BM_PreScanControls)->Arg (64)->Arg (1'024)->Arg (16'384);
BENCHMARK (BM_ReaderControls)->Arg (64)->Arg (1'024)->Arg (16'384);
BENCHMARK (BM_FrameworkControls)->Arg (64)->Arg (1'024)->Arg (16'384);
BENCHMARK (BM_PreScanPicture)->Arg (64)->Arg (1'024)->Arg (16'384);
BENCHMARK (BM_ReaderPicture)->Arg (64)->Arg (1'024)->Arg (16'384);
BENCHMARK (BM_FrameworkPicture)->Arg (64)->Arg (1'024)->Arg (16'384);
// The largest side, 2,048, makes 4,194,304 pixels per decode.
BENCHMARK (BM_DecodePng)->Arg (64)->Arg (512)->Arg (2'048)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeJpeg)->Arg (64)->Arg (512)->Arg (2'048)->Unit (benchmark::kMillisecond);
