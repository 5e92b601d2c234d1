/*
 * Checks database keys and converts paths between key lists and slash-separated text.
 * SplitRelativePath is the checked way in: it splits the text and passes the pieces to IsValidKey,
 * which finishes with IsValidUtf8. EncodePath and DecodePath check nothing and undo each other
 * only while no key contains '/'.
 */
#include "server/core/path.h"

namespace server {

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The lead byte gives the number of continuation bytes and the top bits of the code
            // point. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the last byte of the sequence, so a truncated one is refused before
        // anything past the end is read.
        if (i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) ||
            (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool IsValidKey(std::string_view key, std::string* why) {
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (key.empty()) return fail("empty key");
    if (key.size() > 768) return fail("key longer than 768 bytes");
    if (key[0] == '.') return fail("key starts with '.'");
    for (char ch : key) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || ch == '.' || ch == '$' || ch == '#' || ch == '[' ||
            ch == ']' || ch == '/')
            return fail(
                "key contains a forbidden character ('.', '$', '#', '[', ']', '/' or a "
                "control character)");
    }
    if (!IsValidUtf8(key)) return fail("key is not valid UTF-8");
    return true;
}

std::string EncodePath(const Path& path) {
    std::string out;
    for (const auto& key : path) {
        out += '/';
        out += key;
    }
    return out;
}

// Expects "" or text starting with '/'. i rests on a slash at each turn: "/a/b" gives "a" from i =
// 0 and "b" from i = 2, and "" gives the root.
Path DecodePath(std::string_view encoded) {
    Path out;
    std::size_t i = 0;
    while (i < encoded.size()) {
        std::size_t next = encoded.find('/', i + 1);
        if (next == std::string_view::npos) next = encoded.size();
        out.emplace_back(encoded.substr(i + 1, next - i - 1));
        i = next;
    }
    return out;
}

std::string PathText(const Path& path) {
    return path.empty() ? std::string("/") : EncodePath(path);
}

// Whole keys are compared, so "/a" is no prefix of "/ab", and the root is a prefix of every path.
bool IsPrefix(const Path& prefix, const Path& path) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (prefix[i] != path[i]) return false;
    return true;
}

Path Concat(const Path& a, const Path& b) {
    Path out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

Path Tail(const Path& path, std::size_t from) {
    if (from >= path.size()) return {};
    return Path(path.begin() + static_cast<std::ptrdiff_t>(from), path.end());
}

bool SplitRelativePath(std::string_view text, bool lastMayBePriority, Path* out, std::string* why) {
    out->clear();
    std::size_t i = 0;
    // i == size is allowed and yields an empty piece that is dropped; next + 1 then passes the end
    // and stops the loop.
    while (i <= text.size()) {
        std::size_t next = text.find('/', i);
        if (next == std::string_view::npos) next = text.size();
        std::string_view piece = text.substr(i, next - i);
        if (!piece.empty()) out->emplace_back(piece);
        i = next + 1;
    }
    // Keys are checked after the split because only then is the last one known. On failure, out
    // still holds the pieces.
    for (std::size_t k = 0; k < out->size(); ++k) {
        const std::string& key = (*out)[k];
        if (lastMayBePriority && k + 1 == out->size() && key == ".priority") continue;
        std::string reason;
        if (!IsValidKey(key, &reason)) {
            if (why) *why = "Invalid path \"" + std::string(text) + "\": " + reason;
            return false;
        }
    }
    return true;
}

}  // namespace server
