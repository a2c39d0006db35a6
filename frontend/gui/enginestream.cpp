#include "frontend/gui/enginestream.h"

#include <cstring>

CEngineFileStream::CEngineFileStream() : FXStream(nullptr) {}

CEngineFileStream::~CEngineFileStream() { Close(); }

bool CEngineFileStream::Open(const char* name, uint32_t mode) {
  Close();
  if (name == nullptr) return false;
  handle = mfOpenFile(name, mode);
  if (handle == 0) return false;
  if (!FXStream::open(FXStreamLoad, 8192, nullptr)) {
    mfClose(handle);
    handle = 0;
    return false;
  }
  return true;
}

bool CEngineFileStream::Close() {
  if (direction() != FXStreamDead) FXStream::close();
  if (handle != 0) mfClose(handle);
  handle = 0;
  return true;
}

// Keeps the unread bytes at the front of the buffer and fills the rest from
// the file; answers how many bytes are ready. The end of the file ends the
// stream, so a loader never takes stale buffer bytes for data.
FXuval CEngineFileStream::readBuffer(FXuval) {
  if (dir != FXStreamLoad || code != FXStreamOK) return FXuval(wrptr - rdptr);
  const FXival kept = wrptr - rdptr;
  if (kept > 0) std::memmove(begptr, rdptr, size_t(kept));
  rdptr = begptr;
  wrptr = begptr + kept;
  const uint32_t n = handle != 0 ? mfRead(handle, wrptr, uint32_t(endptr - wrptr)) : 0;
  wrptr += n;
  if (n == 0 && kept == 0) code = FXStreamEnd;
  return FXuval(wrptr - rdptr);
}

bool CEngineFileStream::position(FXlong offset, FXWhence whence) {
  if (dir != FXStreamLoad || handle == 0) return false;
  if (code == FXStreamEnd) code = FXStreamOK;
  if (code != FXStreamOK) return false;
  FXlong target = offset;
  if (whence == FXFromCurrent) target = pos + offset;
  else if (whence == FXFromEnd) target = FXlong(mfGetLength(handle)) + offset;
  if (target < 0) target = 0;
  const uint32_t at = mfSeek(handle, int32_t(target), MF_SEEK_SET);
  rdptr = wrptr = begptr;
  pos = at;
  return true;
}
