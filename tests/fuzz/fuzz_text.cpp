// Text from outside: the checked conversion, then what the processor does with names and
// paths (folder lists split, a missing sample's path resolved, split and searched for).
//
// The input is the bytes of one text. Besides the sanitizers, the harness checks that the
// conversion never disagrees with the framework's own check, keeps well-formed bytes exactly,
// reads anything else byte by byte, and never makes a slash out of bytes that hold none; and
// that a search answers only with a file that is there under a name of valid UTF-8.

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "CFolderSearch.h"
#include "FuzzFolder.h"
#include "MSamplePathResolver.h"
#include "TextFromOutside.h"

namespace
{
void require (bool condition)
{
    if (!condition)
        std::abort();
}

// A small folder tree the searches walk: names of every kind, one of them not UTF-8.
struct Harness
{
    Harness()
    {
        for (const char* name :
             {"a.wav", "B.WAV", "caf\xc3\xa9.wav", "\xc0\xaf.wav", "x\xf8\x88\x80\x80\x80.wav"})
            folder.write (name, nullptr, 0);
        ::mkdir (folder.file ("sub").c_str(), 0700);
        folder.write ("sub/k.wav", nullptr, 0);
        root = textFromOutside (folder.file (""));
    }

    FuzzFolder folder;
    juce::String root;
};

void checkConversion (const char* bytes, size_t size)
{
    const size_t length = strnlen (bytes, size);
    const bool strict = isStrictUtf8 (bytes, length);
    require (!strict || juce::CharPointer_UTF8::isValidString (bytes, int (length)));

    const juce::String text = textFromOutside (bytes, size);
    require (text == latin1Text (bytes, length) || strict);
    if (strict)
    {
        require (text.getNumBytesAsUTF8() == length);
        require (std::memcmp (text.toRawUTF8(), bytes, length) == 0);
    }
    else
    {
        auto character = text.getCharPointer();
        for (size_t i = 0; i < length; ++i)
            require (character.getAndAdvance() == juce::juce_wchar (uint8_t (bytes[i])));
        require (character.isEmpty());
    }
    require (text.containsChar ('/') == (std::memchr (bytes, '/', length) != nullptr));

    // The framework's string and path operations on the result stay within its buffers and
    // end.
    require (std::strlen (text.toRawUTF8()) == text.getNumBytesAsUTF8());
    require (std::abs (text.toUpperCase().compareNatural (text.toLowerCase())) <= 1);
    if (text.startsWithChar ('/'))
        require (!compareInstrumentFiles (juce::File (text), juce::File (text)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;
    const auto* bytes = reinterpret_cast<const char*> (data);
    checkConversion (bytes, size);

    const std::string raw (bytes, strnlen (bytes, size));
    const juce::String text = textFromOutside (raw);

    // A folder list from the settings or the editor.
    for (const auto& folder : CFolderSearch::splitFolderList (text))
        require (folder.isNotEmpty());

    // A zone path as a load meets it: resolved by the engine against the instrument's path,
    // converted, split, and its file name searched for in the tree.
    const std::string resolved = MSamplePathResolver::resolveSamplePath (raw, harness.folder.file ("i.hlx"));
    const auto split = CFolderSearch::splitSamplePath (textFromOutside (resolved));
    int asked = 0;
    const juce::String found =
        CFolderSearch::findFile ({harness.root}, split.fileName, [&] { return ++asked > 50; });
    if (found.isNotEmpty())
    {
        const std::string path = found.toStdString();
        struct stat info
        {
        };
        require (::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode));
        require (isStrictUtf8 (path.data(), path.size()));
        require (found.fromLastOccurrenceOf ("/", false, false).equalsIgnoreCase (split.fileName));
    }
    return 0;
}
