#pragma once

// The world around the editor's choosers: a folder of names that the framework cannot decode
// safely (the PATH and the system dialog: FakeSystemDialog.h). Header only. Test code only.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "FakeSystemDialog.h"
#include "InstrumentFileWriter.h"
#include "LayoutWriter.h"
#include "TextFromOutside.h"

namespace hostile
{
namespace fs = std::filesystem;

// Names the framework's own folder walk overflows on (a lone continuation byte after a
// five-byte form), or reads as other text.
inline const std::string kFiveByteForms = "\xf8\x88\x80\x80\x80\xf8\x88\x80\x80\x80\xf8\x88\x80\x80\x80";
inline const std::string kLatin1Folder = "\xe9t\xe9";
// 255 bytes, the longest name a Linux file system takes.
inline const std::string kLongName = std::string (251, 'L') + ".hlx";
inline const std::string kNewlineName = "new\nline.hlx";

using FakeSystemDialog = ::FakeSystemDialog;
using SearchPath = ::SearchPath;
using ::writeBytes;

// A folder holding, beside a folder "Kits" with the instrument "Good.hlx":
//   folders   "\xE9t\xE9" (Latin-1, holding "Lost.hlx"), "self" (a link to ".": a loop),
//             two links that point at each other (a loop no walk can enter)
//   files     five-byte forms + ".hlx", "\xC0bad.hlx", a 255-byte name and one with a
//             newline (both instruments), "notes.txt", ".hidden.hlx"
//
// Its instruments are written by `addInstrument`, or by a maker of the test's own (a panel of
// its own) that writes the instrument `header` as `folder`/`name` and returns that path.
struct HostileFolder
{
    using InstrumentMaker =
        std::function<fs::path (const fs::path& folder, const std::string& name, const std::string& header)>;

    explicit HostileFolder (const fs::path& where, const InstrumentMaker& make = addInstrument) : root (where)
    {
        fs::create_directories (root);
        good = make (root / "Kits", "Good.hlx", "Good");
        lost = make (root / kLatin1Folder, "Lost.hlx", "Lost");
        longNamed = make (root, kLongName, "Long");
        newlineNamed = make (root, kNewlineName, "Newline");
        writeBytes (root / (kFiveByteForms + ".hlx"), "x");
        writeBytes (root / "\xc0"
                           "bad.hlx",
                    "x");
        writeBytes (root / "notes.txt", "x");
        writeBytes (root / ".hidden.hlx", "x");
        fs::create_directory_symlink (".", root / "self");
        fs::create_symlink (root / "cycle2", root / "cycle1");
        fs::create_symlink (root / "cycle1", root / "cycle2");
    }

    // An instrument whose panel is one label naming it (code 1), to double-click.
    static fs::path addInstrument (const fs::path& folder, const std::string& name, const std::string& header)
    {
        LayoutWriter layout;
        layout.add ("Label", {{"2", "1"}, {"width", "200"}, {"height", "20"}});
        InstrumentFileWriter writer = InstrumentFileWriter::silentInstrument (header);
        writer.layout = layout.text();
        fs::create_directories (folder);
        writer.save ((folder / name).string());
        return folder / name;
    }

    fs::path root, good, lost, longNamed, newlineNamed;
};

// A path of the test's own as a juce::File (one that is not UTF-8 names another file).
inline juce::File fileOf (const fs::path& path)
{
    return juce::File (textFromOutside (path.string()));
}

// The messages of this process's alert windows on screen (title, ". ", message); a hosted
// bundle's alerts are its own framework's.
inline juce::StringArray alertDescriptions()
{
    juce::StringArray descriptions;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            descriptions.add (alert->getDescription());
    return descriptions;
}
} // namespace hostile
