// make-demo: writes the demo instrument, its samples and its MIDI piece into a folder.
//   make-demo FOLDER
//   make-demo --pictures FOLDER   the demo panel's pictures, its layout and a mock composition

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "DemoInstrument.h"
#include "DemoPanel.h"
#include "InstrumentFileWriter.h"
#include "PictureWriter.h"

namespace
{
// Encodes the canvas's width, height and ARGB pixels as PNG bytes and saves them under the given
// path.
void writePng (const std::filesystem::path& file, const PixelCanvas& canvas)
{
    InstrumentFileWriter::saveBytes (file.string(),
                                     PictureWriter::png (canvas.width(), canvas.height(), canvas.argb()));
}

// Writes the panel's six pictures, the mock composition and layout.xml into the folder, which must
// already exist; main creates it before calling this.
void writePictures (const std::filesystem::path& folder)
{
    writePng (folder / "background.png", DemoPanel::background());
    writePng (folder / "knob.png", DemoPanel::knobStrip());
    writePng (folder / "fader.png", DemoPanel::faderHandle());
    writePng (folder / "vu.png", DemoPanel::vuStrip());
    writePng (folder / "meter.png", DemoPanel::meterBar());
    writePng (folder / "button.png", DemoPanel::button());
    writePng (folder / "composition.png", DemoPanel::mockComposition());
    const std::string layout = DemoPanel::layout();
    // The layout text's characters are copied into the byte vector that saveBytes takes.
    InstrumentFileWriter::saveBytes ((folder / "layout.xml").string(), {layout.begin(), layout.end()});
}
} // namespace

int main (int argc, char** argv)
{
    // The flag counts only as the first of exactly two arguments; "make-demo --pictures" alone has
    // argc 2, so "--pictures" is taken as the folder name.
    const bool pictures = argc == 3 && std::string (argv[1]) == "--pictures";
    // Any other count, such as no arguments or three without the flag, prints the usage and exits
    // with 2.
    if (argc != 2 && !pictures)
    {
        std::cerr << "usage: make-demo FOLDER\n       make-demo --pictures FOLDER\n";
        return 2;
    }
    try
    {
        // The folder is the last argument in both forms.
        const std::filesystem::path folder (argv[argc - 1]);
        std::filesystem::create_directories (folder);
        if (pictures)
        {
            writePictures (folder);
            return 0;
        }
        DemoInstrument::writeInstrument (folder);
        DemoInstrument::writeMidi (folder / DemoInstrument::kMidiFile);
    }
    catch (const std::exception& e)
    {
        // Any std::exception thrown while creating the folder or writing the files ends the run
        // with exit code 1 after printing its message.
        std::cerr << "make-demo: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
