// Writes text in the engine's property-file format through the file
// manager, item by item: the caller opens lists, writes items and closes the
// lists; the writer neither checks the nesting nor escapes texts.
//
// Every write answers false (nothing written) when the file could not be
// made. The text is kept until EndFile (or the writer's end), which replaces
// the file whole; a replacement that fails marks the writer as failed, and
// EndFile and Failed report it, so a caller never takes a damaged file for a
// written one. The format has no escape for a
// double quote or a line break inside a quoted text, so such texts are
// refused (false, logged) rather than written as a broken file, and so are
// numbers that are no finite floats (they would not read back as numbers).
#pragma once

#include <string>

#include "foundation/filemgr.h"
#include "foundation/str.h"

class CPropertyWriter {
 public:
  // Creates path in the read-write root (file-manager create mode).
  explicit CPropertyWriter(str path);
  virtual ~CPropertyWriter();
  CPropertyWriter(const CPropertyWriter&) = delete;
  CPropertyWriter& operator=(const CPropertyWriter&) = delete;

  bool IsOpen() const { return file != 0; }
  // True once any write came up short or a text was refused.
  bool Failed() const { return failed; }

  bool WriteHeader();
  bool NewLine();
  bool BeginList(str key, bool blankLine);
  bool BeginMsnList(const char* text);
  bool EndList(int unused = 0);
  // Writes the closing line and flushes; false when this or any earlier
  // write of the file failed.
  bool EndFile();
  bool WriteInt(str key, int value);
  bool WriteFloat(str key, float value);
  bool WriteString(str key, const char* value);
  bool WriteIntArray(str key, const float* values, int count, bool parenthesised);
  bool WriteQuoted(const char* text);

 private:
  bool Emit(const std::string& line);
  // Writes the text made so far as the whole file; false when it could not.
  bool Commit();
  bool TextAllowed(const char* text);
  bool NumbersAllowed(const char* key, const float* values, int count);

  mfHandle file = 0;  // 1 when the file may be made
  bool failed = false;
  bool committed = false;
  std::string text;
  std::string path;
};
