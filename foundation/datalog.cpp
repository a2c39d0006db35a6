/*
 * Formats logger text into one shared buffer and answers success; the one thing written to disk is
 * a session banner, appended when a logger is constructed while none is alive. A live count,
 * raised by the constructor and lowered by the destructor, decides when that banner is due. The C
 * functions put creation, deletion and the cache byte behind plain calls.
 */
#include "foundation/datalog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <new>

#include "foundation/filemgr.h"

namespace {

int g_live = 0;
char g_buffer[8192];  // the formatted text of DL_AddData; kept nowhere else

void AppendBanner() {
  const mfHandle h = mfOpenFile(CDataLogger::kFileName, MF_APPEND);
  // Without the file the session has no banner, but the logger is still made.
  if (!h) return;
  // The standard 24-character local time text with its own line feed.
  char when[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local) || !asctime_r(&local, when)) std::snprintf(when, sizeof when, "?\n");
  char banner[96];
  const int n = std::snprintf(banner, sizeof banner, "\r\n**** NEW SESSION AT %s ****\r\n\r\n", when);
  // snprintf answers the length the full text would need, so a cut banner is written as its 95
  // stored characters, without the terminator.
  if (n > 0) mfWrite(h, banner, static_cast<uint32_t>(n < int(sizeof banner) ? n : int(sizeof banner) - 1));
  mfClose(h);
}

}  // namespace

CDataLogger::CDataLogger() : m_name(kFileName), m_cache(1), m_unused(0) {
  if (g_live == 0) AppendBanner();
  ++g_live;
}

CDataLogger::~CDataLogger() { --g_live; }

bool CDataLogger::AddData(const char* /*format*/, ...) { return true; }

bool CDataLogger::SaveData() { return true; }

int CDataLogger::LiveCount() { return g_live; }

extern "C" {

CDataLogger* DL_CreateLogger(void) { return new (std::nothrow) CDataLogger; }

bool DL_AddData(CDataLogger* /*logger*/, const char* format, ...) {
  if (!format) return true;
  va_list args;
  va_start(args, format);
  if (FormatTextC(g_buffer, sizeof g_buffer, format, args) < 0) g_buffer[0] = '\0';
  va_end(args);
  return true;
}

bool DL_ClearData(CDataLogger* /*logger*/) { return true; }

bool DL_SaveData(CDataLogger* /*logger*/) { return true; }

void DL_SetCache(CDataLogger* logger, uint8_t value) {
  if (logger) logger->SetCache(value);
}

bool DL_DestroyLogger(CDataLogger* logger) {
  delete logger;
  return true;
}

}  // extern "C"
