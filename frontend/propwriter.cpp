/*
 * Builds a property file in memory and puts it on disk in one replacement. The constructor decides
 * whether the target is usable, the Write and list methods append text through Emit, and EndFile
 * closes the outer parenthesis and commits. A refused text or number sets the failed flag, which
 * stays set and keeps Commit from touching the file on disk. Callers keep the order themselves:
 * WriteHeader first, an EndList for each list begun, EndFile last.
 */
#include "frontend/propwriter.h"

#include "foundation/replacefile.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/proplist.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up the argument list it is given, so it runs on a copy and leaves args
  // for the second pass.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(size_t(n));
    // The extra byte is for the terminating null, which lands on the string's own terminator.
    std::vsnprintf(out.data(), size_t(n) + 1, format, args);
  }
  va_end(args);
  return out;
}

}  // namespace

CPropertyWriter::CPropertyWriter(str p) : path(p.c_str()) {
  // The file is written whole when it ends, through the safe replacement:
  // a reader never meets it half written.
  std::string where;
  struct stat st;
  const bool folder = mfPrepareWrite(path.c_str(), &where) && ::stat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  // file is a flag here, not a handle: 1 lets Emit accept text, 0 makes it refuse.
  if (!where.empty() && !folder) file = 1;
}

// A writer destroyed without EndFile still commits what it gathered, but the result is lost; a
// caller who needs to know must call EndFile.
CPropertyWriter::~CPropertyWriter() {
  if (file != 0 && !committed) Commit();
}

bool CPropertyWriter::Commit() {
  // Set before the attempt, so that the destructor does not try a second time after a failure.
  committed = true;
  if (failed) return false;
  if (!mfReplaceFile(path.c_str(), text.data(), uint32_t(text.size()), "CPropertyWriter")) {
    failed = true;
    return false;
  }
  return true;
}

bool CPropertyWriter::Emit(const std::string& line) {
  if (file == 0) return false;
  text += line;
  return true;
}

// A double quote would end the quoted value early, so such a text spoils the whole file instead of
// being altered.
bool CPropertyWriter::TextAllowed(const char* text) {
  if (std::strpbrk(text, "\"\r\n") == nullptr) return true;
  debug_message("CPropertyWriter: refused a text with a double quote or a line break in %s", path.c_str());
  failed = true;
  return false;
}

bool CPropertyWriter::WriteHeader() { return Emit("Morvane Property File\n("); }

bool CPropertyWriter::NewLine() { return Emit("\n\t"); }

bool CPropertyWriter::BeginList(str key, bool blankLine) {
  return Emit(Format(blankLine ? "\n\n\t%s (" : "\n\t%s (", key.c_str()));
}

bool CPropertyWriter::BeginMsnList(const char* text) {
  std::string name = "msn";
  if (text != nullptr)
    for (const char* c = text; *c != '\0'; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') name += *c;
  return Emit(Format("\n\n\t%s (", name.c_str()));
}

bool CPropertyWriter::EndList(int) { return Emit(" )"); }

bool CPropertyWriter::EndFile() {
  const bool ok = Emit("\n)");
  return ok && file != 0 && Commit() && !failed;
}

bool CPropertyWriter::WriteInt(str key, int value) { return Emit(Format("%s %d ", key.c_str(), value)); }

// Infinities and NaN have no integer value and no plain decimal form, so they are stopped before
// any conversion.
bool CPropertyWriter::NumbersAllowed(const char* key, const float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) {
      debug_message("CPropertyWriter: refused %s, which is no finite number, in %s", key, path.c_str());
      failed = true;
      return false;
    }
  return true;
}

bool CPropertyWriter::WriteFloat(str key, float value) {
  if (file == 0 || !NumbersAllowed(key.c_str(), &value, 1)) return false;
  return Emit(Format("%s %.2f ", key.c_str(), double(value)));
}

bool CPropertyWriter::WriteString(str key, const char* value) {
  if (file == 0 || value == nullptr || !TextAllowed(value)) return false;
  return Emit(Format("%s \"%s\" ", key.c_str(), value));
}

bool CPropertyWriter::WriteIntArray(str key, const float* values, int count, bool parenthesised) {
  if (file == 0 || values == nullptr || !NumbersAllowed(key.c_str(), values, count)) return false;
  std::string line;
  // Pairs are formatted in one go, with the same layout as the loop gives: 3 and 4 in parentheses
  // become "key ( 3 4 ) " either way.
  if (count == 2) {
    line = Format(parenthesised ? "%s ( %d %d ) " : "%s %d %d ", key.c_str(), SmTruncateToInt(values[0]),
                  SmTruncateToInt(values[1]));
  } else {
    line = Format(parenthesised ? "%s ( " : "%s ", key.c_str());
    for (int i = 0; i < count; ++i) line += Format("%d ", SmTruncateToInt(values[i]));
    if (parenthesised) line += ") ";
  }
  return Emit(line);
}

bool CPropertyWriter::WriteQuoted(const char* text) {
  if (file == 0 || text == nullptr || !TextAllowed(text)) return false;
  return Emit(Format("\"%s\" ", text));
}
