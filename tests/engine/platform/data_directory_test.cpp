/*
 * Checks where the data directory lands, that it gets created, and which file names may be
 * resolved inside it. Each test works in its own temporary folder, reached through the environment
 * or through Set, and reads the result back through the static Path and Resolve calls.
 */
#include "engine/platform/data_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "testsupport/temp_folder.h"

namespace engine {
namespace {

TEST(DataDirectory, DefaultFollowsXdgThenHome) {
    testsupport::TempFolder folder;
    // A relative XDG_DATA_HOME must be skipped, so the expected path below is built from HOME
    // instead.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", folder.Path().c_str(), 1);
    EXPECT_EQ(DataDirectory::Path(), folder.Path() / ".local" / "share" / "smashwick2");
    EXPECT_TRUE(std::filesystem::is_directory(DataDirectory::Path()));
}

TEST(DataDirectory, SetCreatesTheFolder) {
    testsupport::TempFolder folder;
    DataDirectory::Set(folder / "a" / "b");
    EXPECT_EQ(DataDirectory::Path(), folder / "a" / "b");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b"));
    EXPECT_EQ(DataDirectory::Resolve("Icon.png"), folder / "a" / "b" / "Icon.png");
}

TEST(DataDirectory, ResolveRefusesNamesThatLeaveTheFolder) {
    testsupport::TempFolder folder;
    DataDirectory::Set(folder.Path());
    const std::string refused[] = {
        "",
        ".",
        "..",
        "../settings.txt",
        "a/b",
        "/etc/passwd",
        "a\\b",
        std::string("a\0b", 3),
        "line\nbreak",
        "tab\there",
        "del\x7f",
        std::string(256, 'x'),
    };
    for (const std::string& name : refused) {
        EXPECT_EQ(DataDirectory::Resolve(name), std::nullopt) << "name: " << name;
    }
    // Leading dots and non-ASCII bytes are allowed, and 255 bytes is the longest name accepted,
    // one less than the refused 256.
    for (const std::string& name : {std::string("..."), std::string(".hidden"),
                                    std::string(255, 'x'), std::string("Szene ü.txt")}) {
        EXPECT_EQ(DataDirectory::Resolve(name), folder.Path() / name);
    }
}

}  // namespace
}  // namespace engine
