// Numbered archives: a plain file with an 18-byte header and a big-endian
// directory of 162-byte entries sorted by name, each member stored as is
// behind a copy of its own entry. Archives are only read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/diskfile.h"

// Sizes and constants of the archive format.
enum : uint32_t {
  ZPK_HEADER_SIZE = 18,
  ZPK_ENTRY_SIZE = 162,
  ZPK_NAME_SIZE = 128,
  ZPK_VERSION = 513,
  ZPK_MAX_ENTRIES = 32766,
  ZPK_MAX_LEVEL = 10,
  ZPK_KIND_SEEKABLE = 0,
  ZPK_KIND_STREAM = 2,
};

// One directory entry in host byte order.
struct PackFileEntry {
  char tag[4];
  char name[ZPK_NAME_SIZE];
  uint32_t size;      // the member's length
  uint32_t time;      // seconds since 1970
  uint32_t offset;    // position of the member's local entry
  uint16_t kind;      // 0 seekable, 2 rewind-only
  uint32_t stored;    // stored size
  uint16_t zero;      // must be 0
  uint16_t disabled;  // non-zero: ignored by look-up and listing
  uint16_t reserved;
  uint32_t check;     // check value, never 0
  uint16_t level;     // at most 10

  // Decodes 162 bytes of the file (big-endian numbers).
  static PackFileEntry Decode(const unsigned char* bytes);
  // Encodes into 162 bytes (big-endian numbers).
  void Encode(unsigned char* bytes) const;
  bool Blank() const { return name[0] == 0 && check == 0; }
};

// What a listing step reports.
struct PackFindItem {
  uint32_t kind = 0;  // 1 folder, 2 file
  uint32_t size = 0;
  uint32_t time = 0;
  std::string name;
};

// The walk of one listing through one archive.
struct PackFindState {
  std::string pattern;
  std::string folder;  // the pattern up to and including its last '/'
  std::string filter;  // the rest
  size_t next = 0;     // position in the sorted index of valid entries
  std::string lastFolder;
};

class PackFile : public mfFile {
 public:
  PackFile() = default;
  ~PackFile() override;

  // Opens the archive at an operating-system path and checks its header and
  // directory; 0 (with a logged reason) when it is not a usable archive.
  mfHandle Open(const char* path, uint32_t mode, uint8_t option = 0) override;
  bool Close() override;

  // Looks a member up without regard to case; the entry index or -1.
  int FindEntry(std::string_view name) const;
  // Makes a member file for the name (the caller owns it), or null.
  mfFile* OpenMember(std::string_view name);

  // Listing of the entries of the pattern's folder (a folder prefix with '/'
  // separators and a name filter such as "*.mpf" or "*.*").
  bool FindFirst(const char* pattern, PackFindState& state, PackFindItem& item) const;
  bool FindNext(PackFindState& state, PackFindItem& item) const;

  uint16_t EntryCount() const { return uint16_t(m_entries.size()); }
  const PackFileEntry& Entry(size_t i) const { return m_entries[i]; }
  const std::string& Name() const { return m_name; }
  // Reads at an absolute position of the archive under its lock.
  uint32_t ReadArchive(uint64_t position, void* buffer, uint32_t length);

 private:
  bool ReadDirectory(uint32_t archiveLength);

  std::string m_name;
  std::vector<PackFileEntry> m_entries;  // invalid entries are blank
  std::vector<uint16_t> m_sorted;        // indexes of the valid entries, in order
};

// A seekable member: reads through its archive's stream.
class PackMemberFile : public mfFile {
 public:
  PackMemberFile(PackFile* archive, uint16_t index, const PackFileEntry& entry);

  mfHandle Open(const char*, uint32_t, uint8_t = 0) override { return 0; }
  uint32_t Seek(int32_t offset, uint32_t origin, uint8_t option = 0) override;
  uint32_t Read(void* buffer, uint32_t length, mfReadRequest* request = nullptr) override;
  uint32_t Write(const void*, uint32_t, uint32_t = 0) override { return 0; }
  bool Close() override;
  bool IsEOF() override;
  int32_t Flush() override;
  uint32_t GetLength() override { return m_length; }
  uint32_t Tell() override { return m_position; }
  uint32_t CRCSlow() override { return m_check; }
  uint32_t CRCNet() override;
  uint32_t CRCQuick() override { return m_check; }
  uint32_t ReadAt(void* buffer, uint32_t length, int32_t offset, uint32_t origin) override;
  bool IsOpen() override { return true; }

  uint16_t Kind() const { return m_kind; }

 protected:
  PackFile* m_archive;
  uint16_t m_index;
  uint32_t m_length;
  uint64_t m_dataStart;
  uint16_t m_kind;
  uint32_t m_check;
  uint32_t m_position = 0;
};

// A rewind-only member: a seek from the start goes back to 0, other seeks do
// not move.
class PackStreamFile : public PackMemberFile {
 public:
  using PackMemberFile::PackMemberFile;
  uint32_t Seek(int32_t offset, uint32_t origin, uint8_t option = 0) override;
};
