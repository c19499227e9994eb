/*
 * Checks the folder-search helpers against real files made under a temporary folder. It covers how
 * a semicolon list of folders is split, how a sample path splits into folder and name, and how
 * instrument files are gathered from folder trees. It also covers how a sample is looked up by
 * name under entry, stop and path-length limits, the sort order of instrument files, and how one
 * folder's entries are listed and shown. Small helpers create files, turn std::filesystem paths
 * into juce::String, and turn found files back into root-relative paths, so expectations do not
 * depend on where the temporary folder lives. Several tests use POSIX features: symlinks,
 * permissions, geteuid and mkfifo.
 */
#include "CFolderSearch.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Creates any missing parent folders first, then writes one byte so the file exists. The temporary
// ofstream closes the file at the end of the statement.
void touch (const fs::path& path)
{
    fs::create_directories (path.parent_path());
    std::ofstream (path) << "x";
}

// Hands the path's native bytes to JUCE as UTF-8; fs::path::c_str gives char bytes only where the
// native path type is char, as on POSIX.
juce::String str (const fs::path& path)
{
    return juce::String::fromUTF8 (path.c_str());
}

// Keeps the order of the given array, so a test can compare the walk order itself.
// lexically_relative works on the path text alone and never touches the disk.
std::vector<std::string> relativePaths (const juce::Array<juce::File>& files, const fs::path& root)
{
    std::vector<std::string> result;
    for (const auto& file : files)
        result.push_back (fs::path (file.getFullPathName().toStdString()).lexically_relative (root).string());
    return result;
}
} // namespace

TEST (FolderSearchTest, FolderListsSplitAtSemicolonsOutsideQuotes)
{
    TemporaryFolder temp;
    // A real folder whose name holds a semicolon, for the case where the whole list text names one
    // existing folder.
    const fs::path semicolonFolder = temp.path() / "a;b";
    fs::create_directories (semicolonFolder);

    struct Case
    {
        juce::String list;
        juce::StringArray expected;
    };
    // Blank items are dropped and the spaces around items trimmed, as the second case shows.
    // Quotes of either kind keep a semicolon inside one item and are removed from it. The last
    // case names no existing folder, so it is split even though it looks like a single path.
    const Case cases[] = {
        {"/x;/y", {"/x", "/y"}},
        {" /x ; ; /y ;", {"/x", "/y"}},
        {"\"/with;semicolon\";/y", {"/with;semicolon", "/y"}},
        {"'/single quoted';/y", {"/single quoted", "/y"}},
        {"", {}},
        {";;", {}},
        // A list that as a whole names a directory is that folder.
        {str (semicolonFolder), {str (semicolonFolder)}},
        {str (temp.path() / "a;c"), {str (temp.path() / "a"), "c"}},
    };
    // Streaming the list text after the check names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ (CFolderSearch::splitFolderList (c.list), c.expected) << c.list;
}

TEST (FolderSearchTest, SamplePathsSplitAtTheirLastSeparatorOfEitherKind)
{
    struct Case
    {
        juce::String path, folder, fileName;
    };
    // The split falls at whichever of '/' or '\\' comes last, so mixed separators work. With no
    // separator, or only a leading one, the folder is empty; a trailing separator leaves the name
    // empty.
    const Case cases[] = {
        {"/a/b/c.wav", "/a/b", "c.wav"},
        {"/a/b\\c.wav", "/a/b", "c.wav"},
        {"D:\\x\\y.wav", "D:\\x", "y.wav"},
        {"/k.wav", "", "k.wav"},
        {"k.wav", "", "k.wav"},
        {"/a/", "/a", ""},
        {"", "", ""},
        // Bytes that are no slash stay in the name (here an overlong '/', read as Latin-1).
        {juce::String (juce::CharPointer_UTF8 ("/s/\xc3\x80\xc2\xafk.wav")), "/s",
         juce::String (juce::CharPointer_UTF8 ("\xc3\x80\xc2\xafk.wav"))},
    };
    for (const auto& c : cases)
    {
        const auto split = CFolderSearch::splitSamplePath (c.path);
        EXPECT_EQ (split.folder, c.folder) << c.path;
        EXPECT_EQ (split.fileName, c.fileName) << c.path;
    }
}

