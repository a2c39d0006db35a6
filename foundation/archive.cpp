/*
 * Reads packed archives: Open checks the header and loads the directory, and look-ups then search
 * an index of its valid entries sorted by name without regard to case. OpenMember finds an entry,
 * compares it with the copy stored in front of the member's data, and returns a file object for
 * it. Such an object keeps its own position but reads through the archive's single stream, so the
 * archive must stay open while members are read. Member methods take their own lock first and the
 * archive's lock inside ReadArchive.
 */
#include "foundation/archive.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/crc32.h"
#include "foundation/mfreport.h"
#include "foundation/mfpath.h"

namespace {

// Each byte is widened before the shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int.
uint32_t GetBE32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t GetBE16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
void PutBE32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
void PutBE16(unsigned char* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// The entry's name as a view (it always ends within its 128 bytes once the
// entry was accepted).
std::string_view NameOf(const PackFileEntry& e) {
  const void* end = std::memchr(e.name, 0, sizeof e.name);
  return std::string_view(e.name, end ? static_cast<const char*>(end) - e.name : sizeof e.name);
}

}  // namespace

// The fields are packed without padding: 4 tag bytes and 128 name bytes put size at 132, and
// stored starts at 146, right after the 16-bit kind. A plain copy of the struct would therefore
// not match the bytes. Encode must use the same offsets.
PackFileEntry PackFileEntry::Decode(const unsigned char* b) {
  PackFileEntry e;
  std::memcpy(e.tag, b, 4);
  std::memcpy(e.name, b + 4, ZPK_NAME_SIZE);
  e.size = GetBE32(b + 132);
  e.time = GetBE32(b + 136);
  e.offset = GetBE32(b + 140);
  e.kind = GetBE16(b + 144);
  e.stored = GetBE32(b + 146);
  e.zero = GetBE16(b + 150);
  e.disabled = GetBE16(b + 152);
  e.reserved = GetBE16(b + 154);
  e.check = GetBE32(b + 156);
  e.level = GetBE16(b + 160);
  return e;
}

void PackFileEntry::Encode(unsigned char* b) const {
  std::memcpy(b, tag, 4);
  std::memcpy(b + 4, name, ZPK_NAME_SIZE);
  PutBE32(b + 132, size);
  PutBE32(b + 136, time);
  PutBE32(b + 140, offset);
  PutBE16(b + 144, kind);
  PutBE32(b + 146, stored);
  PutBE16(b + 150, zero);
  PutBE16(b + 152, disabled);
  PutBE16(b + 154, reserved);
  PutBE32(b + 156, check);
  PutBE16(b + 160, level);
}

// ---------------------------------------------------------------------------
// The archive

PackFile::~PackFile() { PackFile::Close(); }

// The stream test lets this run again on a closed archive, as happens when the destructor follows
// a failed Open.
bool PackFile::Close() {
  m_entries.clear();
  m_sorted.clear();
  if (m_stream) mfFile::Close();
  return true;
}

// Seek and read happen under one lock, because members share the stream and another read in
// between would move it. The lock is recursive since Open and OpenMember already hold it when they
// call this. The result may be shorter than asked, and is 0 on failure, so callers compare the
// count.
uint32_t PackFile::ReadArchive(uint64_t position, void* buffer, uint32_t length) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stream || !length) return 0;
  if (::fseeko(m_stream, off_t(position), SEEK_SET) != 0) return 0;
  return uint32_t(std::fread(buffer, 1, length, m_stream));
}

