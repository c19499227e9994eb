// make-pictures: draws the player panel's built-in pictures and writes them as PNG files
// (button.png, fader.png, meter.png, vu.png, background.png) into a folder.
//   make-pictures FOLDER
// The same bytes on every run: the checked-in pictures under resources/pictures are its output.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "BuiltInPictures.h"
#include "PictureWriter.h"

namespace
{
void writePng (const std::filesystem::path& file, const PixelCanvas& canvas)
{
    const auto bytes = PictureWriter::png (canvas.width(), canvas.height(), canvas.argb());
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    if (!out)
        throw std::runtime_error ("cannot write " + file.string());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-pictures FOLDER\n";
        return 2;
    }
    try
    {
        const std::filesystem::path folder (argv[1]);
        std::filesystem::create_directories (folder);
        writePng (folder / "button.png", BuiltInPictures::button());
        writePng (folder / "fader.png", BuiltInPictures::fader());
        writePng (folder / "meter.png", BuiltInPictures::meter());
        writePng (folder / "vu.png", BuiltInPictures::vu());
        writePng (folder / "background.png", BuiltInPictures::background());
    }
    catch (const std::exception& e)
    {
        std::cerr << "make-pictures: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
