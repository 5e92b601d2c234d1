// The persistent key-value settings store: strings, 32-bit integers and floats, with a presence
// test. A key holds one value of one kind; writing another kind replaces it. Every write is
// saved at once and durably: a process killed at any moment leaves the last saved value or the
// one before it, never a corrupt or empty store. A malformed store file is reported in the log
// and the store starts from the values it can read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace engine {

class Settings {
  public:
    // The store of the current data directory (DataDirectory::Path() / "settings.txt"), opened
    // on first use. Game thread only.
    static Settings& Instance();
    // Opens the store at `file` instead (tests); the instance reads that file from now on.
    static void Open(const std::filesystem::path& file);

    void SetString(const std::string& key, const std::string& value);
    void SetInt(const std::string& key, std::int32_t value);
    void SetFloat(const std::string& key, float value);

    std::optional<std::string> GetString(const std::string& key) const;
    std::optional<std::int32_t> GetInt(const std::string& key) const;
    std::optional<float> GetFloat(const std::string& key) const;
    bool Has(const std::string& key) const;
    void Delete(const std::string& key);

    // The file the store lives in.
    const std::filesystem::path& File() const { return file_; }

    using Value = std::variant<std::string, std::int32_t, float>;
    // The store's file for `values`, exactly as a save writes it: a test or tool that seeds a
    // game's settings before the game starts writes this text, so it never re-implements the
    // format's escaping.
    static std::string FileText(const std::map<std::string, Value>& values);

    // While a Batch is alive, writes only change the store in memory; the last Batch to close
    // saves once. Each save costs two fsyncs (about 10 ms), so a caller that writes several
    // keys together (the game's settings save) holds one Batch around them. A crash inside
    // the batch leaves the store as it was before it, which is still a state it was in.
    class Batch {
      public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };

  private:
    Settings() = default;

    void Load(const std::filesystem::path& file);
    void Put(const std::string& key, Value value);
    void Save();

    std::filesystem::path file_;
    std::map<std::string, Value> values_;
    bool saveFailing_ = false;
    int batchDepth_ = 0;
    bool batchDirty_ = false;
    bool unreadable_ = false;  // the file exists but could not be read: never overwritten
};

}  // namespace engine
