/*
 * Carries out file operations on a buffered standard stream. Open chooses the stream mode and
 * keeps the path, RawRead and Write pass through SwitchTo so that a change of direction
 * repositions the stream, and Close leaves the object ready for another Open. A Read with a
 * request goes to the process-wide queue, or through ReadAt at once when none is set. Measuring
 * the length or summing the contents moves the stream and then puts the position back.
 */
#include "foundation/diskfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/crc32.h"
#include "foundation/mfpath.h"

namespace {

std::atomic<mfHandle> g_nextHandle{1};
std::atomic<mfAsyncQueue*> g_asyncQueue{nullptr};

void PutLE32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Fits sizes and positions into 32 bits: the -1 of a failed ftello becomes 0, and anything past 4
// GiB - 1 becomes 0xFFFFFFFF.
uint32_t Clamp32(long long v) {
  if (v < 0) return 0;
  if (v > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return uint32_t(v);
}

int Whence(uint32_t origin) {
  switch (origin) {
    case MF_SEEK_CUR: return SEEK_CUR;
    case MF_SEEK_END: return SEEK_END;
    default: return SEEK_SET;
  }
}

}  // namespace

bool mfStatusRecord(FILE* stream, unsigned char record[36]) {
  std::memset(record, 0, 36);
  struct stat st;
  if (!stream || ::fstat(::fileno(stream), &st) != 0) return false;
  PutLE32(record + 20, Clamp32(st.st_size));
  PutLE32(record + 28, uint32_t(st.st_mtime));
  PutLE32(record + 32, uint32_t(st.st_ctime));
  return true;
}

void mfFile::SetAsyncQueue(mfAsyncQueue* queue) { g_asyncQueue.store(queue); }
mfAsyncQueue* mfFile::AsyncQueue() { return g_asyncQueue.load(); }

mfFile::mfFile() : m_handle(g_nextHandle.fetch_add(1)) {}

// The stream is only borrowed: neither Close nor the destructor closes it.
mfFile::mfFile(FILE* shared) : m_ownsStream(false), m_handle(g_nextHandle.fetch_add(1)), m_stream(shared) {}

mfFile::~mfFile() {
  if (m_stream && m_ownsStream) mfFile::Close();
}

mfHandle mfFile::Open(const char* path, uint32_t mode, uint8_t option) {
  // An open object must be closed first, since replacing m_stream would lose the old stream.
  if (m_stream || !path) return 0;
  m_mode = mode;
  m_option = option;
  m_path = path;
  m_ownsStream = true;
  m_lastOp = LastOp::None;

  // The order of the tests matters: MF_READ with MF_UPDATE gives "rb+", while MF_READ with
  // MF_CREATE gives "wb+", which empties an existing file.
  const char* how = "";
  if (mode & MF_CREATE) how = "wb+";
  else if (mode & MF_UPDATE) how = "rb+";
  else if (mode & MF_READ) how = "rb";
  else if (mode & MF_APPEND) how = "ab";
  if (!*how) {
    m_mode = 0;
    m_path.clear();
    return 0;
  }

  // A file that exists but may not be written is made writable first.
  if (how[0] != 'r' || how[2] == '+') {
    // Only "rb" skips this step, its third character being the terminator. Owner read and write
    // are added to the present permissions, so 0444 becomes 0644.
    struct stat st;
    if (::access(path, R_OK | W_OK) != 0 && errno != ENOENT && ::stat(path, &st) == 0)
      ::chmod(path, (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
  }

  m_stream = std::fopen(path, how);
  if (!m_stream && (mode & MF_CREATE)) {
    std::string folder = mfPath::FolderPart(path);
    if (!folder.empty() && mfPath::CreateFolders(folder)) m_stream = std::fopen(path, how);
  }
  // A folder is not a file, although the system lets one be opened for
  // reading.
  struct stat st;
  if (m_stream && (::fstat(::fileno(m_stream), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(m_stream);
    m_stream = nullptr;
  }
  if (!m_stream) {
    m_mode = 0;
    m_path.clear();
    return 0;
  }
  // The number belongs to the object, not to the opening, so a reopened object answers the same
  // handle.
  return m_handle;
}

void mfFile::SwitchTo(bool writing) {
  LastOp want = writing ? LastOp::Write : LastOp::Read;
  // A seek of no distance keeps the position yet counts as the positioning call. After a real seek
  // m_lastOp is None, and either direction may follow without it.
  if (m_lastOp != LastOp::None && m_lastOp != want) std::fseek(m_stream, 0, SEEK_CUR);
  m_lastOp = want;
}

uint32_t mfFile::RawRead(void* buffer, uint32_t length) {
  if (!m_stream || !buffer || !length) return 0;
  SwitchTo(false);
  return uint32_t(std::fread(buffer, 1, length, m_stream));
}

uint32_t mfFile::Seek(int32_t offset, uint32_t origin, uint8_t) {
  // The lock is recursive because ReadAt calls this while already holding it.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stream) return 0;
  ::fseeko(m_stream, offset, Whence(origin));
  m_lastOp = LastOp::None;
  return Clamp32(::ftello(m_stream));
}

uint32_t mfFile::Read(void* buffer, uint32_t length, mfReadRequest* request) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!request) return RawRead(buffer, length);
  request->handle = m_handle;
  request->done = 0;
  request->reserved = 0;
  request->inUse = 1;
  request->next = nullptr;
  request->file = this;
  request->buffer = buffer;
  request->length = length;
  request->count = 0;
  // With a queue the answer only says whether the request was taken; the byte count comes later,
  // in the request.
  if (mfAsyncQueue* queue = AsyncQueue()) return queue->Enqueue(request) ? 1 : 0;
  request->count = ReadAt(buffer, length, request->offset, request->origin);
  // Runs before Read returns and with the lock held, so the routine may use this file on the same
  // thread. It must leave the request in place, because the count is read from it afterwards.
  if (request->completion) request->completion(request);
  return request->count;
}

uint32_t mfFile::Write(const void* buffer, uint32_t length, uint32_t) {
  if (!m_stream || !buffer || !length) return 0;
  SwitchTo(true);
  // Counts bytes accepted into the stream's buffer; a failure to store them may show only in Flush
  // or Close.
  return uint32_t(std::fwrite(buffer, 1, length, m_stream));
}

bool mfFile::Close() {
  if (!m_stream) return false;
  if (m_ownsStream) {
    if (std::fclose(m_stream) != 0) {
      // The stream is gone even when fclose reports a failure (its buffer
      // could not be written); it must not be used or closed again.
      m_stream = nullptr;
      if (m_mode & MF_TEMPORARY) std::remove(m_path.c_str());
      m_path.clear();
      m_mode = 0;
      return false;
    }
    // Must come before the path is cleared, as the name is needed to remove the file.
    if (m_mode & MF_TEMPORARY) std::remove(m_path.c_str());
  }
  m_stream = nullptr;
  m_path.clear();
  m_mode = 0;
  m_ownsStream = false;
  m_lastOp = LastOp::None;
  return true;
}

// Compares position with length instead of asking feof, so it is true as soon as the last byte has
// been read, and also for an empty or closed file.
bool mfFile::IsEOF() { return Tell() >= GetLength(); }

int32_t mfFile::Flush() {
  if (!m_stream) return -1;
  return std::fflush(m_stream) == 0 ? 0 : -1;
}

uint32_t mfFile::GetLength() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stream) return 0;
  // Seeking to the end also writes out buffered data, so bytes not yet flushed are counted.
  off_t here = ::ftello(m_stream);
  ::fseeko(m_stream, 0, SEEK_END);
  off_t end = ::ftello(m_stream);
  ::fseeko(m_stream, here < 0 ? 0 : here, SEEK_SET);
  m_lastOp = LastOp::None;
  return Clamp32(end);
}

uint32_t mfFile::Tell() {
  if (!m_stream) return 0;
  return Clamp32(::ftello(m_stream));
}

// Callers hold the lock and have checked the stream. The running value is chained from piece to
// piece: 10000 bytes are read as 4096, 4096 and 1808, and the short piece ends the loop.
uint32_t mfFile::ReadContents(uint32_t crc) {
  off_t here = ::ftello(m_stream);
  ::fseeko(m_stream, 0, SEEK_SET);
  m_lastOp = LastOp::None;
  unsigned char piece[4096];
  for (;;) {
    uint32_t got = RawRead(piece, sizeof piece);
    if (!got) break;
    crc = crc32(crc, piece, got);
    if (got < sizeof piece) break;
  }
  std::clearerr(m_stream);
  ::fseeko(m_stream, here < 0 ? 0 : here, SEEK_SET);
  m_lastOp = LastOp::None;
  return crc;
}

uint32_t mfFile::CRCSlow() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stream) return 0;
  uint32_t crc = ReadContents(0);
  unsigned char record[36];
  // Because the times are folded in, two files with equal contents can differ here; CRCNet depends
  // on the contents alone.
  if (mfStatusRecord(m_stream, record)) crc = crc32(crc, record, sizeof record);
  return crc;
}

uint32_t mfFile::CRCNet() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stream) return 0;
  return ReadContents(0);
}

uint32_t mfFile::CRCQuick() {
  uint32_t crc = crc32(0, m_path.data(), uint32_t(m_path.size()));
  unsigned char record[36];
  if (mfStatusRecord(m_stream, record)) crc = crc32(crc, record, sizeof record);
  return crc;
}

uint32_t mfFile::ReadAt(void* buffer, uint32_t length, int32_t offset, uint32_t origin) {
  // Held across both steps, so no other locked call can move the position between the seek and the
  // read.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_stream) return 0;
  Seek(offset, origin);
  return RawRead(buffer, length);
}

bool mfFile::IsOpen() { return m_stream != nullptr; }
