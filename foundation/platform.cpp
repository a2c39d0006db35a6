#include "foundation/platform.h"
#include "foundation/persist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "foundation/assets.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "foundation/upcalls.h"

namespace {

// The language names. "langBlock" is what the property-list reader uses for
// language blocks; "langUS" is the default language.
SM_DECLARE_STRID_CLASS(langBlock);
SM_DECLARE_STRID_CLASS(langUS);
SM_DEFINE_STRID(langBlock);
SM_DEFINE_STRID(langUS);

// The log is meant for the engine thread, but the file manager's worker may
// report too; one lock keeps lines whole. A report made while the log is
// being written (the file manager itself reporting) goes to stderr.
std::recursive_mutex g_logLock;
thread_local bool t_inLog = false;

std::vector<void (*)()>& DestructionRoutines() {
  static std::vector<void (*)()> routines;
  return routines;
}

void ToStderr(const char* line, size_t length) {
  std::fwrite(line, 1, length, stderr);
  std::fflush(stderr);
}

}  // namespace

CPlatform* CPlatform::s_pPlatform = nullptr;

CPlatform::CPlatform(long language)
    : m_assets(nullptr), m_language(0), m_defaultLanguage(0), m_bannerWritten(false), m_hook(nullptr) {
  s_pPlatform = this;
  m_defaultLanguage = SM_GetStrID(&strid_langUS);
  m_language = language == -1 ? m_defaultLanguage : int32_t(language);
  m_assets = new AssetRegistry;
  // A platform made after an earlier one was destroyed (a second start in
  // the same process) gets the class registry back.
  CPersistInfo::RestoreClassMap();
}

CPlatform::~CPlatform() {
  if (s_pPlatform == this) s_pPlatform = nullptr;
  delete m_assets;
  m_assets = nullptr;
  auto& routines = DestructionRoutines();
  while (!routines.empty()) {
    void (*routine)() = routines.back();
    routines.pop_back();
    routine();
  }
  // The class registry's name map goes with the platform: no class can be
  // created by name after it.
  CPersistInfo::FreeClassMap();
}

void CPlatform::AtDestruction(void (*routine)()) {
  if (routine) DestructionRoutines().push_back(routine);
}

uint32_t CPlatform::GetFreeMemory() { return 0xFFFFFFFFu; }

uint32_t CPlatform::LoadString(uint32_t, char* buffer, uint32_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  return 0;
}

uint32_t CPlatform::PumpMessages() { return 0; }

uint32_t CPlatform::RenderText(void*, uint8_t, uint8_t, const char*, uint32_t, uint8_t) { return 0; }

uint32_t CPlatform::Reserved(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

uint32_t CPlatform::GetMilliseconds() { return 0; }

size_t CPlatform::FormatLine(LineKind kind, const char* text, char (&out)[kLineSize]) {
  static const char* const kPrefix[] = {"Benign Error:    ", "Fatal Error:     ", "Message:         "};
  const char* prefix = kPrefix[kind];
  if (!text) text = "(null)";
  const size_t prefixLength = std::strlen(prefix);
  // Room for the prefix, the text and "\r\n" within 255 characters: a long
  // text is cut, and the line keeps its end.
  const size_t room = kLineSize - 1 - prefixLength - 2;
  const size_t textLength = strnlen(text, room);
  std::memcpy(out, prefix, prefixLength);
  std::memcpy(out + prefixLength, text, textLength);
  size_t n = prefixLength + textLength;
  out[n++] = '\r';
  out[n++] = '\n';
  out[n] = '\0';
  return n;
}

size_t CPlatform::FormatBanner(const char* timeText, char (&out)[kBannerSize]) {
  int n = std::snprintf(out, sizeof out, "**** NEW SESSION AT %s (build %s, %s) ****\r\n", timeText ? timeText : "",
                        __DATE__, __TIME__);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return std::min(size_t(n), sizeof out - 1);
}

void CPlatform::WriteBanner() {
  if (m_bannerWritten) return;
  mfHandle h = mfOpenFile(kLogName, MF_APPEND);
  if (!h) h = mfOpenFile(kLogName, MF_CREATE);
  if (h && mfGetLength(h) > kLogRestartSize) {
    mfClose(h);
    h = mfOpenFile(kLogName, MF_CREATE);  // begins the log anew
  }
  if (!h) return;  // tried again at the next report
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char timeText[64] = "";
  if (localtime_r(&now, &local)) asctime_r(&local, timeText);
  char banner[kBannerSize];
  size_t n = FormatBanner(timeText, banner);
  mfWrite(h, banner, uint32_t(n));
  mfClose(h);
  m_bannerWritten = true;
}

bool CPlatform::WriteLog(const char* line, size_t length, bool seekToEnd) {
  mfHandle h = mfOpenFile(kLogName, MF_APPEND);
  if (!h) {
    // Without the file manager (or with the log unwritable) the report
    // still goes somewhere.
    ToStderr(line, length);
    return false;
  }
  if (seekToEnd) mfSeek(h, 0, MF_SEEK_END);
  mfWrite(h, line, uint32_t(length));
  mfClose(h);
  return true;
}

// Writes one report line (after the session banner), unless a report is
// already being written on this thread: then the line goes to stderr, so a
// failure inside the log cannot recurse into it, and the answer is false.
bool CPlatform::Report(LineKind kind, const char* text, bool seekToEnd) {
  char line[kLineSize];
  size_t n = FormatLine(kind, text, line);
  std::lock_guard<std::recursive_mutex> guard(g_logLock);
  if (t_inLog) {
    ToStderr(line, n);
    return false;
  }
  t_inLog = true;
  WriteBanner();
  WriteLog(line, n, seekToEnd);
  t_inLog = false;
  return true;
}

uint8_t CPlatform::BenignError(const char* text, uint32_t) {
  Report(kBenign, text, false);
  return 32;
}

uint8_t CPlatform::FatalError(const char* text, uint32_t) {
  Report(kFatal, text, false);
  return 32;
}

uint8_t CPlatform::Message(const char* text, uint32_t flags) {
  if (!Report(kMessage, text, true)) return 32;
  if (!(flags & kMsgLogOnly) && m_hook) return m_hook(text, flags);
  if (flags & kMsgScreen) {
    if (auto screenMessage = GetFoundationUpcalls().screenMessage) screenMessage(text ? text : "(null)");
  }
  return 32;
}

bool CPlatform::SetMessageHook(MessageHookFn hook) {
  if (m_hook) return false;
  m_hook = hook;
  return true;
}

bool CPlatform::ClearMessageHook(MessageHookFn hook) {
  if (!m_hook) return hook == nullptr;
  if (hook != m_hook) return false;
  m_hook = nullptr;
  return true;
}

bool CPlatform::GetFontTables(FontTables**) { return false; }

extern "C" {

void _PRINTF(const char* text) { debug_message("_PRINTF CALLED!! [%s]", text ? text : "(null)"); }

int32_t PlatformGetLangID(void) {
  return CPlatform::s_pPlatform ? CPlatform::s_pPlatform->GetLanguage() : SM_GetStrID(&strid_langUS);
}

int32_t PlatformGetDefaultLangID(void) {
  return CPlatform::s_pPlatform ? CPlatform::s_pPlatform->GetDefaultLanguage() : SM_GetStrID(&strid_langUS);
}

uint32_t PlatformCopyString(uint32_t id, char* buffer, uint32_t size) {
  if (CPlatform::s_pPlatform) return CPlatform::s_pPlatform->LoadString(id, buffer, size);
  if (buffer && size > 0) buffer[0] = '\0';
  return 0;
}

}  // extern "C"
