// The engine's platform object: the one singleton through which korvel
// reaches the operating system (clock, message pump, free memory, string
// resources, fonts), holding the current language and the message hook, and
// writing the engine's log "Error.log" in the read-write root.
//
// A system-specific subclass (CWinPlatform) supplies the system operations;
// the base class writes the log: a session banner once per run, then one line
// per benign error, fatal error or message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/korvel_api.h"

struct FontTables;
class AssetRegistry;

// The engine's message hook: (text, flags) -> result. Installed once by the
// engine when it initialises.
typedef uint8_t (*MessageHookFn)(const char* text, uint32_t flags);

// Message flags of PlatformMessage and CPlatform::Message.
enum : uint32_t {
  kMsgLogOnly = 0x20,  // log only: the hook is not called
  kMsgScreen = 0x40,   // without the hook: also draw the text on the default screen
};

class KORVEL_API CPlatform {
 public:
  // The language is a string identifier, or -1 for the default ("langUS").
  // The new object becomes CPlatform::s_pPlatform.
  explicit CPlatform(long language = -1);
  virtual ~CPlatform();
  CPlatform(const CPlatform&) = delete;
  CPlatform& operator=(const CPlatform&) = delete;

  // Bytes of free memory; 0xFFFFFFFF when no figure is available.
  virtual uint32_t GetFreeMemory();
  // Copies string resource `id` into the buffer; answers its length (0: none).
  virtual uint32_t LoadString(uint32_t id, char* buffer, uint32_t size);
  // Dispatches the thread's waiting window messages.
  virtual uint32_t PumpMessages();
  // Renders text with the engine's bitmap font (see CWinPlatform).
  virtual uint32_t RenderText(void* out, uint8_t sheet, uint8_t height, const char* text, uint32_t length,
                              uint8_t deferred);
  // A reserved operation of five arguments; answers 0.
  virtual uint32_t Reserved(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
  // The simulation's millisecond clock.
  virtual uint32_t GetMilliseconds();

  // Log lines; each answers 32. FatalError does not end the program.
  virtual uint8_t BenignError(const char* text, uint32_t ignored);
  virtual uint8_t FatalError(const char* text, uint32_t ignored);
  // Logs "Message:" (always), then calls the hook unless flags has 0x20;
  // otherwise, with 0x40, draws the text on the default screen. Answers the
  // hook's result or 32.
  virtual uint8_t Message(const char* text, uint32_t flags);

  // Installs the hook when none is installed (true); keeps the installed one
  // otherwise (false).
  virtual bool SetMessageHook(MessageHookFn hook);
  // Removes the hook when it is the given one (true); true also when no hook
  // is installed and the argument is null; false otherwise.
  virtual bool ClearMessageHook(MessageHookFn hook);
  // The engine's glyph sheets; false when there are none.
  virtual bool GetFontTables(FontTables** out);

  int32_t GetLanguage() const { return m_language; }
  int32_t GetDefaultLanguage() const { return m_defaultLanguage; }
  AssetRegistry* GetAssets() const { return m_assets; }

  static CPlatform* s_pPlatform;

  // Something to undo when the platform object goes (the class registry
  // frees its name map here); called by the destructor, last registered
  // first. At most a few are expected.
  static void AtDestruction(void (*routine)());

  // The log's line forms, formatted into a buffer of kLineSize bytes. A line
  // longer than the buffer is cut but keeps its "\r\n". Answers the length.
  enum LineKind { kBenign, kFatal, kMessage };
  static constexpr size_t kLineSize = 256;
  static size_t FormatLine(LineKind kind, const char* text, char (&out)[kLineSize]);
  // The session banner for the given local time text (the 24-character
  // standard form followed by its line feed).
  static constexpr size_t kBannerSize = 512;
  static size_t FormatBanner(const char* timeText, char (&out)[kBannerSize]);

  // The log's file name, and the size above which the first report of a
  // run empties it.
  static constexpr const char* kLogName = "Error.log";
  static constexpr uint32_t kLogRestartSize = 102400;

 protected:
  AssetRegistry* m_assets;
  int32_t m_language;
  int32_t m_defaultLanguage;
  bool m_bannerWritten;
  MessageHookFn m_hook;

 private:
  void WriteBanner();
  bool WriteLog(const char* line, size_t length, bool seekToEnd);
};

extern "C" {
// Writes "_PRINTF CALLED!! [text]" to the log.
KORVEL_API void _PRINTF(const char* text);

// The platform object's current and default language identifiers, as the
// language blocks of property texts use them. Without a platform object both
// answer the identifier of "langUS".
KORVEL_API int32_t PlatformGetLangID(void);
KORVEL_API int32_t PlatformGetDefaultLangID(void);
// The platform object's LoadString: copies string resource `id` into the
// buffer and answers its length; 0 (and an empty buffer) without a platform.
KORVEL_API uint32_t PlatformCopyString(uint32_t id, char* buffer, uint32_t size);
}
