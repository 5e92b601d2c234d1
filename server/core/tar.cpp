/*
 * Converts between TarEntry and 512-byte ustar header blocks, and streams archives through plain
 * descriptors without seeking. On the writing side each AddFile emits a header, the data and zero
 * padding to a block boundary, and Finish closes the archive; all output goes through Write, whose
 * running byte count decides the final padding. On the reading side Next decodes one header and
 * remembers it as the current member, and CopyData then consumes that member's data. Next skips
 * data the caller did not copy, so the descriptor is at a header whenever one is decoded.
 */
#include "server/core/tar.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace server {
namespace {

// Offsets and widths of the ustar header fields used here.
constexpr std::size_t kName = 0, kNameLen = 100;
constexpr std::size_t kMode = 100, kUid = 108, kGid = 116, kSize = 124, kMtime = 136;
constexpr std::size_t kChecksum = 148, kType = 156, kMagic = 257, kVersion = 263;
constexpr std::size_t kPrefix = 345, kPrefixLen = 155;
constexpr std::size_t kRecord = 20 * kTarBlock;

// Octal digits that fill a field but its last byte, which stays NUL. False when the value
// does not fit.
bool PutOctal(unsigned char* field, std::size_t width, std::uint64_t value) {
    // Fills from the last digit backwards, so short values get leading zeros: 0644 in a field of 8
    // becomes "0000644" and a NUL. Whatever is left in `value` afterwards did not fit.
    for (std::size_t i = width - 1; i-- > 0;) {
        field[i] = static_cast<unsigned char>('0' + (value & 7));
        value >>= 3;
    }
    field[width - 1] = '\0';
    return value == 0;
}

// Sizes from 8 GiB on do not fit eleven octal digits; tar then sets the high bit of the first
// byte and stores the number big-endian in the rest.
void PutBase256(unsigned char* field, std::size_t width, std::uint64_t value) {
    // Clears the octal digits that a failed PutOctal left in the same field. For 8 GiB (2^33) in
    // 12 bytes the result is 0x80, then zeros except for 0x02 in byte 7.
    std::memset(field, 0, width);
    field[0] = 0x80;
    for (std::size_t i = width - 1; i > 0 && value != 0; --i) {
        field[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

// Takes either form of number and leaves *out untouched on failure. Octal may have leading spaces,
// and only spaces or NULs may follow its digits.
bool GetNumber(const unsigned char* field, std::size_t width, std::uint64_t* out) {
    if (field[0] & 0x80) {
        if (field[0] != 0x80) return false;  // negative, or past 64 bits
        std::uint64_t value = 0;
        for (std::size_t i = 1; i < width; ++i) {
            // The top byte must be empty before the shift by eight, or its bits would be lost
            // silently. The octal loop checks its top three bits for the same reason.
            if (value >> 56) return false;
            value = (value << 8) | field[i];
        }
        *out = value;
        return true;
    }
    std::size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        if (value >> 61) return false;
        value = (value << 3) | static_cast<std::uint64_t>(field[i] - '0');
    }
    for (; i < width; ++i)
        if (field[i] != ' ' && field[i] != '\0') return false;
    // A blank field is an error, not zero.
    if (digits == 0) return false;
    *out = value;
    return true;
}

// The checksum field itself counts as eight spaces, so the sum is the same before the field is
// filled in and when a finished header is verified. The largest sum, 504 * 255 + 256 = 128776, is
// 373410 in octal and fits the six digits.
std::uint64_t Checksum(const unsigned char* block) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i)
        sum += (i >= kChecksum && i < kChecksum + 8) ? ' ' : block[i];
    return sum;
}

// A name that fills its whole field has no NUL after it, so the width must bound the scan.
std::string Field(const unsigned char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// The outer remainder turns a full block into none: 1000 bytes need 24 more, 1024 need 0.
std::size_t Padding(std::uint64_t size) {
    return static_cast<std::size_t>((kTarBlock - size % kTarBlock) % kTarBlock);
}

}  // namespace

bool EncodeTarHeader(const TarEntry& entry, unsigned char block[kTarBlock], std::string* error) {
    std::memset(block, 0, kTarBlock);
    if (entry.name.empty() || entry.name.size() > kNameLen) {
        *error = "cannot archive \"" + entry.name + "\": a name takes 1 to 100 bytes";
        return false;
    }
    std::memcpy(block + kName, entry.name.data(), entry.name.size());
    // The mask keeps the mode within seven octal digits, so the result needs no check. The size
    // below is the field that may fall back to base-256.
    PutOctal(block + kMode, 8, entry.mode & 07777);
    PutOctal(block + kUid, 8, 0);
    PutOctal(block + kGid, 8, 0);
    if (!PutOctal(block + kSize, 12, entry.size)) PutBase256(block + kSize, 12, entry.size);
    PutOctal(block + kMtime, 12, entry.mtime > 0 ? static_cast<std::uint64_t>(entry.mtime) : 0);
    block[kType] = static_cast<unsigned char>(entry.type);
    std::memcpy(block + kMagic, "ustar", 6);  // with its NUL
    std::memcpy(block + kVersion, "00", 2);
    // Six digits, a NUL and a space, as tar writes the checksum.
    PutOctal(block + kChecksum, 7, Checksum(block));
    // The checksum covers the whole block, so every other field has to be set before it is
    // computed.
    block[kChecksum + 7] = ' ';
    return true;
}

bool DecodeTarHeader(const unsigned char block[kTarBlock], TarEntry* entry, bool* end,
                     std::string* error) {
    *end = true;
    // Tested before the checksum, because an all-zero block has no checksum digits and would be
    // refused as damaged.
    for (std::size_t i = 0; i < kTarBlock && *end; ++i) *end = block[i] == 0;
    if (*end) return true;
    std::uint64_t sum = 0, size = 0, mode = 0, mtime = 0;
    if (!GetNumber(block + kChecksum, 8, &sum) || sum != Checksum(block)) {
        *error = "a header's checksum does not match: not a tar archive, or damaged";
        return false;
    }
    if (std::memcmp(block + kMagic, "ustar", 6) != 0 || std::memcmp(block + kVersion, "00", 2)) {
        *error = "a header is not in the POSIX ustar format";
        return false;
    }
    const std::string name = Field(block + kName, kNameLen);
    // Longer paths may be split over two fields: prefix "a/b" and name "c" give "a/b/c".
    // EncodeTarHeader leaves the prefix empty.
    const std::string prefix = Field(block + kPrefix, kPrefixLen);
    entry->name = prefix.empty() ? name : prefix + "/" + name;
    if (!GetNumber(block + kSize, 12, &size) || !GetNumber(block + kMode, 8, &mode) ||
        !GetNumber(block + kMtime, 12, &mtime)) {
        *error = "the header of \"" + entry->name + "\" holds a malformed number";
        return false;
    }
    entry->size = size;
    entry->mode = static_cast<std::uint32_t>(mode & 07777);
    entry->mtime = static_cast<std::int64_t>(mtime);
    entry->type = static_cast<char>(block[kType]);
    return true;
}

// Repeats after short writes and interrupted calls until all bytes are out. A size of 0 succeeds
// without a call, which AddFile relies on when no padding is due.
bool TarWriter::Write(const void* data, std::size_t size, std::string* error) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::string("cannot write the archive: ") + std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        written += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Reads from the source's current offset and stops after entry.size bytes, so anything appended to
// the file meanwhile is left out. A failure can come after the header is out, leaving an
// incomplete member in the archive.
bool TarWriter::AddFile(const TarEntry& entry, int source, std::string* error) {
    unsigned char header[kTarBlock];
    if (!EncodeTarHeader(entry, header, error) || !Write(header, kTarBlock, error)) return false;
    std::vector<unsigned char> buffer(1 << 20);
    std::uint64_t left = entry.size;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        ssize_t n = ::read(source, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + entry.name + ": " + std::strerror(errno);
            return false;
        }
        // The header already promised entry.size bytes; with fewer, a reader would take the next
        // header for data.
        if (n == 0) {
            *error = entry.name + " became shorter while it was copied";
            return false;
        }
        if (!Write(buffer.data(), static_cast<std::size_t>(n), error)) return false;
        left -= static_cast<std::uint64_t>(n);
    }
    static const unsigned char zeros[kTarBlock] = {};
    return Write(zeros, Padding(entry.size), error);
}

