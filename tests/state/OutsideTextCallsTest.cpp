// Bytes from outside reach juce::String only through TextFromOutside. This reads the sources
// of the product (engine, processor, editor, tools) and fails on a call that hands raw bytes
// to the framework's decoder elsewhere, or walks folders with the framework (whose walk
// decodes the names it meets).

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
bool isIdentifierChar (char c)
{
    return std::isalnum (static_cast<unsigned char> (c)) != 0 || c == '_';
}

size_t skipSpaces (const std::string& line, size_t at)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
    return at;
}

// Where the word `word` stands in `line` from `from` on (not as part of a longer name), or npos.
size_t findWord (const std::string& line, const std::string& word, size_t from = 0)
{
    for (size_t at = line.find (word, from); at != std::string::npos; at = line.find (word, at + 1))
    {
        const size_t after = at + word.size();
        if ((at == 0 || !isIdentifierChar (line[at - 1])) &&
            (after == line.size() || !isIdentifierChar (line[after])))
            return at;
    }
    return std::string::npos;
}

// Whether `text` names a char buffer: a C string, a buffer's data, argv, an environment value,
// a directory entry's name or a string's raw bytes.
bool namesRawBytes (const std::string& text)
{
    for (const char* call : {"c_str", "data"})
        for (size_t at = findWord (text, call); at != std::string::npos; at = findWord (text, call, at + 1))
        {
            const size_t open = skipSpaces (text, at + std::strlen (call));
            if (open < text.size() && text[open] == '(' && skipSpaces (text, open + 1) < text.size() &&
                text[skipSpaces (text, open + 1)] == ')')
                return true;
        }
    for (const char* name : {"argv", "getenv", "d_name", "toRawUTF8"})
        if (findWord (text, name) != std::string::npos)
            return true;
    return false;
}

// Whether a line of code converts raw bytes to text without the checked function: the
// framework's UTF-8 decoder or lax check, its folder walks (which decode the names they meet),
// or a string, file or string reference made from a char buffer.
bool convertsUncheckedBytes (std::string line)
{
    if (const auto comment = line.find ("//"); comment != std::string::npos)
        line.erase (comment);
    // The checked calls with their arguments go first.
    for (const char* checked : {"textFromOutside", "latin1Text", "isStrictUtf8"})
        for (size_t at; (at = findWord (line, checked)) != std::string::npos;)
        {
            size_t end = skipSpaces (line, at + std::strlen (checked));
            if (end < line.size() && line[end] == '(')
                for (int depth = 0; end < line.size();)
                {
                    depth += line[end] == '(' ? 1 : line[end] == ')' ? -1 : 0;
                    ++end;
                    if (depth == 0)
                        break;
                }
            line.erase (at, end - at);
        }

    if (line.find ("fromUTF8") != std::string::npos)
        return true;
    for (const char* walk :
         {"DirectoryIterator", "RangedDirectoryIterator", "findChildFiles", "deleteRecursively",
          "getNumberOfChildFiles", "containsSubDirectories", "copyDirectoryTo", "FileSearchPath",
          "DirectoryContentsList", "FileListComponent", "FileTreeComponent", "FileChooserDialogBox"})
        if (findWord (line, walk) != std::string::npos)
            return true;
    // A UTF-8 pointer serves only string literals of our own.
    for (size_t at = findWord (line, "CharPointer_UTF8"); at != std::string::npos;
         at = findWord (line, "CharPointer_UTF8", at + 1))
    {
        const size_t open = skipSpaces (line, at + std::strlen ("CharPointer_UTF8"));
        if (open >= line.size() || line[open] != '(' || line[skipSpaces (line, open + 1)] != '"')
            return true;
    }
    // A string, file or reference constructed (or a child file named) from raw bytes.
    for (const char* maker : {"String", "File", "StringRef", "getChildFile", "getSiblingFile"})
        for (size_t at = findWord (line, maker); at != std::string::npos; at = findWord (line, maker, at + 1))
        {
            size_t open = skipSpaces (line, at + std::strlen (maker));
            while (open < line.size() && isIdentifierChar (line[open])) // a declared variable's name
                ++open;
            open = skipSpaces (line, open);
            if (open < line.size() && (line[open] == '(' || line[open] == '{') &&
                namesRawBytes (line.substr (open, line.find (';', open) - open)))
                return true;
        }
    return false;
}
} // namespace

