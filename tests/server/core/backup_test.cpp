// Backups taken under a running, writing server, restored into a new folder; hostile archives;
// the data folder's modes.

#include "server/core/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "server/core/default_rules.h"
#include "server/core/tar.h"
#include "server/core/tree_store.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
    // A file that cannot be opened reads as an empty string, so a comparison with expected content
    // fails instead of throwing.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned Mode(const fs::path& path) {
    struct stat st {};
    // lstat looks at a symbolic link itself and not at its target. The mask below keeps the
    // setuid, setgid and sticky bits, so comparing with 0600 also rules those out.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Everything below `dir`, as relative names, so a refused restore can be shown to add nothing.
std::set<std::string> Listing(const fs::path& dir) {
    // The sorted set makes two listings comparable whatever order the folder is walked in. It
    // holds names alone, so a changed content has to be checked separately.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// One server on a data folder, with open namespaces and no write limits: the writers here are
// all one address.
struct Running {
    // Storage requests on a connection of their own.
    struct Client {
        explicit Client(int port) : http("127.0.0.1", port) {}
        int Upload(const std::string& name, const std::string& data) {
            auto r = http.Post("/v0/b/smashwick/o?name=" + Encode(name), data, "text/plain");
            // No answer at all becomes -1, which fails a comparison with 200 like any refused
            // upload.
            return r ? r->status : -1;
        }
        // The object's bytes, or "<404>" and the like.
        std::string Download(const std::string& name) {
            auto r = http.Get("/v0/b/smashwick/o/" + Encode(name) + "?alt=media");
            if (!r) return "<no answer>";
            // The angle brackets keep a status apart from the contents these tests store, so a
            // failed download cannot pass for an object.
            return r->status == 200 ? r->body : "<" + std::to_string(r->status) + ">";
        }
        httplib::Client http;
    };

    explicit Running(const fs::path& dir, BlobStore blobStore = BlobStore::FOLDER) {
        ServerOptions o;
        o.dataDir = dir;
        o.blobStore = blobStore;
        o.openAccess = true;
        o.writesPerSecondPerIp = 0;
        o.writesPerSecondPerUid = 0;
        std::string error;
        srv = Server::Start(o, &error);
        // EXPECT lets the constructor finish without a server. The client then stays null, and
        // Upload and Download answer with their failure values.
        EXPECT_TRUE(srv) << error;
        if (srv) client = std::make_unique<Client>(srv->Port());
    }
    int Upload(const std::string& name, const std::string& data) {
        return client ? client->Upload(name, data) : -1;
    }
    std::string Download(const std::string& name) {
        return client ? client->Download(name) : "<no server>";
    }
    static std::string Encode(const std::string& name) {
        std::string out;
        // Just the slash is escaped, which is enough for the names used here: "files/3" becomes
        // "files%2F3" and stays one segment of the path.
        for (char c : name) out += c == '/' ? std::string("%2F") : std::string(1, c);
        return out;
    }
    std::unique_ptr<Server> srv;
    // Declared after the server, so it is destroyed first and its connection is gone before the
    // server stops.
    std::unique_ptr<Client> client;
};

class BackupTest : public ::testing::Test {
  protected:
    // Data folders, archives and restored folders lie side by side below this root, so one listing
    // of it shows whatever a restore leaves behind.
    void SetUp() override { root = FreshDir("backup"); }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code reports a failed removal without throwing out of the
        // teardown.
        fs::remove_all(root, ec);
    }
    fs::path root;
};

