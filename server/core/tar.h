#pragma once
// POSIX ustar archives as far as the backups need them: regular files only, names of at most
// 100 bytes, and sizes past 8 GiB in the base-256 form that GNU and BSD tar read. Plain tar so
// an operator can look into a backup with `tar tf` and unpack it by hand.

#include <cstdint>
#include <string>

namespace server {

inline constexpr std::size_t kTarBlock = 512;

struct TarEntry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t mode = 0600;
    std::int64_t mtime = 0;  // seconds since 1970
    char type = '0';         // '0' a regular file, '1' a hard link, '2' a symbolic link, ...
};

// One header block for `entry`. False when its name does not fit the name field.
bool EncodeTarHeader(const TarEntry& entry, unsigned char block[kTarBlock], std::string* error);

// Reads a header block. *end is set for the all-zero block that ends an archive; otherwise
// *entry is filled, or false comes back when the checksum, the ustar magic or a number field is
// wrong.
bool DecodeTarHeader(const unsigned char block[kTarBlock], TarEntry* entry, bool* end,
                     std::string* error);

// Writes an archive to a descriptor the caller owns.
class TarWriter {
  public:
    explicit TarWriter(int fd) : fd(fd) {}
    // Adds a regular file of exactly `entry.size` bytes read from `source`; false when the
    // source ends sooner (it changed while it was copied) or a read or write fails.
    bool AddFile(const TarEntry& entry, int source, std::string* error);
    // The end marker, padded to whole 10 KiB records as tar writes them.
    bool Finish(std::string* error);
    std::uint64_t BytesWritten() const { return written; }

  private:
    bool Write(const void* data, std::size_t size, std::string* error);
    int fd;
    std::uint64_t written = 0;
};

// Reads an archive from a descriptor the caller owns, one entry at a time.
class TarReader {
  public:
    explicit TarReader(int fd) : fd(fd) {}
    // The next entry's header; *end once the end marker is read. False for a header that does
    // not decode, or an archive that stops without an end marker.
    bool Next(TarEntry* entry, bool* end, std::string* error);
    // Copies the data of the entry Next returned to `out` (or skips it with -1), padding
    // included. False when the archive ends inside it.
    bool CopyData(int out, std::string* error);

  private:
    bool ReadFull(void* data, std::size_t size, bool* ended, std::string* error);
    int fd;
    TarEntry current;
    bool pending = false;
};

}  // namespace server
