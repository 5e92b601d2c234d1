/*
 * Holds typed values in a map and mirrors them to a text file. The first access loads the file;
 * after that reads come from the map, and each change rewrites the whole file unless a Batch is
 * open or the store was unreadable. Loading keeps the lines it can parse and copies a damaged
 * original aside before any later save can replace it. The mutex guards only the opening of the
 * store, not the values.
 */
#include "engine/platform/settings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/numbers.h"

// The store's file: a header line "smashwick-settings 1", then one entry per line,
//   <kind> TAB <key> TAB <value>
// where kind is s (string), i (32-bit integer) or f (float). Keys and values escape backslash,
// tab, line breaks and other control bytes (\\ \t \n \r \xHH), so any byte string survives.
// Floats are written in the shortest form that reads back to the same bits, independent of the
// process locale.

namespace engine {

namespace {

constexpr std::string_view kHeaderWord = "smashwick-settings";
constexpr int kFormatVersion = 1;
// Limits the log lines per load; further bad lines are still counted in the closing summary.
constexpr int kReportedBadLines = 5;

// Escaping tabs and line breaks is what lets ParseLine split on raw ones. Byte 0x1f becomes \x1f,
// while bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
void AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the < 0x20 test and
        // index kHex out of range.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += "\\x";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0x0f];
                } else {
                    out += c;
                }
        }
    }
}

// Returns -1 for anything that is not a hex digit. Upper case is accepted too, although
// AppendEscaped writes lower case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reverses AppendEscaped. A lone backslash at the end, an unknown escape letter or \x without two
// hex digits fails the whole text rather than giving a partial value.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x': {
                // For \x41 high is 4 and low is 1, giving 65, "A". A digit past the end counts as
                // -1, so a cut escape is refused without reading beyond the text.
                int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
                int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
                if (high < 0 || low < 0) return std::nullopt;
                out += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The whole text must be one number in range: "12a", "" and, for a 32-bit integer, "2147483648"
// all give nullopt.
template <class Number>
std::optional<Number> ParseNumber(std::string_view text) {
    Number value{};
    const char* end = text.data() + text.size();
    std::from_chars_result read;
    if constexpr (std::is_floating_point_v<Number>)
        read = FromChars(text.data(), end, value);
    else
        read = std::from_chars(text.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end || text.empty()) return std::nullopt;
    return value;
}

// The buffer has ample room, as the longest 32-bit integer, -2147483648, takes 11 characters. A
// failed conversion gives an empty string, which ParseNumber would refuse on reading.
template <class Number>
std::string FormatNumber(Number value) {
    char buffer[64];
    std::to_chars_result written;
    if constexpr (std::is_floating_point_v<Number>)
        written = ToChars(buffer, buffer + sizeof buffer, value);
    else
        written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : std::string();
}

// The variant is the same type as Settings::Value, so a parsed value moves straight into the map.
struct ParsedEntry {
    std::string key;
    std::variant<std::string, std::int32_t, float> value;
};

// One line of the store; nullopt with `why` set when it cannot be read.
std::optional<ParsedEntry> ParseLine(std::string_view line, std::string& why) {
    std::size_t firstTab = line.find('\t');
    std::size_t secondTab =
        firstTab == std::string_view::npos ? firstTab : line.find('\t', firstTab + 1);
    // Exactly two raw tabs are allowed. Tabs inside keys and values are written escaped, so a
    // third one means a damaged line.
    if (secondTab == std::string_view::npos || line.find('\t', secondTab + 1) != line.npos) {
        why = "not <kind> TAB <key> TAB <value>";
        return std::nullopt;
    }
    std::string_view kind = line.substr(0, firstTab);
    // In "i TAB volume TAB 7" the tabs are at 1 and 8, so the key starts at 2 and is 8 - 1 - 1 = 6
    // characters long.
    auto key = Unescape(line.substr(firstTab + 1, secondTab - firstTab - 1));
    std::string_view rawValue = line.substr(secondTab + 1);
    if (!key) {
        why = "bad escape in the key";
        return std::nullopt;
    }
    if (kind == "s") {
        auto text = Unescape(rawValue);
        if (!text) {
            why = "bad escape in the value";
            return std::nullopt;
        }
        return ParsedEntry{*key, *text};
    }
    if (kind == "i") {
        auto number = ParseNumber<std::int32_t>(rawValue);
        if (!number) {
            why = "not a 32-bit integer";
            return std::nullopt;
        }
        return ParsedEntry{*key, *number};
    }
    if (kind == "f") {
        auto number = ParseNumber<float>(rawValue);
        if (!number) {
            why = "not a float";
            return std::nullopt;
        }
        return ParsedEntry{*key, *number};
    }
    why = "unknown kind";
    return std::nullopt;
}