mfHandle PackFile::Open(const char* path, uint32_t, uint8_t option) {
  if (!path) return 0;
  // Set before anything is read, because ReadDirectory names the archive in its report.
  m_name = path;
  if (!mfFile::Open(path, MF_READ, option)) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const uint32_t archiveLength = GetLength();
  unsigned char header[ZPK_HEADER_SIZE];
  const uint32_t got = ReadArchive(0, header, sizeof header);
  const char* fault = nullptr;
  uint16_t count = 0;
  // The checks run in order and the first fault wins. Each relies on those before it: the count is
  // read only once magic and version fit, and the directory is sized only once the count is within
  // its limit.
  if (got != sizeof header) {
    fault = "header is truncated";
  } else if (std::memcmp(header, "ZPK\x1A", 4) != 0 || std::memcmp(header + 4, "FILE", 4) != 0) {
    fault = "not an archive (wrong magic)";
  } else if (GetBE32(header + 8) != ZPK_VERSION) {
    fault = "unknown version";
  } else if ((count = GetBE16(header + 12)) == 0) {
    fault = "directory is empty";
  } else if (count > ZPK_MAX_ENTRIES) {
    fault = "directory count is too large";
  } else if (uint64_t(ZPK_HEADER_SIZE) + uint64_t(count) * ZPK_ENTRY_SIZE > archiveLength) {
    fault = "directory is truncated";
  } else {
    m_entries.resize(count);
    // A bad last entry rejects the whole archive, while bad entries before it are only blanked.
    if (!ReadDirectory(archiveLength)) fault = "last directory entry is invalid";
  }
  if (fault) {
    mfReport::Say("Archive \"%s\" not used: %s", path, fault);
    Close();
    return 0;
  }
  return m_handle;
}

// Loads every entry, blanks those that fail the checks, and builds m_sorted from the rest. The
// result tells only whether the last entry was valid.
bool PackFile::ReadDirectory(uint32_t archiveLength) {
  unsigned char bytes[ZPK_ENTRY_SIZE];
  bool lastValid = false;
  size_t blanked = 0;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    PackFileEntry& e = m_entries[i];
    const uint32_t got = ReadArchive(ZPK_HEADER_SIZE + uint64_t(i) * ZPK_ENTRY_SIZE, bytes, sizeof bytes);
    bool valid = got == sizeof bytes;
    if (valid) {
      e = PackFileEntry::Decode(bytes);
      // Held in 64 bits so that the sums below cannot wrap: 0xFFFFFFF0 + 0x20 would come out as
      // 0x10 in 32 bits and pass the length check.
      const uint64_t offset = e.offset;
      valid = std::memcmp(e.tag, "FILE", 4) == 0 &&
              std::memchr(e.name, 0, sizeof e.name) != nullptr &&
              // Ordered after the name stored for the previous entry (empty
              // when that one was blanked), so that an entry out of order
              // costs only itself.
              (i == 0 || mfPath::CompareNoCase(NameOf(e), NameOf(m_entries[i - 1])) > 0) &&
              offset > 0 && offset < archiveLength &&
              offset + e.stored < archiveLength &&
              // The member's own bytes must lie inside the archive too.
              offset + ZPK_ENTRY_SIZE + e.size <= archiveLength &&
              e.zero == 0 && e.check != 0 && e.level <= ZPK_MAX_LEVEL;
    }
    if (!valid) {
      // Zeroing also empties the name, which the next entry is compared with. For names a, z, m,
      // n, entry m is blanked for sorting before z, and n is then accepted against the empty name.
      std::memset(&e, 0, sizeof e);
      ++blanked;
    }
    lastValid = valid;
  }
  // When the last entry is bad, Open reports the rejected archive instead.
  if (blanked && lastValid)
    mfReport::Say("Archive \"%s\": %zu directory entries are invalid and ignored", m_name.c_str(), blanked);
  // Look-up and listing search only the valid entries, in name order: a
  // blanked entry cannot hide the others, and a valid entry after a blank
  // that sorts before earlier ones is still found.
  m_sorted.clear();
  // The indexes fit 16 bits because the count was read from a 16-bit field.
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (!m_entries[i].Blank()) m_sorted.push_back(uint16_t(i));
  // In the example a, z, m, n the valid indexes 0, 1, 3 become 0, 3, 1. The sort is stable, so if
  // a name occurs again after a blanked entry, the earlier one stays first and is the one
  // FindEntry finds.
  std::stable_sort(m_sorted.begin(), m_sorted.end(), [this](uint16_t a, uint16_t b) {
    return mfPath::CompareNoCase(NameOf(m_entries[a]), NameOf(m_entries[b])) < 0;
  });
  return lastValid;
}

// Returns an index into m_entries, not a position in m_sorted, or -1. A disabled entry counts as
// not found.
int PackFile::FindEntry(std::string_view name) const {
  if (m_entries.empty() || m_entries.size() > ZPK_MAX_ENTRIES) return -1;
  auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), name, [this](uint16_t i, std::string_view n) {
    return mfPath::CompareNoCase(NameOf(m_entries[i]), n) < 0;
  });
  if (it == m_sorted.end() || mfPath::CompareNoCase(NameOf(m_entries[*it]), name) != 0) return -1;
  if (m_entries[*it].disabled) return -1;
  return *it;
}