bool TarWriter::Finish(std::string* error) {
    static const unsigned char zeros[kTarBlock] = {};
    if (!Write(zeros, kTarBlock, error) || !Write(zeros, kTarBlock, error)) return false;
    // Ends only if `written` is a multiple of 512, so every AddFile before must have succeeded.
    // One 1000-byte file takes 1536 bytes, the end marker makes 2560, and 15 more blocks reach
    // 10240.
    while (written % kRecord != 0)
        if (!Write(zeros, kTarBlock, error)) return false;
    return true;
}

// When the input ends early, *ended is set and *error is left alone, so that the caller can word
// the message; a read error fills *error and leaves *ended false.
bool TarReader::ReadFull(void* data, std::size_t size, bool* ended, std::string* error) {
    auto* p = static_cast<unsigned char*>(data);
    *ended = false;
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read the archive: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            *ended = true;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TarReader::Next(TarEntry* entry, bool* end, std::string* error) {
    if (pending && !CopyData(-1, error)) return false;
    unsigned char block[kTarBlock];
    bool ended = false;
    if (!ReadFull(block, kTarBlock, &ended, error)) {
        if (ended) *error = "the archive is cut short: it stops without its end marker";
        return false;
    }
    if (!DecodeTarHeader(block, entry, end, error)) {
        // A header out of place most often follows a member whose size was given wrong.
        if (!current.name.empty()) *error += " (after \"" + current.name + "\")";
        return false;
    }
    // Kept for CopyData and for the message above; the end marker clears it, as no data follows.
    current = *end ? TarEntry{} : *entry;
    pending = !*end;
    return true;
}

bool TarReader::CopyData(int out, std::string* error) {
    if (!pending) return true;
    // Cleared before the copy, so a failed copy is not resumed by a later call, and a second call
    // for the same entry does nothing.
    pending = false;
    std::vector<unsigned char> buffer(1 << 20);
    // `left` counts what must be read, `data` what must be written. For 1000 bytes, 1024 are read
    // and the last 24 dropped.
    std::uint64_t left = current.size + Padding(current.size);
    std::uint64_t data = current.size;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        bool ended = false;
        if (!ReadFull(buffer.data(), want, &ended, error)) {
            if (ended) *error = "the archive is cut short inside \"" + current.name + "\"";
            return false;
        }
        const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(data, want));
        std::size_t done = 0;
        // With -1 nothing is written but the bytes are still read, so skipping also works on a
        // pipe.
        while (out >= 0 && done < keep) {
            ssize_t n = ::write(out, buffer.data() + done, keep - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *error = "cannot write \"" + current.name + "\": " + std::strerror(errno);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        data -= keep;
        left -= want;
    }
    return true;
}

}  // namespace server
