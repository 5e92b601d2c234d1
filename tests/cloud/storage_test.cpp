// The storage client against the in-process server.
#include "cloud/storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "test_support.h"

namespace cloud {
namespace {

using testing_support::Await;

// Adds storage helpers to the server fixture. Files go under the fixture's folder, which TearDown
// removes with everything in it.
class StorageTest : public testing_support::ServerTest {
  protected:
    // Each call makes a client with its own options against the same server, so one test can
    // upload with the defaults and download under a smaller cap.
    Storage Open(StorageOptions o = {}) {
        auto s = Storage::FromUrl(server->Origin() + "/v0/b/" + options.bucket, std::move(o));
        EXPECT_TRUE(s) << s.ErrorMessage();
        return s.Value();
    }
    // The name may include a subfolder, as in "dl/kept.txt", but that folder must exist already,
    // since ofstream creates none. Binary mode keeps line ends from being translated.
    std::filesystem::path Local(const std::string& name, const std::string& bytes) {
        auto p = folder / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Contents(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A directory iterator gives entries in no set order, so the names are sorted before a test
    // compares them with a literal list.
    std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Names the result type, which Await cannot deduce from a lambda. The started operation must call
// its callback once only, because setting the promise a second time would throw.
StorageResult Transfer(const std::function<void(StorageCallback)>& start) {
    return Await<StorageResult>(start);
}

TEST_F(StorageTest, UploadDownloadRoundTripWithMetadataAndProgress) {
    std::string bytes(300000, '\0');
    // As 31 is odd, i * 31 modulo 256 passes through all 256 byte values before it repeats (0, 31,
    // ... 248, 23, ...). Zeros, line ends and bytes above 127 must all come back unchanged.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    auto source = Local("scene.v2.txt", bytes);
    auto ref = Open().Root().Child("scenes/abc/Data");

    std::mutex m;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> upload;
    auto put = Transfer([&](StorageCallback d) {
        ref.PutFileAsync(
            source, ".txt", {{"Device", "test box"}, {"Version", "0.1.0"}},
            [&](std::uint64_t n, std::uint64_t total) {
                // Guards against progress calls from another thread. The checks below read the
                // vector without the lock, after the completion has come through Await's future.
                std::lock_guard lock(m);
                upload.emplace_back(n, total);
            },
            d);
    });
    ASSERT_TRUE(put.ok) << put.error;
    EXPECT_EQ(put.metadata.name, "scenes/abc/Data");
    EXPECT_EQ(put.metadata.size, 300000);
    ASSERT_FALSE(upload.empty());
    EXPECT_EQ(upload.back().first, 300000u);
    EXPECT_EQ(upload.back().second, 300000u);
    // Neighbouring reports may repeat a count, but none may step back.
    for (std::size_t i = 1; i < upload.size(); ++i) EXPECT_LE(upload[i - 1].first, upload[i].first);

    auto meta = Transfer([&](StorageCallback d) { ref.GetMetadataAsync(d); });
    ASSERT_TRUE(meta.ok) << meta.error;
    // The content type comes back just as it was passed to the upload, here a file extension.
    EXPECT_EQ(meta.metadata.contentType, ".txt");
    std::map<std::string, std::string> custom{{"Device", "test box"}, {"Version", "0.1.0"}};
    EXPECT_EQ(meta.metadata.custom, custom);
    EXPECT_FALSE(meta.metadata.md5Hash.empty());

    auto downloads = folder / "downloads";
    std::filesystem::create_directories(downloads);
    std::uint64_t lastProgress = 0;
    auto get = Transfer([&](StorageCallback d) {
        ref.GetFileAsync(
            downloads / "abc.txt", [&](std::uint64_t n, std::uint64_t) { lastProgress = n; }, d);
    });
    ASSERT_TRUE(get.ok) << get.error;
    EXPECT_EQ(Contents(downloads / "abc.txt"), bytes);
    EXPECT_EQ(lastProgress, 300000u);
    EXPECT_EQ(FilesIn(downloads), (std::vector<std::string>{"abc.txt"}));  // no temporary left

    auto del = Transfer([&](StorageCallback d) { ref.DeleteAsync(d); });
    ASSERT_TRUE(del.ok) << del.error;
    // Asking for the metadata again shows that the object itself is gone, not only that the delete
    // reported success.
    auto gone = Transfer([&](StorageCallback d) { ref.GetMetadataAsync(d); });
    EXPECT_FALSE(gone.ok);
}

TEST_F(StorageTest, FailedDownloadsLeaveNoFile) {
    auto storage = Open();
    auto dir = folder / "dl";
    std::filesystem::create_directories(dir);

    // A missing object: no file appears, an existing one stays as it was.
    auto missing = Transfer([&](StorageCallback d) {
        storage.Root().Child("scenes/none/Data").GetFileAsync(dir / "none.txt", nullptr, d);
    });
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("404"), std::string::npos) << missing.error;
    // The file is put where the next download would write, so a failure that truncated or removed
    // the target would show in its contents.
    Local("dl/kept.txt", "old");
    auto kept = Transfer([&](StorageCallback d) {
        storage.Root().Child("scenes/none/Data").GetFileAsync(dir / "kept.txt", nullptr, d);
    });
    EXPECT_FALSE(kept.ok);
    EXPECT_EQ(Contents(dir / "kept.txt"), "old");

    // An object over the client's size cap is refused part-way.
    auto big = Local("big.bin", std::string(200000, 'b'));
    ASSERT_TRUE(Transfer([&](StorageCallback d) {
                    storage.Root()
                        .Child("misc/big")
                        .PutFileAsync(big, "application/octet-stream", {}, nullptr, d);
                }).ok);
    StorageOptions small;
    // Only the client opened with these options has the cap. The 200000 byte object was uploaded
    // with the defaults, so the refusal comes from this setting.
    small.maxDownloadBytes = 1000;
    auto capped = Transfer([&](StorageCallback d) {
        Open(small).Root().Child("misc/big").GetFileAsync(dir / "big.bin", nullptr, d);
    });
    EXPECT_FALSE(capped.ok);
    EXPECT_NE(capped.error.find("limit"), std::string::npos) << capped.error;
    // One listing covers the failed downloads so far: neither none.txt nor big.bin nor a partial
    // file under another name may be there.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"kept.txt"}));

    // A source that cannot be opened must be reported through the callback like any other failure,
    // or Await would wait out its bound.
    auto noFile = Transfer([&](StorageCallback d) {
        storage.Root().Child("x").PutFileAsync(folder / "absent", "", {}, nullptr, d);
    });
    EXPECT_FALSE(noFile.ok);
    EXPECT_NE(noFile.error.find("cannot read"), std::string::npos);
}

TEST_F(StorageTest, UploadOverTheServerLimitIsRefused) {
    // 300u << 10 is 307200 bytes, above the limit of 262144.
    auto icon = Local("Icon.png", std::string(300u << 10, 'i'));  // the server allows 256 KiB icons
    auto r = Transfer([&](StorageCallback d) {
        Open().Root().Child("scenes/a/Icon").PutFileAsync(icon, ".png", {}, nullptr, d);
    });
    EXPECT_FALSE(r.ok);
    // The server's HTTP status has to reach the caller inside the error text.
    EXPECT_NE(r.error.find("413"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace cloud
