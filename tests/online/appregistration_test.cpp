/*
 * Drives InitialLog and Log of APPREGISTRATION and compares the whole CSV file they leave with the
 * expected text. InitialLog adds the installation line only to a missing or empty file, while Log
 * appends a click line to whatever is there. The order of the two calls therefore decides the
 * content. The fixture gives each test a new data directory and a fixed clock, so that the time
 * field can be compared exactly.
 */
#include "online/appregistration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "tests/online/online_test_support.h"

namespace {

constexpr std::int64_t kNow = 638700000000000000;  // a moment in December 2024

class AppRegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = online_test::FreshFolder("appregistration");
        engine::DataDirectory::Set(dir);
        engine::Device::SetLocalTimeOverride(kNow);
    }
    // A test may have taken away write permission, and entries of an unwritable folder cannot be
    // removed, so the owner's rights come back first. The error code keeps a failed cleanup from
    // throwing.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::string Text() const {
        auto text = engine::ReadTextFile(dir / "APPREGISTRATION.csv");
        return text ? text.Value() : "<missing>";
    }
    std::size_t Entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename() != "log.txt") ++n;
        return n;
    }
    std::filesystem::path dir;
};

const std::string kInstalled = "ZOR 2;" + std::to_string(kNow) + ";installed;\n";
std::string Click(const std::string& app) {
    return app + ";" + std::to_string(kNow) + ";Cross Promotion;\n";
}

TEST_F(AppRegistrationTest, FirstStartWritesTheInstallationLineAlone) {
    APPREGISTRATION::InitialLog();
    EXPECT_EQ(Text(), kInstalled);
    EXPECT_EQ(Entries(), 1u) << "no temporary is left behind";
}

TEST_F(AppRegistrationTest, LaterStartsLeaveTheFileAsItIs) {
    APPREGISTRATION::InitialLog();
    APPREGISTRATION::Log("org.example.fezzit");
    // The clock moves on so that a rewritten or second installation line would show a different
    // time.
    engine::Device::SetLocalTimeOverride(kNow + 10'000'000);
    APPREGISTRATION::InitialLog();
    EXPECT_EQ(Text(), kInstalled + Click("org.example.fezzit"));
}

TEST_F(AppRegistrationTest, ClickBeforeTheFirstStartMeansNoInstallationLine) {
    APPREGISTRATION::Log("org.example.bomra");
    APPREGISTRATION::InitialLog();
    EXPECT_EQ(Text(), Click("org.example.bomra"));
}

// An older build could stop between creating the file and writing its line; the empty file
// would then have kept the installation line out for good.
TEST_F(AppRegistrationTest, EmptyLeftoverGetsTheInstallationLine) {
    online_test::WriteFile(dir / "APPREGISTRATION.csv", "");
    APPREGISTRATION::InitialLog();
    EXPECT_EQ(Text(), kInstalled);
}

TEST_F(AppRegistrationTest, ClickAfterATornLineStartsAFreshLine) {
    // The fragment lacks its line break; Log supplies one first, so the fragment stays and the
    // click still gets a line of its own.
    online_test::WriteFile(dir / "APPREGISTRATION.csv", kInstalled + "org.exa");
    APPREGISTRATION::Log("org.example.skarn");
    EXPECT_EQ(Text(), kInstalled + "org.exa\n" + Click("org.example.skarn"));
}

TEST_F(AppRegistrationTest, SeparatorsInTheTokenCannotAddFields) {
    APPREGISTRATION::Log("a;b\nc");
    EXPECT_EQ(Text(), Click("a_b_c"));
}

TEST_F(AppRegistrationTest, UnwritableDirectoryIsLoggedAndChangesNothing) {
    // Permission bits do not bind root, so the file would be created and the check at the end
    // would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    // Read and execute stay so that exists() can still look into the folder.
    std::filesystem::permissions(
        dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    APPREGISTRATION::InitialLog();
    APPREGISTRATION::Log("org.example.fezzit");
    EXPECT_FALSE(std::filesystem::exists(dir / "APPREGISTRATION.csv"));
}

}  // namespace
