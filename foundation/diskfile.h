// The file object behind every handle of the file manager: the interface that
// disk files, archives and archive members share, and its disk
// implementation over buffered standard streams. Every object carries its own
// recursive lock and draws a handle number from one process-wide counter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/korvel_api.h"

// A file's number: 1 for the first file object of the run, never reused; 0
// means no file.
typedef uint32_t mfHandle;

// Open-mode bits. The stream mode is chosen by precedence create, update,
// read, append.
enum : uint32_t {
  MF_READ = 0x01,
  MF_UPDATE = 0x04,
  MF_CREATE = 0x08,
  MF_APPEND = 0x10,
  MF_TEMPORARY = 0x40,
};

// Seek origins.
enum : uint32_t {
  MF_SEEK_SET = 1,
  MF_SEEK_CUR = 2,
  MF_SEEK_END = 3,
};

class mfFile;
struct mfReadRequest;
typedef void (*mfReadCompletion)(mfReadRequest* request);

// An asynchronous read. The caller owns it, fills completion, user, origin and
// offset, and keeps it (and its buffer) valid until the completion routine has
// run. Read fills the rest.
struct mfReadRequest {
  mfHandle handle;
  mfReadCompletion completion;
  void* user;
  uint32_t origin;
  int32_t offset;
  uint32_t done;
  uint32_t reserved;
  uint32_t inUse;
  mfReadRequest* next;
  mfFile* file;
  void* buffer;
  uint32_t length;
  // Bytes actually read, so that a caller can tell a short read from a full
  // one.
  uint32_t count;
};

// Where a Read with a request is queued. The file manager installs one while
// its read worker runs; without one, such a read happens at once.
class mfAsyncQueue {
 public:
  virtual ~mfAsyncQueue() = default;
  // Queues the request; false when it could not be queued in time.
  virtual bool Enqueue(mfReadRequest* request) = 0;
};

// The 36-byte status record that CRCSlow and CRCQuick fold in: size at 20,
// last-modification time at 28, status-change time at 32 (little-endian),
// zero elsewhere. False when the stream's status is not available.
bool mfStatusRecord(FILE* stream, unsigned char record[36]);

class KORVEL_API mfFile {
 public:
  mfFile();
  // Over a stream that belongs to another object (archive members).
  explicit mfFile(FILE* shared);
  virtual ~mfFile();

  mfFile(const mfFile&) = delete;
  mfFile& operator=(const mfFile&) = delete;

  // Opens the path (an operating-system path) with the open-mode bits;
  // answers the handle, 0 on failure. Mode MF_CREATE makes missing folders.
  virtual mfHandle Open(const char* path, uint32_t mode, uint8_t option = 0);
  // origin MF_SEEK_CUR from the position, MF_SEEK_END from the end, anything
  // else from the start; answers the position after the move.
  virtual uint32_t Seek(int32_t offset, uint32_t origin, uint8_t option = 0);
  // Without a request: up to length bytes at the position, answers the count.
  // With one: queued on the read worker (answers 1 when queued), or read at
  // once when there is no worker (answers the count).
  virtual uint32_t Read(void* buffer, uint32_t length, mfReadRequest* request = nullptr);
  virtual uint32_t Write(const void* buffer, uint32_t length, uint32_t reserved = 0);
  // Closes the stream (a temporary file is removed); false when not open or
  // when the system refuses.
  virtual bool Close();
  virtual bool IsEOF();
  virtual int32_t Flush();
  virtual uint32_t GetLength();
  virtual uint32_t Tell();
  // CRC-32 of the contents with the status record folded in.
  virtual uint32_t CRCSlow();
  // CRC-32 of the contents only.
  virtual uint32_t CRCNet();
  // CRC-32 of the kept path with the status record folded in (no reading).
  virtual uint32_t CRCQuick();
  // Seeks (origins as Seek) and reads, under the lock; used by the worker.
  virtual uint32_t ReadAt(void* buffer, uint32_t length, int32_t offset, uint32_t origin);
  virtual bool IsOpen();

  mfHandle Handle() const { return m_handle; }
  uint32_t Mode() const { return m_mode; }
  const std::string& Path() const { return m_path; }
  std::recursive_mutex& Lock() { return m_lock; }
  // The stream read and written (for an archive member, its archive's).
  FILE* Stream() const { return m_stream; }

  // The queue that Read with a request uses (null: read at once).
  static void SetAsyncQueue(mfAsyncQueue* queue);
  static mfAsyncQueue* AsyncQueue();

 protected:
  // Makes the stream ready for a read or a write after the other kind: a
  // stream opened for update needs a positioning call between the two.
  void SwitchTo(bool writing);
  // Reads up to length bytes at the stream's position.
  uint32_t RawRead(void* buffer, uint32_t length);

  uint32_t m_mode = 0;
  bool m_ownsStream = true;
  mfHandle m_handle;
  FILE* m_stream = nullptr;
  std::string m_path;
  uint8_t m_option = 0;
  std::recursive_mutex m_lock;

 private:
  enum class LastOp : uint8_t { None, Read, Write };
  LastOp m_lastOp = LastOp::None;
  uint32_t ReadContents(uint32_t crc);
};
