// korvel's own INI reader and writer for the settings file.
//
// The format is deliberately simple and a little odd, and other programs'
// files rely on it: a section is a line "[name]" and runs from the line after
// it to the first empty line (a later header does not end it); a key line is
// "key=value"; lines beginning with ';' are comments; tabs are never kept;
// empty lines are swallowed by the line reader. Every write passes the whole
// file through the line reader, so comments, empty lines and tabs do not
// survive a write.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/korvel_api.h"

extern "C" {

// The integer value of the key, or the default when the file, the section or
// the key is missing or the value is empty. An optional sign is accepted, so
// negative values written by write_private_profile_string read back; a value
// that does not begin with a digit gives 0; out-of-range values saturate.
KORVEL_API int get_private_profile_int(const char* section, const char* key, int defaultValue,
                                       const char* file);

// Places the key's value (or the default text) in out, at most size - 1
// characters, always terminated, and answers the length placed. With a null
// key it places the section's key names instead, each followed by a NUL, and
// answers the length of the first name.
KORVEL_API int get_private_profile_string(const char* section, const char* key, const char* defaultText,
                                          char* out, int size, const char* file);

// Sets key=value in the section, creating the file or the section when
// missing. The whole file is written to a temporary file in the same folder,
// synced and renamed over the old one, so a failure or a kill leaves the old
// file or the new one, never a mixture. Answers 1 when written (or held for
// the end of a HoldWrites), 0 on failure (logged).
KORVEL_API int write_private_profile_string(const char* section, const char* key, const char* value,
                                            const char* file);

}  // extern "C"

namespace ini {

// Reads one line as the settings format sees it: empty lines are skipped,
// comment lines skipped, tabs dropped, CR or LF ends the line. Answers false
// at the end of the file with nothing read. For messages, feeds (when given)
// keeps a running count of the line feeds read, and lineNumber receives the
// physical line number (from 1) on which the line began.
bool ReadLine(std::FILE* f, std::string& line, int* feeds = nullptr, int* lineNumber = nullptr);

// A settings file as the line reader sees it.
struct Document {
  bool exists = false;             // the file could be opened for reading
  std::vector<std::string> lines;  // every line ReadLine gave
  std::vector<int> lineNumbers;    // the physical line of each
};

// Reads the whole file through ReadLine.
Document Load(const char* file);

// Look-ups on a loaded document, with the semantics of the functions above.
// FindValue answers false when the section or key is missing.
bool FindValue(const Document& doc, std::string_view section, std::string_view key, std::string& value);
// A value as an integer: an optional sign and the run of digits after it; no
// digits give 0, an empty value the default; out-of-range values saturate.
int IntValue(const std::string& value, int defaultValue);
int GetInt(const Document& doc, const char* section, const char* key, int defaultValue);
std::string GetString(const Document& doc, const char* section, const char* key, const char* defaultText);

// Applies one write to a document in memory, exactly as
// write_private_profile_string would change the file; afterwards the document
// holds the lines that a fresh read of the written file would give, and
// `output` (when given) the lines to write. Answers false when the key
// already held exactly this value (nothing to write).
bool ApplyWrite(Document& doc, const std::string& section, const std::string& key, const std::string& value,
                std::vector<std::string>* output = nullptr);

// Writes lines (each followed by "\n") to the file through a temporary file
// in the same folder, synced, then renamed over the target (and the folder
// synced), so a kill at any moment leaves the old file or the new one. A new
// file is readable by its owner only; an existing file keeps its
// permissions. Temporary files that an earlier, killed write left beside the
// file are removed first. Failures are logged and leave the old file as it
// was.
bool WriteFile(const char* file, const std::vector<std::string>& lines);
// The same for a whole text, written as it is.
bool WriteText(const char* file, const std::string& text);

// The settings files in memory. Every read is answered from the lines kept
// for the file; the file is read again only when it changed on disk since
// (its identity, size or time differ, or it changed too recently to tell).
// Every write changes the kept lines and then writes the whole file once,
// unless writes are held (HoldWrites): then the file is written once when
// the outermost hold ends. A write that changes nothing writes nothing.
// Meant for the one thread that runs the front end and the flight.
bool Lookup(const char* file, std::string_view section, std::string_view key, std::string& value);
// A copy of the lines kept for the file (read when not yet kept).
Document Snapshot(const char* file);
// True when the text can stand in a settings line and read back the same: no
// line break and no other control character (a tab aside), which would make
// the file no text file at the next start.
bool Holdable(std::string_view text);
// Applies one write; false when the key or section is unusable, the key,
// section or value is not Holdable, or the file could not be written (all
// logged).
bool Set(const char* file, const std::string& section, const std::string& key, const std::string& value);
// Writes the file now when writes to it are waiting; true when nothing was
// waiting or the file was written.
bool Flush(const char* file);
// Forgets what is kept for every file (waiting writes are written first).
void Forget();

// While one lives, writes of every settings file are kept in memory; when the
// last one ends, each file with waiting writes is written once.
class KORVEL_API HoldWrites {
 public:
  HoldWrites();
  ~HoldWrites();
  HoldWrites(const HoldWrites&) = delete;
  HoldWrites& operator=(const HoldWrites&) = delete;
  // Ends the hold early; answers false when a file could not be written.
  bool Release();

 private:
  bool m_held = true;
};

// Whole-file writes made so far, and a hook told of each step of a write
// (for tests that count writes or stop a write half-way).
enum class WriteStep { kTempMade, kHalfWritten, kSynced, kRenamed };
uint64_t WriteCount();
void SetWriteStepHook(void (*hook)(WriteStep step, const char* file));

// Told of the result of every whole-file write of a settings file kept in
// memory (the preferences tell the person through it when one failed).
void SetWriteResultHook(void (*hook)(const char* file, bool ok));

// Several writes with one rewrite of the file: the same bytes as the writes
// one after another, without copying the file once per key.
class Batch {
 public:
  explicit Batch(const char* file);
  ~Batch();
  // Queues one write; false when the key or section is unusable (logged).
  bool Write(const std::string& section, const std::string& key, const std::string& value);
  // Writes the file when anything changed (or leaves it to an outer hold);
  // answers whether it was written or held.
  bool Commit();

 private:
  std::string file_;
  HoldWrites hold_;
  bool dirty_ = false;
};

// Logs, once, what in the file the reader will skip or read in a surprising
// way: over-long lines, lines that are neither header nor key, repeated
// sections and repeated keys. Values are never logged (some are passwords).
void ReportProblems(const Document& doc, const char* file);

}  // namespace ini