// Leftovers of a write that a crash cut off between creating the temporary and renaming it.
void RemoveStrayTemporaries(const std::filesystem::path& file) {
    std::error_code ec;
    // A bare file name has no parent path, and its temporaries are then looked for in the current
    // directory.
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    // For settings.txt this matches names starting with "settings.txt.tmp-", so the store itself
    // and its .bad copy are left alone.
    std::string prefix = file.filename().string() + ".tmp-";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code removeError;
            // A failed removal is ignored; the next load tries again.
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

// Decides whether a write would change anything. Values of different kinds always differ, so
// integer 1 and float 1.0 are not the same.
bool SameValue(const std::variant<std::string, std::int32_t, float>& a,
               const std::variant<std::string, std::int32_t, float>& b) {
    if (a.index() != b.index()) return false;
    if (const float* x = std::get_if<float>(&a)) {
        // Comparing bits makes a NaN equal to itself, so setting it repeatedly does not save each
        // time, and keeps 0.0 and -0.0 apart. The index check above guarantees that b holds a
        // float.
        return BitCast<std::uint32_t>(*x) == BitCast<std::uint32_t>(std::get<float>(b));
    }
    return a == b;
}

// The opened flag is shared by Instance and Open, so whichever runs first decides which file is
// loaded.
struct InstanceState {
    std::mutex mutex;
    bool opened = false;
};

InstanceState& Shared() {
    static InstanceState state;
    return state;
}

}  // namespace

Settings& Settings::Instance() {
    static Settings instance;
    InstanceState& s = Shared();
    // Held during Load, so a second caller waits until the store is filled. The mutex is not
    // recursive: nothing Load calls may come back to Instance().
    std::lock_guard lock(s.mutex);
    if (!s.opened) {
        instance.Load(DataDirectory::Path() / "settings.txt");
        s.opened = true;
    }
    return instance;
}

void Settings::Open(const std::filesystem::path& file) {
    // Marked as opened first, so Instance() does not also load the default store.
    InstanceState& s = Shared();
    {
        // The lock must be released before Instance() below, which takes the same mutex and would
        // otherwise deadlock.
        std::lock_guard lock(s.mutex);
        s.opened = true;
    }
    Settings& instance = Instance();
    // Refills the existing object, so references obtained earlier stay valid but see the new
    // file's values.
    instance.Load(file);
}

void Settings::Load(const std::filesystem::path& file) {
    file_ = file;
    values_.clear();
    saveFailing_ = false;
    unreadable_ = false;
    // Done before the existence check, so leftovers go even when the very first save was cut off
    // and no store exists yet.
    RemoveStrayTemporaries(file);

    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;  // a first start
    auto text = ReadTextFile(file);
    if (!text) {
        // Saving over a store that exists but cannot be read would destroy it, so this run
        // keeps its changes in memory only.
        Log::Error("settings store: " + text.ErrorMessage() +
                   "; starting with no settings, changes will not be saved");
        // Save() returns early while this is set; only another Load clears it.
        unreadable_ = true;
        return;
    }
    const std::string& content = text.Value();
    // A completed save contains at least the header line, so an empty file is worth a warning.
    // There is nothing to back up.
    if (content.empty()) {
        Log::Warning("settings store " + file.string() + " is empty; starting with no settings");
        return;
    }

    int badLines = 0;
    auto reportBad = [&](std::size_t lineNumber, const std::string& why) {
        if (++badLines <= kReportedBadLines) {
            Log::Warning("settings store " + file.string() + " line " + std::to_string(lineNumber) +
                         " skipped: " + why);
        }
    };

    std::size_t start = 0;
    std::size_t lineNumber = 0;
    // A line break at the very end leaves start equal to the size, so no extra empty line is seen.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        bool terminated = end != std::string::npos;
        if (!terminated) end = content.size();
        std::string_view line(content.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        // Accepts files with CRLF line ends. No data is lost, since a carriage return inside a key
        // or value is written as \r.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (lineNumber == 1) {
            std::string_view word = line.substr(0, line.find(' '));
            if (word == kHeaderWord) {
                // A newer game may have added kinds; the entries this one knows are still read.
                auto version =
                    ParseNumber<int>(line.substr(std::min(line.size(), word.size() + 1)));
                // In "smashwick-settings 1" the word is 18 characters, so the number is read from
                // position 19. A header without a number gives empty text here and is reported. An
                // unknown version counts as a bad line, so the original gets backed up before a
                // save rewrites it as version 1.
                if (!version || *version != kFormatVersion) {
                    reportBad(lineNumber, "unknown format version");
                }
                continue;
            }
            // Torn or foreign from the start; the line may still be an entry worth keeping.
            reportBad(lineNumber, "no header line");
            std::string why;
            // An unterminated first line is not parsed, because its value may be incomplete.
            auto entry = terminated ? ParseLine(line, why) : std::nullopt;
            if (entry) values_[entry->key] = std::move(entry->value);
            continue;
        }
        if (line.empty()) continue;
        // Such a line could still parse: 123 cut to 12 is a valid integer, but the wrong value.
        if (!terminated) {
            // Every entry is written with its line break; a last line without one is cut off.
            reportBad(lineNumber, "cut off");
            continue;
        }
        std::string why;
        if (auto entry = ParseLine(line, why)) {
            // When a key occurs twice, the later line wins.
            values_[entry->key] = std::move(entry->value);
        } else {
            reportBad(lineNumber, why);
        }
    }

    if (badLines > 0) {
        // The next save rewrites the file with what was readable; the original is kept beside
        // it so nothing the player had is thrown away unseen.
        std::filesystem::path backup = file;
        // settings.txt gives settings.txt.bad. The name is fixed, so each damaged load writes to
        // the same backup. Load leaves the store itself untouched, so the same lines are reported
        // at every start until a save replaces it.
        backup += ".bad";
        Status saved = WriteFileAtomic(backup, content);
        Log::Warning("settings store " + file.string() + ": " + std::to_string(badLines) +
                     " unreadable line(s), kept " + std::to_string(values_.size()) + " entries; " +
                     (saved ? "the original is kept as " + backup.string()
                            : "could not keep the original: " + saved.ErrorMessage()));
    }
}

