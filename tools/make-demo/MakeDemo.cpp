// make-demo: writes the demo instrument, its samples and its MIDI piece into a folder.
//   make-demo FOLDER

#include <exception>
#include <filesystem>
#include <iostream>

#include "DemoInstrument.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-demo FOLDER\n";
        return 2;
    }
    try
    {
        const std::filesystem::path folder (argv[1]);
        std::filesystem::create_directories (folder);
        DemoInstrument::writeInstrument (folder);
        DemoInstrument::writeMidi (folder / DemoInstrument::kMidiFile);
    }
    catch (const std::exception& e)
    {
        std::cerr << "make-demo: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
