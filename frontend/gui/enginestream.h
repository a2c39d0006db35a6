// A read-only toolkit stream over a file of the engine's file manager, so
// that the toolkit's image loaders read files from the data roots and the
// numbered archives alike.
#pragma once

#include <fx.h>

#include "foundation/filemgr.h"

class CEngineFileStream : public FXStream {
 public:
  CEngineFileStream();
  ~CEngineFileStream() override;

  // Opens the file with the file-manager mode and readies the stream for
  // loading; false when the file cannot be opened.
  bool Open(const char* name, uint32_t mode);
  // Closes the file (when open); true.
  bool Close();
  bool IsOpen() const { return handle != 0; }
  // Moves the read position; the buffered bytes are dropped.
  using FXStream::position;
  bool position(FXlong offset, FXWhence whence = FXFromStart) override;

 protected:
  FXuval readBuffer(FXuval count) override;

 private:
  mfHandle handle = 0;
};
