// The data logger: the frame of a facility for recording lines of
// measurement data to "datalog.txt" in the read-write root. Creating the
// first logger while none is alive appends a session banner to the file; the
// operations that would collect, clear and save data accept their arguments
// and answer success without writing anything.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

class KORVEL_API CDataLogger {
 public:
  // When no other logger is alive, appends the session banner.
  CDataLogger();
  ~CDataLogger();
  CDataLogger(const CDataLogger&) = delete;
  CDataLogger& operator=(const CDataLogger&) = delete;

  // Both answer true and do nothing else.
  bool AddData(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SaveData();

  void SetCache(uint8_t value) { m_cache = value; }
  uint8_t GetCache() const { return m_cache; }

  static constexpr const char* kFileName = "datalog.txt";
  // Loggers alive now.
  static int LiveCount();

 private:
  str m_name;
  std::deque<str> m_lines;  // pending data lines; nothing adds to it
  uint8_t m_cache;
  uint8_t m_unused;
};

extern "C" {
// A new logger; null when it cannot be made.
KORVEL_API CDataLogger* DL_CreateLogger(void);
// Formats printf-style (at most 8191 characters) and answers true; nothing
// is stored or written.
KORVEL_API bool DL_AddData(CDataLogger* logger, const char* format, ...) __attribute__((format(printf, 2, 3)));
KORVEL_API bool DL_ClearData(CDataLogger* logger);
KORVEL_API bool DL_SaveData(CDataLogger* logger);
KORVEL_API void DL_SetCache(CDataLogger* logger, uint8_t value);
// Deletes the logger (null is allowed); answers true.
KORVEL_API bool DL_DestroyLogger(CDataLogger* logger);
}
