/*
 * Checks that the settings store keeps its values across reopening, interrupted saves and damaged
 * files. A test writes through Settings, then Reopen loads the file again, so what is read back
 * has been through the text on disk. An entry there is one line with a kind letter, a key and a
 * value, parted by tabs. The store is reached through Settings::Instance, so the file has to be
 * opened before the store is used.
 */
#include "engine/platform/settings.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>

#include "engine/platform/files.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

// GoogleTest builds a new fixture for each test, so the folder and file path are set up afresh.
// The folder must be declared before the file, because members are initialized in that order and
// the path is made from the folder.
class SettingsTest : public ::testing::Test {
  protected:
    Settings& Reopen() {
        Settings::Open(file);
        return Settings::Instance();
    }
    testsupport::TempFolder folder;
    std::filesystem::path file = folder / "settings.txt";
};

TEST_F(SettingsTest, EveryKindSurvivesAReopen) {
    using namespace std::string_literals;
    // Tab and newline also separate fields and entries in the file, so they must be escaped there.
    // The s suffix keeps the text after the zero byte, where a plain C string would end.
    const std::string awkward = "tab\there\nnew \\ line\r\x01\x7f\0end \xc3\xa9"s;
    Settings& store = Reopen();
    store.SetString("NAME", awkward);
    store.SetString("", "empty key");
    store.SetString("key\twith\\escapes", "");
    store.SetInt("BUCKSCOUNT", std::numeric_limits<std::int32_t>::min());
    store.SetInt("max", std::numeric_limits<std::int32_t>::max());
    store.SetFloat("GRAVITYFACTOR", 0.1f);
    store.SetString("Mixed", "lower");
    store.SetString("MIXED", "upper");

    Settings& again = Reopen();
    EXPECT_EQ(again.GetString("NAME"), awkward);
    EXPECT_EQ(again.GetString(""), "empty key");
    EXPECT_EQ(again.GetString("key\twith\\escapes"), "");
    EXPECT_EQ(again.GetInt("BUCKSCOUNT"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(again.GetInt("max"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(again.GetFloat("GRAVITYFACTOR"), 0.1f);
    EXPECT_EQ(again.GetString("Mixed"), "lower");
    EXPECT_EQ(again.GetString("MIXED"), "upper");
    EXPECT_FALSE(again.Has("mixed"));
}

TEST_F(SettingsTest, KindReplacementAndDeletePersist) {
    Settings& store = Reopen();
    store.SetInt("K", 5);
    // A key has one kind at a time: the string replaces the integer, so after reopening GetInt
    // finds nothing rather than the old 5.
    store.SetString("K", "five");
    store.SetFloat("GONE", 1.5f);
    store.Delete("GONE");
    store.Delete("NEVER");

    Settings& again = Reopen();
    EXPECT_EQ(again.GetInt("K"), std::nullopt);
    EXPECT_EQ(again.GetFloat("K"), std::nullopt);
    EXPECT_EQ(again.GetString("K"), "five");
    EXPECT_FALSE(again.Has("GONE"));
}

TEST_F(SettingsTest, BatchSavesOnceWhenTheLastOneCloses) {
    Settings& store = Reopen();
    store.SetInt("BEFORE", 1);
    {
        Settings::Batch outer;
        store.SetInt("A", 2);
        {
            // Closing this inner batch must not save yet; only the end of the outer one may write
            // A and B.
            Settings::Batch inner;
            store.SetFloat("B", 3.5f);
        }
        // Still inside the outer batch: the file holds only what was saved before it.
        auto onDisk = ReadTextFile(file);
        ASSERT_TRUE(onDisk.Ok());
        // The tabs make this match A as a whole key, not a letter inside another word.
        EXPECT_EQ(onDisk.Value().find("\tA\t"), std::string::npos);
        EXPECT_EQ(store.GetInt("A"), 2);
    }
    Settings& again = Reopen();
    EXPECT_EQ(again.GetInt("BEFORE"), 1);
    EXPECT_EQ(again.GetInt("A"), 2);
    EXPECT_EQ(again.GetFloat("B"), 3.5f);
}

TEST_F(SettingsTest, CrashBetweenWriteAndRenameKeepsThePreviousStore) {
    Reopen().SetInt("BUCKSCOUNT", 41);
    Reopen().SetString("ISMUTED", "True");
    // What a kill leaves: the complete old store and a half-written temporary beside it.
    auto stray = folder / "settings.txt.tmp-0123456789abcdef";
    // The torn value 4 differs from the stored 41, so reading the temporary file by mistake would
    // show.
    ASSERT_TRUE(WriteFileAtomic(stray, std::string("smashwick-settings 1\ni\tBUCKSCOUNT\t4")));

    Settings& store = Reopen();
    EXPECT_EQ(store.GetInt("BUCKSCOUNT"), 41);
    EXPECT_EQ(store.GetString("ISMUTED"), "True");
    EXPECT_FALSE(std::filesystem::exists(stray));
}

TEST_F(SettingsTest, MalformedStoreKeepsEveryReadableEntry) {
    // Good entries stand between bad ones, so stopping at the first bad line would lose some.
    // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits; 1,5 would give 1 if
    // reading simply stopped at the comma. The carriage return after -2.5 is accepted, while the
    // last entry has no newline and is dropped, as its value may be incomplete.
    const std::string content =
        "smashwick-settings 1\n"
        "i\tGOOD_INT\t7\n"
        "garbage without tabs\n"
        "s\tBAD_ESCAPE\tends with \\q\n"
        "i\tNOT_INT\tseven\n"
        "i\tTOO_BIG\t4294967296\n"
        "f\tNOT_FLOAT\t1,5\n"
        "x\tUNKNOWN_KIND\t1\n"
        "s\tGOOD_STRING\tcaf\xc3\xa9\\x01\n"
        "\n"
        "f\tGOOD_FLOAT\t-2.5\r\n"
        "s\tTORN\tcut of";
    ASSERT_TRUE(WriteFileAtomic(file, content));

    Settings& store = Reopen();
    EXPECT_EQ(store.GetInt("GOOD_INT"), 7);
    EXPECT_EQ(store.GetString("GOOD_STRING"), "caf\xc3\xa9\x01");
    EXPECT_EQ(store.GetFloat("GOOD_FLOAT"), -2.5f);
    for (const char* key :
         {"BAD_ESCAPE", "NOT_INT", "TOO_BIG", "NOT_FLOAT", "UNKNOWN_KIND", "TORN"})
        EXPECT_FALSE(store.Has(key)) << key;

    // The unreadable original is kept aside before the first save rewrites the store.
    EXPECT_EQ(ReadTextFile(folder / "settings.txt.bad").Value(), content);
    store.SetInt("NEW", 1);
    Settings& again = Reopen();
    EXPECT_EQ(again.GetInt("GOOD_INT"), 7);
    EXPECT_EQ(again.GetInt("NEW"), 1);
}

TEST_F(SettingsTest, GarbageFileGivesAnEmptyWorkingStore) {
    ASSERT_TRUE(
        WriteFileAtomic(file, std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 0xff, '\n'}));
    Settings& store = Reopen();
    EXPECT_FALSE(store.Has("ANY"));
    store.SetFloat("X", 3.0f);
    EXPECT_EQ(Reopen().GetFloat("X"), 3.0f);
}

TEST_F(SettingsTest, UnreadableStoreIsNeverOverwritten) {
    Reopen().SetString("KEEP", "me");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    if (ReadTextFile(file)) GTEST_SKIP() << "running with rights that ignore file permissions";
    Settings& store = Reopen();
    // The value is kept in memory only. File permissions alone would not prevent a save, since
    // replacing a file by renaming needs rights on the directory, not on the file.
    store.SetInt("K", 1);
    EXPECT_EQ(store.GetInt("K"), 1);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    Settings& again = Reopen();
    EXPECT_EQ(again.GetString("KEEP"), "me");
    EXPECT_FALSE(again.Has("K"));
}

std::vector<float> AwkwardFloats() {
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.1f,
                                 1.0f / 3.0f,
                                 123456.789f,
                                 -1e-30f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    std::mt19937 bits(12345);
    while (values.size() < 64) {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
        // NaN is left out because its sign and payload bits need not survive being written as
        // text. The 12 fixed values are filled up to 64 with seeded random bit patterns, the same
        // on every run.
        if (!std::isnan(f)) values.push_back(f);
    }
    return values;
}

void ExpectFloatsRoundTrip(Settings& store, const std::filesystem::path& file) {
    std::vector<float> values = AwkwardFloats();
    for (std::size_t i = 0; i < values.size(); ++i)
        store.SetFloat("F" + std::to_string(i), values[i]);
    Settings::Open(file);
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto read = Settings::Instance().GetFloat("F" + std::to_string(i));
        ASSERT_TRUE(read) << i;
        // Bits are compared because 0.0f == -0.0f is true, so a lost minus sign would pass an
        // ordinary comparison.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*read), std::bit_cast<std::uint32_t>(values[i]))
            << "value " << values[i];
    }
}

TEST_F(SettingsTest, FloatsRoundTripBitForBit) {
    ExpectFloatsRoundTrip(Reopen(), file);
}

TEST_F(SettingsTest, FloatsIgnoreACommaDecimalLocale) {
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name)) {
            found = name;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no comma-decimal locale installed";
    ExpectFloatsRoundTrip(Reopen(), file);
    // The locale belongs to the whole process and would leak into later tests. This line runs even
    // after a failed ASSERT in the helper, which returns only from the helper itself.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace engine
