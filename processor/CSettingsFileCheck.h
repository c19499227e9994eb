#pragma once

#include <cstddef>
#include <cstdint>

#include <juce_core/juce_core.h>

// The per-user settings file comes from outside. The framework's reader of it also takes
// binary and gzip forms (unbounded inflation), follows external DTDs (any local file, and a
// FIFO blocks it), expands nested entities without bound and recurses once per element
// level; it reads past the end of text that is not valid UTF-8 and loops forever on a
// processing instruction followed by text inside an element. So the file is checked before
// the framework sees it: only a regular file of at most 1 MiB of strictly valid UTF-8
// (isStrictUtf8) without NUL, in the markup the framework writes (the XML declaration at its
// start, then elements with quoted attributes, text, comments and CDATA, the five predefined
// entities and character references) with elements nested at most 16 deep, is read; any
// other file is set aside as "<name>.bad".
class CSettingsFileCheck
{
public:
    static constexpr int64_t kMaxBytes = 1 << 20;
    static constexpr int kMaxDepth = 16;

    enum class Verdict
    {
        absent,     // nothing at the path: the settings start empty
        acceptable, // the framework may read it
        refused     // set it aside
    };

    // Message or host thread. Reads at most kMaxBytes + 1 bytes and never blocks on a FIFO.
    static Verdict checkFile (const juce::File& file);

    // Any thread: the content rule alone.
    static bool isAcceptableText (const char* data, size_t size);

    // Moves a refused file to "<name>.bad" beside it, replacing an older one; false when the
    // file cannot be moved.
    static bool setAside (const juce::File& file);

    // Any thread: the values of checked text in the framework's properties form
    // (<PROPERTIES><VALUE name="..." val="..."/>...), read as the framework reads them;
    // names are compared without case.
    static juce::StringPairArray readValues (const juce::String& text);
};
