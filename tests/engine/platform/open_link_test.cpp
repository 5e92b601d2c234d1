/*
 * Pins down which links and files reach the system's opener program and what the record says about
 * each. The tests call OpenLink or OpenLocalFile, then look at the lists that LinkOpener keeps;
 * with launching off, a link is recorded but no program starts. Two tests turn launching on, one
 * with a script that writes down its arguments and one with a program that does not exist. These
 * lists and settings are shared, so the exact counts hold only if a test begins with empty lists.
 */
#include "engine/platform/open_link.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

struct LinkCase {
    const char* url;
    bool opens;
    const char* recorded = nullptr;  // as the record shows it, when not the link itself
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase; a failing case then shows its link instead of raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << '"' << c.url << '"';
}

class OpenLinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OpenLinkTable, OnlyAbsoluteWebLinksOpen) {
    const LinkCase& c = GetParam();
    EXPECT_EQ(OpenLink(c.url), c.opens) << c.url;
    if (c.opens) {
        ASSERT_EQ(LinkOpener::Opened().size(), 1u);
        EXPECT_EQ(LinkOpener::Opened()[0], c.url);
        EXPECT_TRUE(LinkOpener::Refused().empty());
    } else {
        EXPECT_TRUE(LinkOpener::Opened().empty());
        ASSERT_EQ(LinkOpener::Refused().size(), 1u);
        EXPECT_EQ(LinkOpener::Refused()[0], c.recorded ? c.recorded : c.url);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, OpenLinkTable,
    ::testing::Values(
        LinkCase{"https://apps.example.org/details?id=org.example.fezzit", true},
        LinkCase{"http://apps.example.org/", true}, LinkCase{"HTTPS://apps.example.org", true},
        LinkCase{"https://user@apps.example.org:8443/a#b", true},
        LinkCase{"file:/etc/passwd", false}, LinkCase{"file:///etc/passwd", false},
        LinkCase{"javascript:alert(1)", false}, LinkCase{"-x", false}, LinkCase{"--help", false},
        LinkCase{"", false}, LinkCase{"apps.example.org/details", false},
        LinkCase{"/etc/passwd", false}, LinkCase{"https://", false},
        LinkCase{"https:///path", false}, LinkCase{"https://-x.example.org", false},
        LinkCase{"https://apps.example.org/a b", false},
        LinkCase{"https://apps.example.org/\"x", false},
        LinkCase{"https://apps.example.org/\n", false, "https://apps.example.org/?"},
        LinkCase{"ftp://apps.example.org/", false}, LinkCase{"smashwick-internal://run", false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
        return std::string(info.param.opens ? "Opens" : "Refused") + std::to_string(info.index);
    });

TEST(OpenLink, OverlongLinkIsRefused) {
    // The prefix adds 25 bytes to kMaxUrlBytes letters, so a link with an accepted scheme and host
    // fails on its length alone.
    std::string url = "https://apps.example.org/" + std::string(LinkOpener::kMaxUrlBytes, 'a');
    EXPECT_FALSE(OpenLink(url));
    ASSERT_EQ(LinkOpener::Refused().size(), 1u);
    EXPECT_LT(LinkOpener::Refused()[0].size(), 300u) << "the record is cut";
}

TEST(OpenLocalFile, OnlyFilesInsideTheDataDirectory) {
    testsupport::TempFolder data;
    testsupport::TempFolder outside;
    DataDirectory::Set(data.Path());
    ASSERT_TRUE(WriteFileAtomic(data / "log.txt", std::string("line\n")));
    ASSERT_TRUE(WriteFileAtomic(outside / "secret.txt", std::string("x")));
    std::filesystem::create_symlink(outside / "secret.txt", data / "link.txt");

    EXPECT_TRUE(OpenLocalFile(data / "log.txt"));
    EXPECT_TRUE(OpenLocalFile("log.txt")) << "relative to the data directory";
    EXPECT_FALSE(OpenLocalFile(outside / "secret.txt"));
    // When both temporary folders share a parent, this climbs out of the data directory to the
    // real secret file, so comparing path prefixes without resolving the dots would let it
    // through.
    EXPECT_FALSE(OpenLocalFile(data / ".." / outside.Path().filename() / "secret.txt"));
    EXPECT_FALSE(OpenLocalFile(data / "link.txt")) << "a link that leads outside";
    EXPECT_FALSE(OpenLocalFile(data / "missing.txt"));
    EXPECT_FALSE(OpenLocalFile(data.Path())) << "the directory itself is no file";
    EXPECT_FALSE(OpenLocalFile("/etc/passwd"));

    ASSERT_EQ(LinkOpener::Opened().size(), 2u);
    EXPECT_EQ(LinkOpener::Opened()[0], std::filesystem::canonical(data / "log.txt").string());
    EXPECT_EQ(LinkOpener::Refused().size(), 6u);
}

// With launching on, the opener program gets the link as its single argument, whatever the
// link holds; no shell splits or interprets it.
TEST(OpenLink, LaunchPassesTheLinkAsOneArgument) {
    testsupport::TempFolder folder;
    std::filesystem::path out = folder / "args.txt";
    std::filesystem::path program = folder / "opener.sh";
    {
        // The inner block closes the script before it is run: its text must be flushed, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(program);
        // The answer is written under a temporary name and then renamed, so the awaited file
        // appears only once it is complete and the wait below cannot end on half of it.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".tmp'\n"
               << "mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    LinkOpener::SetProgram(program);
    LinkOpener::SetLaunching(true);

    // If a shell ran this, the substitution would create a file x in the working directory, which
    // is looked for at the end.
    const std::string url = "https://apps.example.org/a?b=1&c=$(touch${IFS}x);d|e";
    ASSERT_TRUE(OpenLink(url));
    // The opener runs on its own; wait for its answer (bounded, no timing asserted).
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto text = ReadTextFile(out);
    ASSERT_TRUE(text) << text.ErrorMessage();
    EXPECT_EQ(text.Value(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists("x"));
    // Collects the finished children so that none stays a zombie; waitpid returns -1 once none is
    // left, which ends the loop.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

TEST(OpenLink, MissingOpenerFailsWithoutRecording) {
    LinkOpener::SetProgram("/nonexistent/xdg-open");
    LinkOpener::SetLaunching(true);
    EXPECT_FALSE(OpenLink("https://apps.example.org/"));
    EXPECT_TRUE(LinkOpener::Opened().empty());
}

TEST(OpenLink, RecordsWithoutLaunchingByDefault) {
    EXPECT_FALSE(LinkOpener::Launching());
    // With launching on, this program makes OpenLink fail, as the test above shows, so success
    // here means that nothing was started.
    LinkOpener::SetProgram("/nonexistent/xdg-open");
    EXPECT_TRUE(OpenLink("https://apps.example.org/"));
    EXPECT_EQ(LinkOpener::Opened().size(), 1u);
}

}  // namespace
}  // namespace engine
