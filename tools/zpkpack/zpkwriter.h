// Writes numbered archives: an 18-byte header, the directory of 162-byte
// entries sorted by name without regard to case, then every member stored as
// is behind a copy of its entry. Used by the zpkpack tool and by tests that
// need archives.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/crc32.h"
#include "foundation/mfpath.h"

namespace zpk {

struct Member {
  std::string name;  // relative path with '/' separators, under 128 characters
  std::vector<unsigned char> data;
  uint32_t time = 0;
  uint16_t kind = ZPK_KIND_SEEKABLE;
  uint16_t disabled = 0;
  uint16_t level = 0;
};

// The member's check value: the CRC-32 of its bytes, never 0 (0 marks a bad
// entry, and an empty member has CRC 0).
inline uint32_t CheckValue(const std::vector<unsigned char>& data) {
  const uint32_t crc = crc32(0, data.data(), uint32_t(data.size()));
  return crc ? crc : 0xFFFFFFFFu;
}

// Builds the archive bytes. False (with a reason) for names that are empty,
// too long, repeated without regard to case, or too many members.
inline bool Build(std::vector<Member> members, std::vector<unsigned char>& out, std::string& error) {
  if (members.empty()) {
    error = "no members";
    return false;
  }
  if (members.size() > ZPK_MAX_ENTRIES) {
    error = "too many members";
    return false;
  }
  std::sort(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return mfPath::CompareNoCase(a.name, b.name) < 0; });
  uint64_t total = ZPK_HEADER_SIZE + uint64_t(members.size()) * ZPK_ENTRY_SIZE;
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    if (m.name.empty() || m.name.size() >= ZPK_NAME_SIZE) {
      error = "bad member name \"" + m.name + "\"";
      return false;
    }
    if (i && mfPath::CompareNoCase(members[i - 1].name, m.name) == 0) {
      error = "names differ only in case: \"" + members[i - 1].name + "\", \"" + m.name + "\"";
      return false;
    }
    total += ZPK_ENTRY_SIZE + m.data.size();
  }
  if (total > 0xFFFFFFFFull) {
    error = "archive would exceed 4 GB";
    return false;
  }
  out.assign(size_t(total), 0);
  unsigned char* p = out.data();
  std::memcpy(p, "ZPK\x1A" "FILE", 8);
  p[8] = 0, p[9] = 0, p[10] = ZPK_VERSION >> 8, p[11] = ZPK_VERSION & 0xFF;
  p[12] = uint8_t(members.size() >> 8), p[13] = uint8_t(members.size());
  uint64_t at = ZPK_HEADER_SIZE + uint64_t(members.size()) * ZPK_ENTRY_SIZE;
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    PackFileEntry e{};
    std::memcpy(e.tag, "FILE", 4);
    std::memcpy(e.name, m.name.data(), m.name.size());
    e.size = uint32_t(m.data.size());
    e.time = m.time;
    e.offset = uint32_t(at);
    e.kind = m.kind;
    e.stored = uint32_t(m.data.size());
    e.disabled = m.disabled;
    e.check = CheckValue(m.data);
    e.level = m.level;
    e.Encode(p + ZPK_HEADER_SIZE + i * ZPK_ENTRY_SIZE);
    e.Encode(p + at);
    if (!m.data.empty()) std::memcpy(p + at + ZPK_ENTRY_SIZE, m.data.data(), m.data.size());
    at += ZPK_ENTRY_SIZE + m.data.size();
  }
  return true;
}

inline bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create " + path;
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Collects every regular file under folder as a member named by its path
// relative to the folder; skip names a file to leave out (the archive being
// written, when it lies inside the folder).
inline bool Collect(const std::string& folder, std::vector<Member>& members, std::string& error,
                    const std::string& skip = std::string()) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) {
    error = "cannot read folder " + folder;
    return false;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) {
      error = "cannot read folder " + folder;
      return false;
    }
    if (!it->is_regular_file()) continue;
    std::error_code same;
    if (!skip.empty() && std::filesystem::equivalent(it->path(), skip, same)) continue;
    Member m;
    m.name = fs::relative(it->path(), folder).generic_string();
    FILE* f = std::fopen(it->path().c_str(), "rb");
    if (!f) {
      error = "cannot read " + it->path().string();
      return false;
    }
    unsigned char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) m.data.insert(m.data.end(), buf, buf + got);
    std::fclose(f);
    struct stat st;
    if (::stat(it->path().c_str(), &st) == 0) m.time = uint32_t(st.st_mtime);
    members.push_back(std::move(m));
  }
  return true;
}

}  // namespace zpk