mfFile* PackFile::OpenMember(std::string_view name) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int index = FindEntry(name);
  if (index < 0) return nullptr;
  const PackFileEntry& dir = m_entries[size_t(index)];
  unsigned char bytes[ZPK_ENTRY_SIZE];
  if (ReadArchive(dir.offset, bytes, sizeof bytes) != sizeof bytes) {
    mfReport::Say("Archive \"%s\": member \"%s\" is truncated", m_name.c_str(), dir.name);
    return nullptr;
  }
  const PackFileEntry local = PackFileEntry::Decode(bytes);
  // The fields stored, disabled, reserved and level are not compared, so the two copies may differ
  // in them.
  const bool same = std::memcmp(local.tag, dir.tag, 4) == 0 && std::memchr(local.name, 0, sizeof local.name) &&
                    mfPath::EqualNoCase(NameOf(local), NameOf(dir)) && local.size == dir.size &&
                    local.time == dir.time && local.offset == dir.offset && local.kind == dir.kind &&
                    local.zero == 0 && local.check == dir.check;
  if (!same) {
    mfReport::Say("Archive \"%s\": member \"%s\" does not match its directory entry", m_name.c_str(), dir.name);
    return nullptr;
  }
  if (dir.kind == ZPK_KIND_SEEKABLE) return new PackMemberFile(this, uint16_t(index), dir);
  if (dir.kind == ZPK_KIND_STREAM) return new PackStreamFile(this, uint16_t(index), dir);
  mfReport::Say("Archive \"%s\": member \"%s\" has unknown kind %u", m_name.c_str(), dir.name, unsigned(dir.kind));
  return nullptr;
}

// Splits the pattern at its last slash: "maps/x*.dat" gives the folder "maps/" and the filter
// "x*.dat". The search starts at the first name that does not sort before the folder, and FindNext
// does the rest.
bool PackFile::FindFirst(const char* pattern, PackFindState& state, PackFindItem& item) const {
  state = PackFindState{};
  state.pattern = pattern ? pattern : "";
  const size_t cut = state.pattern.rfind('/');
  state.folder = cut == std::string::npos ? std::string() : state.pattern.substr(0, cut + 1);
  state.filter = cut == std::string::npos ? state.pattern : state.pattern.substr(cut + 1);
  auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::string_view(state.folder),
                             [this](uint16_t i, std::string_view f) {
                               return mfPath::CompareNoCase(NameOf(m_entries[i]), f) < 0;
                             });
  state.next = size_t(it - m_sorted.begin());
  return FindNext(state, item);
}