TEST (FolderSearchTest, ScanFindsInstrumentFilesOfAnyCaseEverywhereButOnlyOnce)
{
    TemporaryFolder temp;
    const fs::path root = temp.path() / "instruments";
    touch (root / "b.hlx");
    touch (root / "KIT.HLX");
    // A leading dot does not hide a file from the scan.
    touch (root / ".hidden.hlx");
    // Only the .hlx extension counts, and it matches without case, as KIT.HLX and Deep.Hlx show.
    touch (root / "notes.txt");
    touch (root / "deep" / "er" / "Deep.Hlx");
    fs::create_directories (root / "folder.hlx"); // a folder is no instrument
    // A link back up: the walk must not loop.
    fs::create_directory_symlink (root, root / "deep" / "loop");
    // A link to a file counts as the file.
    fs::create_symlink (root / "b.hlx", root / "linked.hlx");
    // Its target never exists, and the expected list leaves it out.
    fs::create_symlink (root / "gone.hlx", root / "dangling.hlx");

    // The expected order compares names by byte. '.hidden.hlx' sorts first and uppercase 'KIT.HLX'
    // comes before lowercase 'b.hlx'. The loop link adds no entries.
    const auto found = CFolderSearch::findInstrumentFiles ({str (root)});
    // A folder's files first, then its subfolders, each in name order.
    const std::vector<std::string> expected = {".hidden.hlx", "KIT.HLX", "b.hlx", "linked.hlx",
                                               "deep/er/Deep.Hlx"};
    EXPECT_EQ (relativePaths (found, root), expected);

    // A folder listed with its own subfolder lists the subfolder's files twice.
    const auto twice = CFolderSearch::findInstrumentFiles ({str (root / "deep"), str (root)});
    EXPECT_EQ (std::count_if (twice.begin(), twice.end(),
                              [] (const juce::File& f) { return f.getFileName() == "Deep.Hlx"; }),
               2);

    // A folder that does not exist and a relative path both yield an empty result.
    EXPECT_TRUE (
        CFolderSearch::findInstrumentFiles ({str (temp.path() / "missing"), "relative/path"}).isEmpty());
}

TEST (FolderSearchTest, UnreadableFoldersAreSkipped)
{
    // Permissions do not hold back root, so the closed folder would be read and the expectation
    // would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";

    TemporaryFolder temp;
    touch (temp.path() / "closed" / "hidden.hlx");
    touch (temp.path() / "open" / "seen.hlx");
    // With every permission removed, this user cannot read the folder. The walk must skip it and
    // still return what it found elsewhere.
    fs::permissions (temp.path() / "closed", fs::perms::none);
    const auto found = CFolderSearch::findInstrumentFiles ({str (temp.path())});
    // Permissions are put back before the check, so TemporaryFolder can delete the tree even when
    // the expectation fails.
    fs::permissions (temp.path() / "closed", fs::perms::owner_all);
    EXPECT_EQ (relativePaths (found, temp.path()), std::vector<std::string>{"open/seen.hlx"});
}

