// The per-user settings file: the check on the file, then the framework's XML read of text
// that passed it and the three keys the processor uses.
//
// Inputs whose first byte is odd are spliced into a real settings file (as the framework
// writes one) at a position the input names, so the fuzzer starts from real files.

#include <string>

#include "CSettingsFileCheck.h"
#include "FuzzFolder.h"
#include "TextFromOutside.h"

namespace
{
const std::string kRealFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
    "<PROPERTIES>\n"
    "  <VALUE name=\"Tarnix DSP:Tarnix Orbelline.instruments\" val=\"/home/u/Kits;/opt/Kits\"/>\n"
    "  <VALUE name=\"load instrument\" val=\"/home/u/Kits/Drums\"/>\n"
    "  <VALUE name=\"missing folder\" val=\"/home/u/Samples &amp; Loops\"/>\n"
    "</PROPERTIES>\n";

std::string splicedFile (const uint8_t* data, size_t size)
{
    if (size < 2)
        return kRealFile;
    const size_t at = (size_t (data[0]) | size_t (data[1]) << 8) % (kRealFile.size() + 1);
    std::string text = kRealFile;
    text.insert (at, reinterpret_cast<const char*> (data + 2), size - 2);
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzFolder folder;
    static MemoryFile input (folder.file ("pluginsettings.xml"));

    const bool splice = size > 0 && (data[0] & 1) != 0;
    const std::string text =
        splice ? splicedFile (data + 1, size - 1) : std::string (reinterpret_cast<const char*> (data), size);

    // The file as the processor meets it: checked on disk, read only when it passes.
    const std::string& path = input.replace (text.data(), text.size());
    const juce::File file (textFromOutside (path));
    const bool acceptable = CSettingsFileCheck::checkFile (file) == CSettingsFileCheck::Verdict::acceptable;
    if (acceptable != CSettingsFileCheck::isAcceptableText (text.data(), text.size()))
        __builtin_trap();
    if (!acceptable)
        return 0;

    const juce::StringPairArray values = CSettingsFileCheck::readValues (textFromOutside (text));
    for (const char* key : {"Tarnix DSP:Tarnix Orbelline.instruments", "missing folder", "load instrument"})
        (void)values[key].length();
    return 0;
}