bool PackFile::FindNext(PackFindState& state, PackFindItem& item) const {
  while (state.next < m_sorted.size()) {
    const PackFileEntry& e = m_entries[m_sorted[state.next]];
    const std::string_view name = NameOf(e);
    // Names that share the folder prefix stand together in the sorted order, so the first one
    // without it ends the search. Moving next to the end makes later calls return false at once.
    if (!mfPath::StartsWithNoCase(name, state.folder)) {
      state.next = m_sorted.size();
      break;
    }
    // Advanced before the tests below, so that an entry they skip is not looked at again.
    ++state.next;
    // A sub-folder is reported once, for its first matching entry.
    if (!state.lastFolder.empty() && mfPath::StartsWithNoCase(name, state.lastFolder)) continue;
    if (e.disabled) continue;
    const std::string_view rest = name.substr(state.folder.size());
    const size_t slash = rest.rfind('/');
    const std::string_view leaf = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (!mfPath::WildMatch(state.filter, leaf)) continue;
    const size_t first = rest.find('/');
    if (first != std::string_view::npos) {
      item.kind = 1;
      item.size = 0;
      item.name = state.folder + std::string(rest.substr(0, first));
      state.lastFolder = item.name + "/";
    } else {
      item.kind = 2;
      item.size = e.size;
      item.name = std::string(name);
    }
    // A folder takes the time of the entry that made it appear.
    item.time = e.time;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Members

PackMemberFile::PackMemberFile(PackFile* archive, uint16_t index, const PackFileEntry& entry)
    : mfFile(archive->Stream()),
      m_archive(archive),
      m_index(index),
      m_length(entry.size),
      m_dataStart(uint64_t(entry.offset) + ZPK_ENTRY_SIZE),
      m_kind(entry.kind),
      m_check(entry.check) {
  // The member borrows the archive's open stream and does not go through mfFile::Open, so mode and
  // path are set here. Its data starts one entry size past the offset, behind the stored copy of
  // the entry.
  m_mode = MF_READ;
  m_path = NameOf(entry);
}

uint32_t PackMemberFile::Seek(int32_t offset, uint32_t origin, uint8_t option) {
  if (option) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  int64_t target;
  switch (origin) {
    case MF_SEEK_SET: target = offset; break;
    case MF_SEEK_CUR: target = int64_t(m_position) + offset; break;
    // The offset counts back from the end: with length 100, an offset of 10 gives 90.
    case MF_SEEK_END: target = int64_t(m_length) - offset; break;
    default: target = 0; break;
  }
  // The clamp keeps the position within the length, which the unsigned subtraction in Read depends
  // on. At position 95 of 100, moving on by 10 gives 100.
  m_position = uint32_t(std::clamp<int64_t>(target, 0, m_length));
  return m_position;
}

// A stream member can only be rewound: MF_SEEK_SET goes to 0 whatever the offset, and other
// origins just report the position.
uint32_t PackStreamFile::Seek(int32_t, uint32_t origin, uint8_t option) {
  if (option) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (origin == MF_SEEK_SET) m_position = 0;
  return m_position;
}

uint32_t PackMemberFile::Read(void* buffer, uint32_t length, mfReadRequest* request) {
  // Members share their archive's stream and are never read by the worker.
  if (request || !buffer || !m_stream) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // At position 90 of 100, a request for 20 bytes is cut to 10; at the end it becomes 0.
  const uint32_t want = std::min(length, m_length - m_position);
  const uint32_t got = m_archive->ReadArchive(m_dataStart + m_position, buffer, want);
  m_position += got;
  return got;
}

// The offset is relative to the current position, which afterwards grows by the bytes read and not
// by the offset. From position 10, offset 20 and length 5 read bytes 30 to 34 and leave the
// position at 15.
uint32_t PackMemberFile::ReadAt(void* buffer, uint32_t length, int32_t offset, uint32_t) {
  if (!buffer || !m_stream) return 0;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // The read stays inside the member whatever the offset.
  const uint32_t at = uint32_t(std::clamp<int64_t>(int64_t(m_position) + offset, 0, m_length));
  const uint32_t want = std::min(length, m_length - at);
  const uint32_t got = m_archive->ReadArchive(m_dataStart + at, buffer, want);
  m_position = std::min(m_length, m_position + got);
  return got;
}

// After this, reads return 0 and Flush returns -1; a second Close answers false.
bool PackMemberFile::Close() {
  if (!m_stream) return false;
  m_stream = nullptr;  // the archive's stream stays open
  return true;
}

// True as soon as the position reaches the end, with no failed read needed first, so an empty
// member is at its end from the start.
bool PackMemberFile::IsEOF() { return m_position >= m_length; }

// Takes the archive's lock, not the member's, because the stream is shared with the other members.
int32_t PackMemberFile::Flush() {
  std::lock_guard<std::recursive_mutex> guard(m_archive->Lock());
  return m_stream && std::fflush(m_stream) == 0 ? 0 : -1;
}

// Reads the whole member from the start and then puts the position back. The lock is held
// throughout, and Read takes it again, which the recursive mutex allows.
uint32_t PackMemberFile::CRCNet() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const uint32_t here = m_position;
  m_position = 0;
  std::vector<unsigned char> piece(65534);
  uint32_t crc = 0;
  for (;;) {
    const uint32_t got = Read(piece.data(), uint32_t(piece.size()));
    crc = crc32(crc, piece.data(), got);
    // A short piece marks the end: 100000 bytes come as 65534 and 34466. A length that is an exact
    // multiple takes one more read, of 0 bytes.
    if (got < piece.size()) break;
  }
  m_position = here;
  return crc;
}