TEST (FolderSearchTest, SampleSearchMatchesNamesLiterallyWithoutCase)
{
    TemporaryFolder temp;
    const fs::path root = temp.path();
    touch (root / "one" / "a.wav");
    touch (root / "one" / "sub" / "Kick.WAV");
    touch (root / "two" / "kick.wav");
    touch (root / "two" / "b.wav");
    // This link makes the 'one' tree cyclic through sub/loop, so a name that is never found must
    // still end the walk.
    fs::create_directory_symlink (root / "one", root / "one" / "sub" / "loop");

    const juce::StringArray both{str (root / "one"), str (root / "two")};
    struct Case
    {
        const char* name;
        juce::String expected;
    };
    // Matching ignores case, so KICK.wav finds Kick.WAV in 'one' before kick.wav in 'two'. '*',
    // ',' and '?' are plain characters here, so those names match no file. An empty name finds
    // nothing.
    const Case cases[] = {
        {"KICK.wav", str (root / "one" / "sub" / "Kick.WAV")}, // first in list order
        {"b.wav", str (root / "two" / "b.wav")},
        {"*.wav", ""},   // no wildcards
        {"a,b.wav", ""}, // no lists
        {"?.wav", ""},
        {"missing.wav", ""}, // the loop ends the walk
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ (CFolderSearch::findFile (both, c.name), c.expected) << c.name;

    // findFileInFolders takes one semicolon-separated string. With 'two' listed first, its
    // lowercase kick.wav wins, so list order, not case, decides between the two matches.
    EXPECT_EQ (findFileInFolders (str (root / "two") + ";" + str (root / "one"), "kick.WAV"),
               str (root / "two" / "kick.wav"));
}

TEST (FolderSearchTest, SampleSearchGivesUpAfterItsEntryBudget)
{
    TemporaryFolder temp;
    for (int i = 0; i < 30; ++i)
        touch (temp.path() / juce::String::formatted ("f%d", 100 + i).toStdString());
    touch (temp.path() / "z" / "wanted.wav");

    const juce::StringArray folders{str (temp.path())};
    // There are 30 plain files, folder z and its one file, 32 entries in all. A budget of 20 runs
    // out before wanted.wav is reached, while 40 covers all 32.
    EXPECT_EQ (CFolderSearch::findFile (folders, "wanted.wav", {}, 20), "");
    EXPECT_EQ (CFolderSearch::findFile (folders, "wanted.wav", {}, 40),
               str (temp.path() / "z" / "wanted.wav"));

    // A search asked to stop gives up at once.
    int asked = 0;
    // The stop check answers false five times and true on its sixth call. asked ending at exactly
    // 6 shows the search returns at the first true and asks no more.
    EXPECT_EQ (CFolderSearch::findFile (folders, "wanted.wav", [&] { return ++asked > 5; }), "");
    EXPECT_EQ (asked, 6);
}

TEST (FolderSearchTest, AnAnswerTooLongForTheEngineIsNotFound)
{
    TemporaryFolder temp;
    // A path of 511 bytes still fits the engine's 512 with its NUL; 512 does not.
    const auto pathOfLength = [&] (size_t length)
    {
        fs::path folder = temp.path();
        const size_t fileBytes = std::string ("/long.wav").size();
        // Adds folder levels until the folder plus '/long.wav' reaches the wanted length. Each
        // level costs its letters plus one separator, hence missing - 1 letters, clamped to 1..100
        // per name. For example, missing = 50 adds 49 'd's and a '/', exactly 50 bytes. The ASSERT
        // below checks the result is exact.
        while (folder.string().size() + fileBytes < length)
        {
            const size_t missing = length - folder.string().size() - fileBytes;
            folder /= std::string (std::clamp<size_t> (missing - 1, 1, 100), 'd');
        }
        return folder / "long.wav";
    };
    for (const size_t length : {size_t (511), size_t (512)})
    {
        const fs::path file = pathOfLength (length);
        ASSERT_EQ (file.string().size(), length);
        touch (file);
        const juce::String found = CFolderSearch::findFile ({str (file.parent_path())}, "long.wav");
        // Only the 511-byte path comes back. The 512-byte file exists on disk but is reported as
        // not found.
        EXPECT_EQ (found, length <= 511 ? str (file) : juce::String()) << length;
        fs::remove_all (file.parent_path());
    }
}

TEST (FolderSearchTest, InstrumentOrderIsNaturalAndStable)
{
    const auto sorted = [] (std::vector<const char*> paths)
    {
        juce::Array<juce::File> files;
        for (const auto* p : paths)
            files.add (juce::File (p));
        // compareInstrumentFiles serves as a std::sort predicate, so it must be a strict weak
        // ordering, which the next test checks.
        std::sort (files.begin(), files.end(), compareInstrumentFiles);
        std::vector<std::string> result;
        for (const auto& f : files)
            result.push_back (f.getFileName().toStdString());
        return result;
    };
    // Numbers inside names compare by value, so 2 sorts before 10. Case is ignored at first, so
    // 'kit 2' falls between 'Kit 1' and 'Kit 10'.
    EXPECT_EQ (sorted ({"/i/Kit 10.hlx", "/i/kit 2.hlx", "/i/Kit 1.hlx"}),
               (std::vector<std::string>{"Kit 1.hlx", "kit 2.hlx", "Kit 10.hlx"}));
    // Equal without case: the case-sensitive path decides, whatever the order found.
    EXPECT_EQ (sorted ({"/i/kit.hlx", "/i/Kit.hlx", "/i/KIT.hlx"}),
               sorted ({"/i/KIT.hlx", "/i/kit.hlx", "/i/Kit.hlx"}));
}

TEST (FolderSearchTest, InstrumentOrderIsAStrictWeakOrdering)
{
    // A fixed seed gives the same 40 paths on every run, so a failure repeats.
    std::mt19937 random (7);
    // Mixed case, digits, spaces, separators and dots, so random names exercise the case-blind and
    // numeric parts of the comparison.
    const std::string alphabet = "aA0 1z/Z9._";
    const auto path = [&]
    {
        std::string text = "/";
        // Lengths run from 0 to 7, so the bare '/' is likely to appear more than once, which
        // exercises the equal-paths case.
        const int length = int (random() % 8);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        return juce::File (juce::String (text));
    };
    std::vector<juce::File> files;
    for (int i = 0; i < 40; ++i)
        files.push_back (path());

    const auto less = compareInstrumentFiles;
    for (const auto& a : files)
    {
        EXPECT_FALSE (less (a, a)) << a.getFullPathName();
        for (const auto& b : files)
        {
            if (less (a, b))
            {
                EXPECT_FALSE (less (b, a));
            }
            // Only identical paths are equivalent, so the order is total.
            if (!less (a, b) && !less (b, a))
            {
                EXPECT_EQ (a.getFullPathName(), b.getFullPathName());
            }
            // Transitivity is checked over all 40 × 40 × 40 = 64,000 ordered triples.
            for (const auto& c : files)
            {
                if (less (a, b) && less (b, c))
                {
                    EXPECT_TRUE (less (a, c))
                        << a.getFullPathName() << " " << b.getFullPathName() << " " << c.getFullPathName();
                }
            }
        }
    }
}

TEST (FolderSearchTest, AFolderIsListedWithEveryNameShownAndOnlyNameableOnesNamed)
{
    TemporaryFolder temp;
    const fs::path root = temp.path() / "hostile";
    // The expected rows show this name with escapes and mark it as not nameable.
    const std::string fiveByteForms = "\xf8\x88\x80\x80\x80\xf8\x88\x80\x80\x80\xf8\x88\x80\x80\x80.hlx";
    const std::string longName = std::string (251, 'L').append (".hlx"); // NAME_MAX, 255 bytes
    touch (root / "b.hlx");
    touch (root / ".hidden");
    touch (root / longName);
    touch (root / "new\nline.hlx");
    touch (root / fiveByteForms);
    fs::create_directories (root / "A");
    fs::create_directories (root / "\xe9t\xe9");
    fs::create_directory_symlink (root / "A", root / "link-to-A");
    // A relative link to '.', so it resolves to root itself and lists as a folder.
    fs::create_directory_symlink (".", root / "self");
    fs::create_symlink (root / "gone", root / "dangling");
    // Two links pointing at each other never resolve, so, like the dangling link, they are left
    // out.
    fs::create_symlink (root / "cycle2", root / "cycle1");
    fs::create_symlink (root / "cycle1", root / "cycle2");
    // A named pipe is neither file nor folder; the expected rows leave it out.
    ASSERT_EQ (::mkfifo ((root / "fifo").c_str(), 0600), 0);

    struct Row
    {
        std::string bytes;
        std::string shown;
        bool isFolder, named;
    };
    // In the byte order of the names; links that lead nowhere, and the pipe, left out.
    const Row expected[] = {
        {".hidden", ".hidden", false, true},
        {"A", "A", true, true},
        {longName, longName, false, true},
        {"b.hlx", "b.hlx", false, true},
        {"link-to-A", "link-to-A", true, true},
        {"new\nline.hlx", "new\\x0Aline.hlx", false, true},
        {"self", "self", true, true},
        {"\xe9t\xe9", "\\xE9t\\xE9", true, false},
        {fiveByteForms, "\\xF8\\x88\\x80\\x80\\x80\\xF8\\x88\\x80\\x80\\x80\\xF8\\x88\\x80\\x80\\x80.hlx",
         false, false},
    };
    // A newline or an invalid byte is shown as a \xNN escape. The newline name stays nameable,
    // while names with invalid bytes are not, so their file path is empty.
    const auto listing = CFolderSearch::listFolder (str (root));
    EXPECT_TRUE (listing.readable);
    EXPECT_TRUE (listing.complete);
    ASSERT_EQ (listing.entries.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& row = expected[i];
        const auto& entry = listing.entries[i];
        SCOPED_TRACE (row.shown);
        EXPECT_EQ (entry.name.toStdString(), row.shown);
        EXPECT_EQ (entry.isFolder, row.isFolder);
        EXPECT_EQ (entry.canBeNamed(), row.named);
        // A named entry names these very bytes.
        EXPECT_EQ (entry.file.getFullPathName().toStdString(), row.named ? (root / row.bytes).string() : "");
    }

    // A folder's end is known only when it was read to it.
    const auto firstThree = CFolderSearch::listFolder (str (root), 3);
    // The hostile folder holds more than three entries, so a limit of 3 cuts it short and it is
    // marked incomplete. The check allows fewer than three entries.
    EXPECT_TRUE (firstThree.readable);
    EXPECT_FALSE (firstThree.complete);
    EXPECT_LE (firstThree.entries.size(), 3u);
    fs::create_directories (temp.path() / "three");
    for (const char* name : {"1", "2", "3"})
        touch (temp.path() / "three" / name);
    const auto exactlyThree = CFolderSearch::listFolder (str (temp.path() / "three"), 3);
    // A folder of exactly three entries, read with a limit of three, is still complete, so
    // reaching the limit alone does not make a listing incomplete.
    EXPECT_TRUE (exactlyThree.complete);
    EXPECT_EQ (exactlyThree.entries.size(), 3u);

    // Nothing to read: a relative path, a missing folder, a file.
    for (const juce::String& path :
         {juce::String ("hostile"), str (temp.path() / "missing"), str (root / "b.hlx")})
    {
        // Each of these gives readable false and no entries.
        const auto none = CFolderSearch::listFolder (path);
        EXPECT_FALSE (none.readable) << path;
        EXPECT_TRUE (none.entries.empty());
    }
}
