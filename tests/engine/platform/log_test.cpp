/*
 * Drives the static logger from outside and inspects both of its outputs, captured stderr and the
 * log files in a temporary folder. DataDirectory::Set decides where the files go, while
 * SetStderrLevel changes a threshold that stays in force for later calls. The tests cover level
 * filtering, rotation under concurrent writers and a log file that cannot be opened.
 */
#include "engine/platform/log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <thread>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "testsupport/temp_folder.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace engine {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "2026-12-23T12:00:00.123 " in front of the level.
bool HasTimestamp(const std::string& line) {
    // Each 'd' stands for any digit and every other character must match itself, including the
    // final space.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd ";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(line[i]));
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

TEST(Log, LinesGoToStderrAndTheFileByLevel) {
    testsupport::TempFolder folder;
    ::testing::internal::CaptureStderr();
    // Logged before Set, yet expected as the first line of the file, so early messages must be
    // kept until the folder is known.
    Log::Warning("before the folder is known");
    DataDirectory::Set(folder.Path());
    EXPECT_EQ(Log::FilePath(), (folder / "log.txt").string());
    Log::Debug("hidden debug");
    Log::Info("two\nlines");
    // Raising the stderr threshold must not silence the file: the next warning is expected there
    // and not on stderr.
    Log::SetStderrLevel(LogLevel::ERROR);
    Log::Warning("file only");
    Log::SetStderrLevel(LogLevel::DEBUG);
    Log::Debug("asked-for debug");
    std::string err = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> file = Lines(ReadTextFile(folder / "log.txt").Value());
    // Four of the five messages reach the file; "hidden debug" is in neither output, since debug
    // had not yet been asked for.
    ASSERT_EQ(file.size(), 4u) << ReadTextFile(folder / "log.txt").Value();
    for (const std::string& line : file) EXPECT_TRUE(HasTimestamp(line)) << line;
    EXPECT_NE(file[0].find(" WARNING before the folder is known"), std::string::npos);
    // The newline is written as a backslash and an n, so one message stays one line.
    EXPECT_NE(file[1].find(" INFO two\\nlines"), std::string::npos);
    EXPECT_NE(file[2].find(" WARNING file only"), std::string::npos);
    EXPECT_NE(file[3].find(" DEBUG asked-for debug"), std::string::npos);

    EXPECT_EQ(err.find("hidden debug"), std::string::npos);
    EXPECT_EQ(err.find("file only"), std::string::npos);
    EXPECT_NE(err.find("asked-for debug"), std::string::npos);
    EXPECT_NE(err.find("two\\nlines"), std::string::npos);
}

TEST(Log, RotatesAtOneMebibyteAndKeepsWholeLinesAcrossThreads) {
    testsupport::TempFolder folder;
    DataDirectory::Set(folder.Path());
    Log::SetStderrLevel(LogLevel::ERROR);
    // 4 threads times 2000 lines times 200 bytes is 1.6 million bytes of payload alone, enough to
    // pass one mebibyte and force a rotation.
    const std::string payload(200, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) Log::Info("thread " + std::to_string(t) + " " + payload);
        });
    }
    // All writers must finish before the sizes and contents are read.
    for (auto& thread : threads) thread.join();

    auto current = std::filesystem::file_size(folder / "log.txt");
    auto old = std::filesystem::file_size(folder / "log.1.txt");
    EXPECT_LE(current, static_cast<std::uintmax_t>(Log::kRotateBytes));
    EXPECT_LE(old, static_cast<std::uintmax_t>(Log::kRotateBytes));
    // The rotated file must be nearly full: a line here is far shorter than 1000 bytes, so a
    // larger gap would mean it rotated too early.
    EXPECT_GT(old, static_cast<std::uintmax_t>(Log::kRotateBytes) - 1000);
    for (const char* name : {"log.txt", "log.1.txt"}) {
        std::string text = ReadTextFile(folder / name).Value();
        ASSERT_EQ(text.back(), '\n');
        for (const std::string& line : Lines(text)) {
            // A line cut by the rotation or mixed with another thread's text would lose its full
            // payload ending.
            ASSERT_TRUE(line.size() > payload.size() && line.ends_with(" " + payload)) << line;
        }
    }
}

TEST(Log, UnwritableFileIsNotedOnceAndNeverThrows) {
    testsupport::TempFolder folder;
    std::filesystem::create_directory(folder / "log.txt");  // the file cannot be opened
    ::testing::internal::CaptureStderr();
    DataDirectory::Set(folder.Path());
    Log::Info("one");
    Log::Info("two");
    std::string err = ::testing::internal::GetCapturedStderr();
    std::size_t first = err.find("log file");
    ASSERT_NE(first, std::string::npos) << err;
    // Searching from just past the first hit proves that the second message did not repeat the
    // note.
    EXPECT_EQ(err.find("log file", first + 1), std::string::npos) << err;
    EXPECT_NE(err.find("INFO two"), std::string::npos);
}

}  // namespace
}  // namespace engine