TEST (OutsideTextCallsTest, TheDetectorKnowsTheUncheckedForms)
{
    struct Case
    {
        const char* line;
        bool flagged;
    };
    const Case cases[] = {
        {"names.set (path, juce::String::fromUTF8 (name.c_str()));", true},
        {"const juce::File f (juce::String::fromUTF8 (bundle.c_str()));", true},
        {"return String (CharPointer_UTF8 (text), CharPointer_UTF8 (text + n));", true},
        {"if (! juce::CharPointer_UTF8::isValidString (text, n))", true},
        {"args.add (juce::String (argv[i]));", true},
        {"const juce::File file (path.c_str());", true},
        {"auto f = root.getChildFile (name.data());", true},
        {"juce::String value (std::getenv (\"X\"));", true},
        {"const juce::String name{entry->d_name};", true},
        {"found.add (juce::File (juce::String (entry->d_name)));", true},
        {"if (aside.exists() && !aside.deleteRecursively())", true},
        {"for (const auto& entry : juce::RangedDirectoryIterator (folder, true))", true},
        {"juce::DirectoryContentsList list (nullptr, thread);", true},
        {"auto box = std::make_unique<juce::FileChooserDialogBox> (title, {}, browser, false, colour);",
         true},
        {"source.copyDirectoryTo (target);", true},
        {"found.add (juce::File (textFromOutside (path)));", false},
        {"const juce::File f (textFromOutside (name.c_str()));", false},
        {"const juce::File f (textFromOutside (a.c_str()), b.c_str());", true},
        {"const auto label = juce::String (juce::CharPointer_UTF8 (\"\\xe2\\x82\\xac\"));", false},
        {"buses.addBus (false, \"Aux \" + juce::String (pair), stereo, true);", false},
        {"// juce::String::fromUTF8 was the fault here", false},
        {"std::memcpy (answer, found.toRawUTF8(), bytes + 1);", false},
        {"MInstrument::readHeader (path.toStdString(), name, false);", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (convertsUncheckedBytes (c.line), c.flagged) << c.line;
}

namespace
{
// The product's sources, line by line: `visit` gets the path relative to the source tree,
// the line number and the line.
template <typename Visit>
int forEachSourceLine (Visit&& visit)
{
    const fs::path root (ORBELLINE_SOURCE_DIR);
    int filesRead = 0;
    for (const char* folder : {"engine", "processor", "editor", "tools"})
    {
        if (!fs::is_directory (root / folder))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator (root / folder))
        {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++filesRead;
            std::ifstream in (entry.path());
            std::string line;
            for (int number = 1; std::getline (in, line); ++number)
                visit (fs::relative (entry.path(), root).string(), number, line);
        }
    }
    return filesRead;
}
} // namespace

// Where neither zenity nor kdialog exists, the framework's chooser is its own browser, whose
// folder walk decodes names unchecked: it is launched only where the editor has decided that
// it shows the system's dialog.
TEST (OutsideTextCallsTest, TheFrameworksChooserIsLaunchedOnlyWhereTheEditorDecides)
{
    std::vector<std::string> found;
    const int filesRead = forEachSourceLine (
        [&] (const std::string& file, int number, std::string line)
        {
            if (const auto comment = line.find ("//"); comment != std::string::npos)
                line.erase (comment);
            for (const char* launch :
                 {"launchAsync", "showDialog", "browseForFileToOpen", "browseForFileToSave",
                  "browseForDirectory", "browseForMultipleFilesToOpen", "browseForMultipleFilesOrDirectories",
                  "browseForFileToOpenOrDirectory"})
                if (findWord (line, launch) != std::string::npos && file != "editor/CHLVGUIMenus.cpp")
                    found.push_back (file + ":" + std::to_string (number) + ": " + line);
        });
    EXPECT_GT (filesRead, 50);
    for (const auto& line : found)
        ADD_FAILURE() << "a file chooser launched outside the editor's decision: " << line;
}

TEST (OutsideTextCallsTest, NoSourceConvertsOutsideBytesUnchecked)
{
    std::vector<std::string> found;
    const int filesRead = forEachSourceLine (
        [&] (const std::string& file, int number, const std::string& line)
        {
            if (fs::path (file).filename() != "TextFromOutside.cpp" && convertsUncheckedBytes (line))
                found.push_back (file + ":" + std::to_string (number) + ": " + line);
        });
    // The tree was there to read.
    EXPECT_GT (filesRead, 50);
    for (const auto& line : found)
        ADD_FAILURE() << "outside bytes converted without textFromOutside: " << line;
}
