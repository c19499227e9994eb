/*
 * Exercises CSettingsFileCheck, which decides whether a settings file may be read.
 * isAcceptableText judges raw bytes against a table of content rules, and checkFile judges a path
 * by file type and size, returning absent, acceptable or refused. setAside moves a refused file to
 * the ".bad" name, replacing whatever is there. readValues extracts VALUE pairs the way the
 * framework reads them. The helpers build property documents and deep nesting for the rule table.
 */
#include "CSettingsFileCheck.h"
#include "MalformedText.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Verdict = CSettingsFileCheck::Verdict;

namespace
{
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";

std::string properties (const std::string& body)
{
    return kHeader + "<PROPERTIES>\n" + body + "</PROPERTIES>\n";
}

// Each level opens with a '>' inside a quoted attribute, which must not count as the tag's end.
// Closes are prepended, so depth 2 gives <e a="x > y"><e a="x > y"></e></e>.
std::string nested (int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<e a=\"x > y\">";
        close = "</e>" + close;
    }
    return open + close;
}

bool acceptable (const std::string& text)
{
    // Passes the bytes with their length, so the check gets an explicit size rather than relying
    // on a terminating NUL.
    return CSettingsFileCheck::isAcceptableText (text.data(), text.size());
}

void write (const fs::path& path, const std::string& text)
{
    // Binary mode keeps the bytes as given. The temporary stream is flushed and closed at the end
    // of the statement.
    std::ofstream (path, std::ios::binary) << text;
}
} // namespace

TEST (SettingsFileCheckTest, ContentRuleTable)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    // In the 17-level cases, closing tags lower the depth count, yet the limit holds at every
    // point. A declaration is refused even inside a comment.
    const Case cases[] = {
        {"the framework's form", properties ("  <VALUE name=\"a\" val=\"b\"/>\n"), true},
        {"comments and CDATA", properties ("<!-- c --><VALUE name=\"a\"><![CDATA[<<>>]]></VALUE>"), true},
        {"16 levels", nested (16), true},
        {"17 levels", nested (17), false},
        {"17 levels after closing ones", nested (10) + nested (17), false},
        {"binary form", std::string ("PROP\x01\0\0\0", 8), false},
        {"gzip form", std::string ("CPRP\x1f\x8b", 6), false},
        {"byte-order mark first", std::string ("\xef\xbb\xbf") + properties (""), false},
        {"white space first", std::string (" ") + properties (""), false},
        {"empty", "", false},
        {"external DTD", kHeader + "<!DOCTYPE PROPERTIES SYSTEM \"/etc/passwd\">" + properties (""), false},
        {"entities", kHeader + "<!DOCTYPE p [<!ENTITY a \"aaaa\">]><p>&a;</p>", false},
        {"lower-case doctype", "<!doctype p><p/>", false},
        {"declaration inside a comment", properties ("<!-- <!ENTITY x \"y\"> -->"), false},
        {"other declaration", properties ("<!ELEMENT p ANY>"), false},
        {"tag never closed", "<PROPERTIES", false},
        {"comment never closed", properties ("<!-- ..."), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (acceptable (c.text), c.accepted) << c.name;

    // Text that is not strictly UTF-8, even where the framework's own check takes it.
    EXPECT_TRUE (acceptable (properties ("<VALUE name=\"a\" val=\"/Caf\xc3\xa9 \xf0\x9f\x8e\xb9\"/>")));
    // Every malformed byte form from MalformedText.h must be refused when it sits inside a value.
    for (const auto& form : malformedForms())
        EXPECT_FALSE (acceptable (properties ("<VALUE name=\"a\" val=\"/x/" + form.bytes + "\"/>")))
            << form.name;

    // Exactly kMaxBytes is accepted and one byte more is refused. The <p> left open shows that an
    // element never closed still passes, unlike a tag cut short before its '>'.
    std::string large (size_t (CSettingsFileCheck::kMaxBytes), ' ');
    large[0] = '<';
    large[1] = 'p';
    large[2] = '>';
    EXPECT_TRUE (acceptable (large));
    large.push_back (' ');
    EXPECT_FALSE (acceptable (large));
}

TEST (SettingsFileCheckTest, OnlyRegularFilesOfAtMostOneMegabyteAreRead)
{
    TemporaryFolder temp;
    const fs::path file = temp.path() / "pluginsettings.xml";
    EXPECT_EQ (CSettingsFileCheck::checkFile (juce::File (file.string())), Verdict::absent);

    write (file, properties ("  <VALUE name=\"a\" val=\"b\"/>\n"));
    EXPECT_EQ (CSettingsFileCheck::checkFile (juce::File (file.string())), Verdict::acceptable);

    // The content would pass but for its size, so the refusal comes from the one byte over
    // kMaxBytes.
    std::string large (size_t (CSettingsFileCheck::kMaxBytes) + 1, ' ');
    large.replace (0, 3, "<p>");
    write (file, large);
    EXPECT_EQ (CSettingsFileCheck::checkFile (juce::File (file.string())), Verdict::refused);

    const fs::path folder = temp.path() / "folder.xml";
    fs::create_directory (folder);
    EXPECT_EQ (CSettingsFileCheck::checkFile (juce::File (folder.string())), Verdict::refused);

    // A FIFO without a writer would block a plain open.
    const fs::path fifo = temp.path() / "fifo.xml";
    // The one-second bound shows that checkFile refuses the FIFO without waiting for a writer.
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (CSettingsFileCheck::checkFile (juce::File (fifo.string())), Verdict::refused);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));

    // A dangling link is refused, not reported absent like the missing file at the start.
    fs::create_symlink (temp.path() / "nothing", temp.path() / "dangling.xml");
    EXPECT_EQ (CSettingsFileCheck::checkFile (juce::File ((temp.path() / "dangling.xml").string())),
               Verdict::refused);
}

