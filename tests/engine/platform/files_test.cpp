/*
 * Exercises whole-file reads and atomic replacement against a real temporary folder. Beyond the
 * returned values, the tests count directory entries, so a temporary left behind by a successful
 * or failed write shows up as an extra entry. The failure cases also check that the old content
 * survives and that the error message names the file.
 */
#include "engine/platform/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "testsupport/temp_folder.h"

namespace engine {
namespace {

std::size_t EntriesIn(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST(Files, WriteReplacesAndReadsBack) {
    testsupport::TempFolder folder;
    auto file = folder / "scene.txt";
    ASSERT_TRUE(WriteFileAtomic(file, std::string("first")));
    // The explicit length 11 (6 + 1 + 4) keeps the embedded NUL; without it the string would end
    // after "second".
    ASSERT_TRUE(WriteFileAtomic(file, std::string("second\0line", 11)));
    auto text = ReadTextFile(file);
    ASSERT_TRUE(text) << text.ErrorMessage();
    EXPECT_EQ(text.Value(), std::string("second\0line", 11));

    std::vector<std::uint8_t> bytes{0, 255, 10, 13};
    ASSERT_TRUE(WriteFileAtomic(file, bytes));
    EXPECT_EQ(ReadBinaryFile(file).Value(), bytes);
    EXPECT_EQ(EntriesIn(folder.Path()), 1u) << "no temporary is left behind";
}

TEST(Files, ReadErrorNamesFileAndCause) {
    testsupport::TempFolder folder;
    auto result = ReadTextFile(folder / "missing.txt");
    ASSERT_FALSE(result);
    EXPECT_NE(result.ErrorMessage().find("missing.txt"), std::string::npos);
    EXPECT_NE(result.ErrorMessage().find("No such file"), std::string::npos);
    // Opening a directory for reading can succeed on POSIX, so a folder must be reported as an
    // error too.
    EXPECT_FALSE(ReadBinaryFile(folder.Path()));
}

TEST(Files, FailedWriteChangesNothing) {
    testsupport::TempFolder folder;
    auto good = folder / "good.txt";
    ASSERT_TRUE(WriteFileAtomic(good, std::string("keep me")));
    std::filesystem::create_directory(folder / "taken");

    // Into a missing folder, and over a directory: both fail and leave the folder as it was.
    for (const auto& target : {folder / "absent" / "x.txt", folder / "taken"}) {
        Status written = WriteFileAtomic(target, std::string("new"));
        ASSERT_FALSE(written) << target;
        EXPECT_NE(written.ErrorMessage().find(target.filename().string()), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    EXPECT_EQ(ReadTextFile(good).Value(), "keep me");
    // The two entries are good.txt and taken.
    EXPECT_EQ(EntriesIn(folder.Path()), 2u);
}

TEST(Files, FullDiskKeepsTheOldFile) {
    // A file size limit makes the temporary's write fail (EFBIG) the way a full disk does
    // (ENOSPC), without needing a full file system.
    testsupport::TempFolder folder;
    auto file = folder / "settings.txt";
    ASSERT_TRUE(WriteFileAtomic(file, std::string("old")));
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops, so it can be raised again without privileges. The 100000 bytes
    // written below exceed 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Status written = WriteFileAtomic(file, std::string(100000, 'x'));
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // limit on later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_FALSE(written);
    EXPECT_NE(written.ErrorMessage().find("settings.txt"), std::string::npos);
    EXPECT_EQ(ReadTextFile(file).Value(), "old");
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

}  // namespace
}  // namespace engine
