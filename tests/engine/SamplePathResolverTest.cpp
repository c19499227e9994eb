/*
 * Checks the two jobs of MSamplePathResolver against expected strings. The static
 * resolveSamplePath turns a stored sample path, written with backslashes, slashes or both, into a
 * path next to the instrument file. findIgnoringCase looks on disk for a file whose path matches
 * apart from ASCII letter case. The first test walks a table of cases; the second builds a small
 * tree in a temporary folder with touch and then queries it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MSamplePathResolver.h"
#include "TemporaryFolder.h"

namespace
{
// One table row; expected is compared as a string, so separators and "." components must match
// exactly.
struct ResolveCase
{
    const char* samplePath;
    const char* instrumentPath;
    const char* expected;
};

// Parent folders are created first so that nested paths under the temporary root can be written in
// one call; one byte is written so the file exists.
void touch (const std::filesystem::path& file)
{
    std::filesystem::create_directories (file.parent_path());
    std::ofstream (file) << "x";
}
} // namespace

TEST (SamplePathResolver, ResolvesStoredPathsAgainstTheInstrumentFolder)
{
    // Worked case: "..\\..\\Shared" from the folder /lib/piano climbs two levels to /, giving
    // /Shared/C3.wav. Drive-letter paths come back unchanged, and an empty path stays empty.
    const ResolveCase cases[] = {
        {"Samples/C3.wav", "/lib/piano/piano.hlx", "/lib/piano/Samples/C3.wav"},
        {"Samples\\C3.wav", "/lib/piano/piano.hlx", "/lib/piano/Samples/C3.wav"},
        {"Samples\\Soft/C3.wav", "/lib/piano/piano.hlx", "/lib/piano/Samples/Soft/C3.wav"},
        {"..\\..\\Shared\\C3.wav", "/lib/piano/piano.hlx", "/Shared/C3.wav"},
        {"../Shared/C3.wav", "/lib/piano/piano.hlx", "/lib/Shared/C3.wav"},
        // Every "..\" counts wherever it stands; the path goes on after the last one.
        {"a\\..\\b\\..\\C3.wav", "/lib/piano/piano.hlx", "/C3.wav"},
        // More climbs than folders stop at the root.
        {"..\\..\\..\\..\\C3.wav", "/lib/piano/piano.hlx", "/C3.wav"},
        {"\\Shared\\C3.wav", "/lib/piano/piano.hlx", "/Shared/C3.wav"},
        {"/Shared/C3.wav", "/lib/piano/piano.hlx", "/Shared/C3.wav"},
        {"D:\\x.wav", "/lib/piano/piano.hlx", "D:\\x.wav"},
        {"", "/lib/piano/piano.hlx", ""},
        {"sub\\one.wav", "./b.hlx", "sub/one.wav"},
        {"sub\\one.wav", "../a/b.hlx", "sub/one.wav"},
        {"one.wav", "/b.hlx", "/one.wav"},
        {"one.wav", "b.hlx", "one.wav"},
        {"sub/one.wav", "lib/b.hlx", "lib/sub/one.wav"},
    };
    // Printing both inputs on failure names the failing row, since the loop itself gives no index.
    for (const auto& c : cases)
        EXPECT_EQ (MSamplePathResolver::resolveSamplePath (c.samplePath, c.instrumentPath), c.expected)
            << c.samplePath << " in " << c.instrumentPath;
}

TEST (SamplePathResolver, FindsPathsThatDifferOnlyInCase)
{
    TemporaryFolder folder;
    const auto root = folder.path();
    touch (root / "Samples" / "Piano C3.WAV");
    touch (root / "Samples" / "exact.wav");
    touch (root / "Twice" / "A.wav");
    touch (root / "Twice" / "a.WAV");
    touch (root / "Other" / "\xC3\x84.wav"); // non-ASCII letters are compared as they are

    MSamplePathResolver resolver;
    const std::string base = root.string();
    EXPECT_EQ (resolver.findIgnoringCase (base + "/samples/piano c3.wav"), base + "/Samples/Piano C3.WAV");
    EXPECT_EQ (resolver.findIgnoringCase (base + "/SAMPLES/exact.wav"), base + "/Samples/exact.wav");
    EXPECT_EQ (resolver.findIgnoringCase (base + "/Samples/exact.wav"), base + "/Samples/exact.wav");
    // A doubled slash and "." are kept as written; only the component that differs in case is
    // corrected.
    EXPECT_EQ (resolver.findIgnoringCase (base + "//Samples/./EXACT.wav"), base + "/Samples/./exact.wav");
    // The first match in byte order wins; a component that exists as written is kept.
    EXPECT_EQ (resolver.findIgnoringCase (base + "/twice/a.wav"), base + "/Twice/A.wav");
    EXPECT_EQ (resolver.findIgnoringCase (base + "/twice/a.WAV"), base + "/Twice/a.WAV");
    // The file name on disk is the upper-case form of the queried non-ASCII name, and nothing is
    // found.
    EXPECT_EQ (resolver.findIgnoringCase (base + "/other/\xC3\xA4.wav"), "");
    EXPECT_EQ (resolver.findIgnoringCase (base + "/Samples/missing.wav"), "");
    EXPECT_EQ (resolver.findIgnoringCase (base + "/Nowhere/exact.wav"), "");
    EXPECT_EQ (resolver.findIgnoringCase (""), "");
    // A backslash drive path finds nothing, even though exact.wav exists under Samples.
    EXPECT_EQ (resolver.findIgnoringCase ("D:\\Samples\\exact.wav"), "");
}
