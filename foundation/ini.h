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

#include <cstdio>
#include <string>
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
// missing. The new file is written to a temporary file in the same folder and
// renamed over the old one, so a failure leaves the old file whole. Answers 1
// when written, 0 on failure (logged).
KORVEL_API int write_private_profile_string(const char* section, const char* key, const char* value,
                                            const char* file);

}  // extern "C"

namespace ini {

// Longest line the settings functions hand out as a value (the rest is cut).
constexpr size_t kMaxLine = 511;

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
bool FindValue(const Document& doc, const std::string& section, const std::string& key, std::string& value);
int GetInt(const Document& doc, const char* section, const char* key, int defaultValue);
std::string GetString(const Document& doc, const char* section, const char* key, const char* defaultText);

// Applies one write to a document in memory, exactly as
// write_private_profile_string would change the file; afterwards the document
// holds the lines that a fresh read of the written file would give, and
// `output` (when given) the lines to write.
void ApplyWrite(Document& doc, const std::string& section, const std::string& key, const std::string& value,
                std::vector<std::string>* output = nullptr);

// Writes lines (each followed by "\n") to the file through a temporary file
// in the same folder and a rename over the target. A new file is readable by
// its owner only; an existing file keeps its permissions. Failures are logged
// and leave the old file as it was.
bool WriteFile(const char* file, const std::vector<std::string>& lines);

// Several writes with one rewrite of the file: the same bytes as the writes
// one after another, without copying the file once per key.
class Batch {
 public:
  explicit Batch(const char* file);
  // Queues one write; false when the key or section is unusable (logged).
  bool Write(const std::string& section, const std::string& key, const std::string& value);
  // Writes the file when anything was queued; answers whether it was written.
  bool Commit();

 private:
  std::string file_;
  Document doc_;
  std::vector<std::string> output_;
  bool dirty_ = false;
};

// Logs, once, what in the file the reader will skip or read in a surprising
// way: over-long lines, lines that are neither header nor key, repeated
// sections and repeated keys. Values are never logged (some are passwords).
void ReportProblems(const Document& doc, const char* file);

}  // namespace ini