TEST_F(BackupTest, TakenWhileAServerWritesAndRestoredWhole) {
    const fs::path live = root / "live";
    fs::create_directories(live / "rules");
    // A rules file for a namespace nobody writes here, and house ads: both travel with the data.
    std::ofstream(live / "rules" / "tobrack.json") << DefaultRulesText("tobrack");
    std::ofstream(live / "ads.json") << R"({"ads": []})";
    // Held by pointer so that the server can be stopped in the middle of the test.
    auto server = std::make_unique<Running>(live);
    ASSERT_TRUE(server->srv);
    std::map<std::string, std::string> kept;  // objects nobody touches once the backup begins
    for (int i = 0; i < 12; ++i) {
        // The sizes run from 0 bytes for object 0 to 3300 bytes of 'l' for object 11, so the
        // archive has to carry an empty member as well as members of several blocks.
        const std::string name = "files/" + std::to_string(i), data = std::string(i * 300, 'a' + i);
        ASSERT_EQ(server->Upload(name, data), 200);
        kept[name] = data;
    }

    // A writer that keeps writing database nodes and replacing objects (each replacement
    // retires a blob) until told to stop.
    std::atomic<int> acknowledged{0};
    std::atomic<bool> stop{false}, failed{false};
    // The writer alone touches this map while it runs. The test reads it after the join, so it
    // needs no lock.
    std::map<std::string, std::set<std::string>> versions;  // what each churned object held
    std::thread writer([&, port = server->srv->Port()] {
        Running::Client c(port);
        for (int n = 0; !stop; ++n) {
            // Key and value carry the same number, so the expected content can be worked out later
            // without a record of it.
            auto r = c.http.Put("/w/k" + std::to_string(n) + ".json", std::to_string(n),
                                "application/json");
            if (!r || r->status != 200) break;
            // Raised once the server has answered 200, so keys 0 to acknowledged - 1 are known to
            // be stored.
            acknowledged = n + 1;
            // With n at 0, 5, 10 and 15 the names are churn/0, churn/2, churn/1 and churn/0 again,
            // so from the fourth upload on an existing object is replaced.
            if (n % 5 == 0) {
                const std::string name = "churn/" + std::to_string(n % 3);
                const std::string data = "version " + std::to_string(n);
                // Noted before the upload, because the backup may catch the new bytes before their
                // answer has reached this thread.
                versions[name].insert(data);
                if (c.Upload(name, data) != 200) break;
            }
        }
        // Leaving the loop by a break while nobody asked for a stop means a request failed. The
        // flag also releases waitFor, which would otherwise wait for a count that never comes.
        failed = !stop;
    });
    auto waitFor = [&](int count) {
        while (acknowledged < count && !failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    waitFor(100);
    // These writes were acknowledged before the backup began, so the restored tree must hold each
    // of them.
    const int before = acknowledged;
    const fs::path archive = root / "live.tar";
    BackupReport made;
    std::string error;
    ASSERT_TRUE(BackupDataDir(live, archive, &made, &error)) << error;
    // At least 50 more writes must succeed during the copy or after it, so the backup has not
    // brought the writer to a halt.
    waitFor(before + 50);
    stop = true;
    writer.join();
    ASSERT_FALSE(failed);
    const std::string secret = ReadAll(live / "secret");
    server.reset();

    EXPECT_EQ(Mode(archive), 0600u);
    EXPECT_FALSE(fs::exists(root / "live.tar.tmp"));
    // A lower bound, since the number of churned blobs caught by the copy depends on timing.
    EXPECT_GE(made.blobs, kept.size());
    // The comparison is exact and ordered, with the database last. It also shows that the server's
    // lock file is not part of a backup.
    EXPECT_EQ(made.files, (std::vector<std::string>{"secret", "ads.json", "rules/tobrack.json",
                                                    "database.sqlite"}));
    // The operator's own tar reads it.
    FILE* listing = ::popen(("tar -tf " + archive.string() + " 2>&1").c_str(), "r");
    ASSERT_TRUE(listing);
    std::string names;
    // The command sends its errors to the same stream, so a failure message below shows what tar
    // complained about.
    for (char buffer[4096]; std::fgets(buffer, sizeof buffer, listing);) names += buffer;
    EXPECT_EQ(::pclose(listing), 0) << names;
    EXPECT_NE(names.find("rules/tobrack.json\n"), std::string::npos) << names;
    EXPECT_NE(names.find("blobs/"), std::string::npos) << names;

    const fs::path restored = root / "restored";
    RestoreReport report;
    ASSERT_TRUE(RestoreDataDir(archive, restored, &report, &error)) << error;
    // The target did not exist, so there was nothing to move out of the way.
    EXPECT_TRUE(report.movedAside.empty());
    EXPECT_EQ(report.blobs, made.blobs);
    EXPECT_EQ(ReadAll(restored / "secret"), secret);
    EXPECT_EQ(ReadAll(restored / "ads.json"), R"({"ads": []})");
    EXPECT_EQ(ReadAll(restored / "rules" / "tobrack.json"), DefaultRulesText("tobrack"));

    Running again(restored);
    ASSERT_TRUE(again.srv);
    auto tree = again.client->http.Get("/w.json");
    ASSERT_TRUE(tree && tree->status == 200);
    const Json w = Json::parse(tree->body);
    // A missing key yields -1, which equals no n. Keys from `before` upwards may or may not have
    // made it into the copy and are left unchecked.
    for (int n = 0; n < before; ++n) ASSERT_EQ(w.value("k" + std::to_string(n), -1), n) << n;
    for (const auto& [name, data] : kept) EXPECT_EQ(again.Download(name), data) << name;
    // A churned object holds one of its versions, as its record says, or is absent only if it
    // was first written after the copy.
    for (const auto& [name, seen] : versions) {
        const std::string data = again.Download(name);
        EXPECT_TRUE(seen.count(data) || data == "<404>") << name << ": " << data;
    }

    // Only the owner reads the restored folder, and the running server keeps it so.
    for (const char* folder : {"", "blobs", "rules"}) EXPECT_EQ(Mode(restored / folder), 0700u);
    // The -wal and -shm files are the ones SQLite keeps beside an open database, so this has to
    // run while the restored server is still up.
    for (const char* file : {"database.sqlite", "database.sqlite-wal", "database.sqlite-shm",
                             "secret", "ads.json", "rules/tobrack.json"})
        EXPECT_EQ(Mode(restored / file), 0600u) << file;
    for (const auto& blob : fs::directory_iterator(restored / "blobs"))
        EXPECT_EQ(Mode(blob.path()), 0600u);
}

TEST_F(BackupTest, AnObjectWhoseBlobVanishedIsLeftOutWithItsRecord) {
    const fs::path live = root / "live";
    {
        // The block ends the server before its files are changed by hand.
        Running server(live);
        ASSERT_EQ(server.Upload("a", "first"), 200);
        ASSERT_EQ(server.Upload("b", "second"), 200);
    }
    // What a delete between the database copy and the blob copy leaves: a record whose blob
    // is gone.
    std::vector<fs::path> blobs;
    for (const auto& e : fs::directory_iterator(live / "blobs")) blobs.push_back(e.path());
    ASSERT_EQ(blobs.size(), 2u);
    // Folder order is unspecified, so the bytes are read before the removal to learn which of the
    // two objects loses its blob.
    const std::string gone = ReadAll(blobs[0]);
    fs::remove(blobs[0]);

    BackupReport made;
    std::string error;
    ASSERT_TRUE(BackupDataDir(live, root / "b.tar", &made, &error)) << error;
    ASSERT_EQ(made.leftOut.size(), 1u);
    EXPECT_EQ(made.blobs, 1u);
    RestoreReport report;
    ASSERT_TRUE(RestoreDataDir(root / "b.tar", root / "restored", &report, &error)) << error;
    // The record was dropped from the copied database too. Had it stayed, the restore would refuse
    // the archive for an object without its blob.
    EXPECT_EQ(report.objects, 1u);
    Running again(root / "restored");
    const std::string left = made.leftOut[0];
    // The report gives the object's name, not the name of its blob file.
    EXPECT_EQ(left, gone == "first" ? "a" : "b");
    EXPECT_EQ(again.Download(left), "<404>");
    EXPECT_EQ(again.Download(left == "a" ? "b" : "a"), left == "a" ? "second" : "first");
}

// Bytes kept in the database travel inside its copy, beside the files of objects stored before
// the switch; a restore checks them against their records as it checks files.
TEST_F(BackupTest, BlobsKeptInTheDatabaseTravelInsideIt) {
    const fs::path live = root / "live";
    {
        Running server(live);
        ASSERT_EQ(server.Upload("a", "in a file"), 200);
    }
    {
        // The same folder is reopened with the other setting: "a" keeps its file, while "b"
        // becomes a row.
        Running server(live, BlobStore::DATABASE);
        ASSERT_EQ(server.Upload("b", "in a row"), 200);
    }
    BackupReport made;
    std::string error;
    ASSERT_TRUE(BackupDataDir(live, root / "b.tar", &made, &error)) << error;
    EXPECT_TRUE(made.leftOut.empty());
    // This counts blob files, so it covers "a" alone. The count of objects after the restore
    // covers both.
    EXPECT_EQ(made.blobs, 1u);
    RestoreReport report;
    ASSERT_TRUE(RestoreDataDir(root / "b.tar", root / "restored", &report, &error)) << error;
    EXPECT_EQ(report.objects, 2u);
    {
        Running again(root / "restored");
        EXPECT_EQ(again.Download("a"), "in a file");
        EXPECT_EQ(again.Download("b"), "in a row");
    }

    // The first statement shrinks the 8 bytes of "in a row" to a single one, which the error must
    // report as the size found. The second leaves the record without any bytes.
    const struct {
        const char* what;
        const char* sql;
        const char* error;
    } damages[] = {
        {"a row of other bytes", "UPDATE blobs SET data=x'00'", "its blob in the database has 1"},
        {"a row gone", "DELETE FROM blobs", "has no blob in the database"},
    };
    for (const auto& d : damages) {
        // Each damage starts from a new copy, so neither adds to the other and the source folder
        // stays intact.
        const fs::path copy = root / "damaged";
        fs::remove_all(copy);
        fs::copy(live, copy, fs::copy_options::recursive);
        fs::remove(copy / "lock");
        {
            auto store = TreeStore::Open(copy / "database.sqlite", StoreOptions{}, &error);
            ASSERT_TRUE(store) << error;
            bool done = false;
            // `done` keeps the result of the statement apart from that of the surrounding
            // transaction, so both can be checked.
            ASSERT_TRUE(store->Write([&](Txn& txn) { return done = txn.Sql().Exec(d.sql, &error); },
                                     &error));
            ASSERT_TRUE(done) << d.what << ": " << error;
        }
        // The backup accepts the damaged copy. Comparing rows with their records is the restore's
        // part, and that is where the refusal is expected.
        ASSERT_TRUE(BackupDataDir(copy, root / "damaged.tar", &made, &error)) << error;
        EXPECT_FALSE(RestoreDataDir(root / "damaged.tar", root / "refused", &report, &error))
            << d.what;
        EXPECT_NE(error.find(d.error), std::string::npos) << d.what << ": " << error;
        // The refusal leaves not even an empty target folder.
        EXPECT_FALSE(fs::exists(root / "refused")) << d.what;
        fs::remove(root / "damaged.tar");
    }
}

TEST_F(BackupTest, ABackupIsNeverWrittenAmongTheBlobs) {
    // The next start would sweep it away as a blob no object points at.
    const fs::path live = root / "live";
    { Running server(live); }
    BackupReport made;
    std::string error;
    EXPECT_FALSE(BackupDataDir(live, live / "blobs" / "b.tar", &made, &error));
    EXPECT_NE(error.find("write it elsewhere"), std::string::npos) << error;
    // The refusal comes before anything is created there, a temporary file included.
    EXPECT_TRUE(fs::is_empty(live / "blobs"));
}

// A hand-made archive: each member's header as given, then its data.
std::string Pack(const std::vector<std::pair<TarEntry, std::string>>& members,
                 bool endMarker = true) {
    std::string out;
    for (const auto& [entry, data] : members) {
        unsigned char header[kTarBlock];
        std::string error;
        // The entry goes into the header as given, with its hostile name or type, and still gets a
        // valid checksum. The restore thus has to refuse it for what it says.
        EXPECT_TRUE(EncodeTarHeader(entry, header, &error)) << error;
        out.append(reinterpret_cast<const char*>(header), kTarBlock);
        out += data;
        // Data is padded to whole blocks. The 7 bytes of "payload" get 505 zeros in a block of
        // 512; the outer remainder keeps data that already fills its blocks from getting another
        // one.
        out.append((kTarBlock - data.size() % kTarBlock) % kTarBlock, '\0');
    }
    // Two blocks of zeros end a tar archive. Without them a reader cannot tell a complete archive
    // from one cut between members.
    if (endMarker) out.append(2 * kTarBlock, '\0');
    return out;
}

TEST_F(BackupTest, HostileArchivesAreRefusedWithNothingWritten) {
    // A genuine backup to draw a database and a blob from.
    const fs::path live = root / "live";
    {
        Running server(live);
        ASSERT_EQ(server.Upload("a", "payload"), 200);
    }
    BackupReport made;
    std::string error;
    ASSERT_TRUE(BackupDataDir(live, root / "good.tar", &made, &error)) << error;
    std::map<std::string, std::string> members;
    {
        int fd = ::open((root / "good.tar").c_str(), O_RDONLY);
        TarReader reader(fd);
        for (;;) {
            TarEntry e;
            bool end = false;
            ASSERT_TRUE(reader.Next(&e, &end, &error)) << error;
            // Reaching the end is a success with this flag set, distinct from an archive that
            // cannot be read.
            if (end) break;
            // CopyData writes to a descriptor, so each member passes through this one scratch
            // file, truncated every time.
            const fs::path tmp = root / "member";
            int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_TRUE(reader.CopyData(out, &error)) << error;
            ::close(out);
            members[e.name] = ReadAll(tmp);
        }
        ::close(fd);
    }
    std::string blobName;
    // Searching backwards from position 0 tests for the prefix. The server stored a single object,
    // so one blob name is found.
    for (const auto& [name, data] : members)
        if (name.rfind("blobs/", 0) == 0) blobName = name;
    ASSERT_FALSE(blobName.empty());
    const std::string db = members["database.sqlite"];
    const std::string blob = members[blobName];
    // The header's size is taken from the data, so members made here are honest about their
    // length. The case with a false size patches the header afterwards.
    auto file = [](const std::string& name, const std::string& data, char type = '0') {
        return std::pair<TarEntry, std::string>{{name, data.size(), 0600, 0, type}, data};
    };
    // This same archive is restored at the end, which shows that the refusals do not come from the
    // way Pack builds archives.
    const std::string good = Pack({file(blobName, blob), file("database.sqlite", db)});
    std::string longer = good;  // the blob's header claims more bytes than follow it
    {
        unsigned char header[kTarBlock];
        ASSERT_TRUE(EncodeTarHeader({blobName, blob.size() + 700, 0600}, header, &error));
        // The header now claims 707 bytes where 7 follow. With blocks of 512 the reader takes two
        // blocks as data, swallowing the database's header, and then looks for a header in the
        // database's own bytes, where the checksum fails.
        longer.replace(0, kTarBlock, reinterpret_cast<const char*>(header), kTarBlock);
    }
    std::string corrupt = db;  // a page of the database overwritten
    // Makes sure the range overwritten next lies inside the file.
    ASSERT_GT(corrupt.size(), 8192u);
    // The first 4096 bytes stay as they were, SQLite's file header among them, so the file still
    // looks like a database and the integrity check has to find the damage.
    std::fill(corrupt.begin() + 4096, corrupt.begin() + 4200, '\x55');

    // The expected text pins down which check refuses, since an archive turned away for another
    // reason would prove nothing. Several rows lack a database as well, yet must fail for their
    // name or type, so those checks come before the search for missing members. The blob of
    // another size has 8 bytes against the 7 recorded for "payload".
    const struct {
        const char* what;
        std::string archive;
        const char* error;
    } cases[] = {
        {"a name that climbs out", Pack({file("../evil", "x"), file("database.sqlite", db)}),
         "leaves the data folder"},
        {"a climb inside a name", Pack({file("blobs/../../evil", "x")}), "leaves the data folder"},
        {"an absolute path", Pack({file("/tmp/evil", "x")}), "absolute"},
        {"a symbolic link", Pack({file(blobName, "", '2'), file("database.sqlite", db)}), "link"},
        {"a hard link", Pack({file("secret", "", '1')}), "link"},
        {"a folder", Pack({file("blobs/x", "", '5')}), "not a regular file"},
        {"an unknown name", Pack({file("notes.txt", "x"), file("database.sqlite", db)}),
         "not a name a backup writes"},
        {"a rules file for a malformed namespace", Pack({file("rules/a.b.json", "{}")}),
         "not a name"},
        {"a name twice", Pack({file(blobName, blob), file(blobName, blob)}), "twice"},
        {"cut inside a member", good.substr(0, kTarBlock + 3), "cut short inside"},
        {"cut without its end marker",
         Pack({file(blobName, blob), file("database.sqlite", db)}, false),
         "without its end marker"},
        {"a size larger than its data", longer, "damaged (after \"blobs/"},
        {"no database", Pack({file(blobName, blob)}), "no database.sqlite"},
        {"a database that is no database", Pack({file("database.sqlite", "hello there")}),
         "integrity check"},
        {"a damaged database", Pack({file(blobName, blob), file("database.sqlite", corrupt)}),
         "integrity check"},
        {"an object without its blob", Pack({file("database.sqlite", db)}), "has no blob"},
        {"a blob of another size", Pack({file(blobName, blob + "!"), file("database.sqlite", db)}),
         "records 7 bytes"},
        {"not an archive at all", std::string(4096, 'x'), "checksum"},
    };
    // The target is a folder in use by nobody; a refusal must leave it and its parent as they
    // were.
    const fs::path target = root / "target";
    fs::create_directories(target);
    std::ofstream(target / "marker") << "untouched";
    for (const auto& c : cases) {
        const fs::path archive = root / "hostile.tar";
        std::ofstream(archive, std::ios::binary | std::ios::trunc) << c.archive;
        // Taken after the archive is written, so the archive is part of both listings and the
        // comparison shows just what the restore added or removed.
        const auto before = Listing(root);
        RestoreReport report;
        EXPECT_FALSE(RestoreDataDir(archive, target, &report, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Listing(root), before) << c.what;
        // The listings compare names, so the content of the marker is checked on its own.
        EXPECT_EQ(ReadAll(target / "marker"), "untouched") << c.what;
    }
    // This is where "../evil" would land if it were resolved against the target.
    EXPECT_FALSE(fs::exists(root / "evil"));
    // The genuine members, repacked, restore.
    std::ofstream(root / "repacked.tar", std::ios::binary) << good;
    RestoreReport report;
    // The same target is accepted once the archive is sound, so the folder was not the cause of
    // the refusals.
    EXPECT_TRUE(RestoreDataDir(root / "repacked.tar", target, &report, &error)) << error;
}

TEST_F(BackupTest, RestoreOverAFolderInUseIsRefusedAndOtherwiseMovesItAside) {
    const fs::path live = root / "live";
    auto server = std::make_unique<Running>(live);
    ASSERT_EQ(server->Upload("a", "old"), 200);
    BackupReport made;
    std::string error;
    ASSERT_TRUE(BackupDataDir(live, root / "a.tar", &made, &error)) << error;
    // The live folder moves on after the backup, so "old" and "newer" tell later which state a
    // folder holds.
    ASSERT_EQ(server->Upload("a", "newer"), 200);

    const auto before = Listing(root);
    RestoreReport report;
    EXPECT_FALSE(RestoreDataDir(root / "a.tar", live, &report, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    // The refused restore has neither moved the folder aside nor left a partly unpacked one next
    // to it.
    EXPECT_EQ(Listing(root), before);
    EXPECT_EQ(server->Download("a"), "newer");
    // A second server on the folder is refused the same way.
    ServerOptions second;
    second.dataDir = live;
    EXPECT_FALSE(Server::Start(second, &error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    // Stopping the server frees the folder, and the same restore then goes through.
    server.reset();
    ASSERT_TRUE(RestoreDataDir(root / "a.tar", live, &report, &error)) << error;
    ASSERT_FALSE(report.movedAside.empty());
    // The old folder becomes a sibling of the new one. Just the fixed start of its name is
    // compared below.
    EXPECT_EQ(report.movedAside.parent_path(), root);
    EXPECT_EQ(report.movedAside.filename().string().rfind("live.before-restore-", 0), 0u);
    EXPECT_TRUE(fs::exists(report.movedAside / "database.sqlite"));
    // The temporary server stops at the end of the statement. Starting another on the folder moved
    // aside shows that it is still a complete data folder, from which the replaced state can be
    // recovered.
    EXPECT_EQ(Running(live).Download("a"), "old");
    EXPECT_EQ(Running(report.movedAside).Download("a"), "newer");
}

TEST_F(BackupTest, DataFolderModesAreTightened) {
    // A folder an older build made with the usual umask is made private at the next start.
    const fs::path live = root / "live";
    // The modes are set explicitly afterwards, because those of new folders depend on the umask
    // the test runs under.
    fs::create_directories(live / "blobs");
    ::chmod(live.c_str(), 0755);
    ::chmod((live / "blobs").c_str(), 0775);
    {
        // An empty file is enough: SQLite takes it for a new database, so the server can start on
        // it and the wide mode is there to be tightened.
        std::ofstream(live / "database.sqlite");
        ::chmod((live / "database.sqlite").c_str(), 0644);
        Running server(live);
        ASSERT_TRUE(server.srv);
    }
    // The test made no rules folder, secret or lock. The start creates them, and they must be
    // private like the ones it found.
    for (const char* folder : {"", "blobs", "rules"}) EXPECT_EQ(Mode(live / folder), 0700u);
    EXPECT_EQ(Mode(live / "database.sqlite"), 0600u);
    EXPECT_EQ(Mode(live / "secret"), 0600u);
    EXPECT_EQ(Mode(live / "lock"), 0600u);
}

}  // namespace
}  // namespace server::testing