// setAside must replace whatever lies at the .bad name: first a plain file, then a folder.
TEST (SettingsFileCheckTest, ARefusedFileIsSetAsideReplacingAnOlderOne)
{
    TemporaryFolder temp;
    const fs::path file = temp.path() / "pluginsettings.xml";
    const fs::path aside = temp.path() / "pluginsettings.xml.bad";
    write (aside, "older");
    write (file, "PROP");
    EXPECT_TRUE (CSettingsFileCheck::setAside (juce::File (file.string())));
    EXPECT_FALSE (fs::exists (file));
    std::ifstream in (aside);
    EXPECT_EQ (std::string (std::istreambuf_iterator<char> (in), {}), "PROP");

    // An older one that is a folder, holding names that are not UTF-8.
    fs::remove (aside);
    for (const auto& form : malformedForms())
    {
        // std::filesystem passes these names to the system as raw bytes, so the folder ends up
        // holding names that are not UTF-8.
        fs::create_directories (aside / form.bytes);
        write (aside / form.bytes / "x", "older");
    }
    write (file, "PROP");
    EXPECT_TRUE (CSettingsFileCheck::setAside (juce::File (file.string())));
    EXPECT_FALSE (fs::exists (file));
    EXPECT_TRUE (fs::is_regular_file (aside));
}

TEST (SettingsFileCheckTest, ValuesAreReadAsTheFrameworkReadsThem)
{
    const std::string text =
        properties ("  <VALUE name=\"Tarnix DSP:Tarnix Orbelline.instruments\" val=\"/a;/b\"/>\n"
                    "  <VALUE name=\"missing folder\" val=\"/samples &amp; more\"/>\n"
                    "  <VALUE name=\"\" val=\"nameless\"/>\n"
                    "  <VALUE name=\"xml\"><inner x=\"1\"/></VALUE>\n"
                    "  <OTHER name=\"load instrument\" val=\"ignored\"/>\n");
    ASSERT_TRUE (acceptable (text));
    // The StringPairArray looks names up ignoring case, as the upper- and lower-case lookups show.
    // Only three values count, because the nameless VALUE and the OTHER element are skipped. A
    // name that is absent reads as empty.
    const juce::StringPairArray values = CSettingsFileCheck::readValues (text);
    EXPECT_EQ (values.size(), 3);
    EXPECT_EQ (values["tarnix dsp:tarnix orbelline.instruments"], "/a;/b");
    // The &amp; entity in the attribute is decoded to a plain ampersand.
    EXPECT_EQ (values["MISSING FOLDER"], "/samples & more");
    // A value held as a child element reads back as that element's XML text.
    EXPECT_EQ (values["xml"], "<inner x=\"1\"/>");
    EXPECT_EQ (values["load instrument"], "");

    // An element after text inside a value (mixed content) made the framework's single-line
    // writer read through a null pointer; such values come with empty line ends.
    const juce::StringPairArray mixed = CSettingsFileCheck::readValues (
        properties ("  <VALUE name=\"mixed\"><a>t<b><c/></b><d x=\"1\"/></a></VALUE>\n"
                    "  <VALUE name=\"text first\">t<b><c/></b></VALUE>\n"));
    // After mixed content, each child element is preceded by two spaces and no line break.
    EXPECT_EQ (mixed["mixed"], "<a>t<b>  <c/></b>  <d x=\"1\"/></a>");
    EXPECT_EQ (mixed["text first"], "t");

    // Without a PROPERTIES root, or with a tag left unfinished, no values are read.
    EXPECT_EQ (CSettingsFileCheck::readValues ("<OTHER/>").size(), 0);
    EXPECT_EQ (CSettingsFileCheck::readValues ("<PROPERTIES").size(), 0);
}