Settings::Batch::Batch() {
    // Instance() loads the store if this is its first use, so a Batch may come before any other
    // access.
    ++Instance().batchDepth_;
}

Settings::Batch::~Batch() {
    Settings& store = Instance();
    // Batches nest: closing an inner one takes the depth from 2 to 1 and saves nothing. Only the
    // outermost, going from 1 to 0, saves, and only if a save was asked for meanwhile. The depth
    // must reach 0 before Save(), which would otherwise just set the flag again.
    if (--store.batchDepth_ == 0 && store.batchDirty_) {
        store.batchDirty_ = false;
        store.Save();
    }
}

// The map is ordered by key, so equal values always give the same text. A new kind in Value needs
// its own branch here and in ParseLine, since the last branch takes whatever is left as a float.
std::string Settings::FileText(const std::map<std::string, Value>& values) {
    std::string text = std::string(kHeaderWord) + " " + std::to_string(kFormatVersion) + "\n";
    for (const auto& [key, value] : values) {
        if (const auto* s = std::get_if<std::string>(&value)) {
            text += "s\t";
            AppendEscaped(text, key);
            text += '\t';
            AppendEscaped(text, *s);
        } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
            text += "i\t";
            AppendEscaped(text, key);
            text += '\t';
            text += FormatNumber(*i);
        } else {
            text += "f\t";
            AppendEscaped(text, key);
            text += '\t';
            text += FormatNumber(std::get<float>(value));
        }
        text += '\n';
    }
    return text;
}

void Settings::Save() {
    // Tested before the batch, so an unreadable store is not marked dirty either.
    if (unreadable_) return;
    if (batchDepth_ > 0) {
        batchDirty_ = true;
        return;
    }
    // A failed write leaves the values in memory, and the next save writes them all again, since
    // it always covers the whole map.
    Status saved = WriteFileAtomic(file_, FileText(values_));
    if (!saved) {
        // Once per run of failures: a full disk would otherwise add a line per setting change.
        if (!saveFailing_) Log::Error("settings store not saved: " + saved.ErrorMessage());
        saveFailing_ = true;
    } else if (saveFailing_) {
        Log::Info("settings store saved again: " + file_.string());
        saveFailing_ = false;
    }
}

void Settings::Put(const std::string& key, Value value) {
    auto it = values_.find(key);
    // An unchanged value costs no disk write. After a failed save even an unchanged value goes on
    // to Save(), so setting it again serves as a retry.
    if (it != values_.end() && SameValue(it->second, value) && !saveFailing_) return;
    values_[key] = std::move(value);
    Save();
}

void Settings::SetString(const std::string& key, const std::string& value) {
    // The argument's type picks the kind stored, here a string; the other two setters work the
    // same way.
    Put(key, value);
}
void Settings::SetInt(const std::string& key, std::int32_t value) {
    Put(key, value);
}
void Settings::SetFloat(const std::string& key, float value) {
    Put(key, value);
}

// A key holding another kind gives nullopt just like a missing one. Nothing is converted: after
// SetInt, GetString and GetFloat find no value under that key.
std::optional<std::string> Settings::GetString(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* s = std::get_if<std::string>(&it->second)) return *s;
    return std::nullopt;
}

std::optional<std::int32_t> Settings::GetInt(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* i = std::get_if<std::int32_t>(&it->second)) return *i;
    return std::nullopt;
}

std::optional<float> Settings::GetFloat(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    if (const auto* f = std::get_if<float>(&it->second)) return *f;
    return std::nullopt;
}

// Ignores the kind, so this can be true while a getter for another kind returns nullopt.
bool Settings::Has(const std::string& key) const {
    return values_.count(key) > 0;
}

void Settings::Delete(const std::string& key) {
    // Deleting a missing key does not touch the file. Inside a Batch the removal is saved when the
    // outermost one closes.
    if (values_.erase(key) > 0) Save();
}

}  // namespace engine
