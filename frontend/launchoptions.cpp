/*
 * Turns the command line into the settings of one run. The constructor supplies the defaults, then
 * Parse walks the arguments once: it matches each against a name table, takes a value where the
 * option needs one, and writes the result to the options record, the application or the default
 * preferences. Unmatched arguments are moved down in argv for a later reader. A missing value ends
 * the process from inside the loop.
 */
#include "frontend/launchoptions.h"

#include <fx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/preferences.h"
#include "foundation/stringid.h"
#include "frontend/guiapp.h"
#include "port/win32/win32.h"

CLaunchOptions::CLaunchOptions()
    : windowed(0),
      autoKill(0),
      autoStart(0),
      realTime(1),
      renderer("3Dfx Glide3x"),
      mission("demo.mis"),
      firstScreen(0),
      noRender(0),
      noSwapBuffers(0),
      noSound(0) {}

namespace {

// The options in the order they are compared; the first that matches wins.
enum Option {
  kMsn, kWindowed, kAutoStart, kRealTime, kAutoKill, kRend, kScreen, kSimWidth, kSimHeight,
  kSimRate, kDisplayRate, kRec, kPlay, kNoRend, kNoSwapBuf, kNoSound, kNone
};
// Indexed by Option, so both lists must keep the same order: kRend is 5 and kOptionNames[5] is
// "-rend". kNone, being last, is also the number of names.
const char* const kOptionNames[] = {"-msn",     "-w",        "-autostart", "-realtime",    "-autokill", "-rend",
                                    "-screen",  "-simwidth", "-simheight", "-simrate",     "-displayrate",
                                    "-rec",     "-play",     "-norend",    "-noswapbuf",   "-nosound"};

Option Match(const char* argument) {
  for (int i = 0; i < kNone; ++i) {
    if (std::strcmp(argument, kOptionNames[i]) == 0) return Option(i);
  }
  return kNone;
}

bool TakesValue(Option option) {
  switch (option) {
    case kMsn: case kRealTime: case kRend: case kScreen: case kSimWidth: case kSimHeight:
    case kSimRate: case kDisplayRate: case kRec: case kPlay:
      return true;
    default:
      return false;
  }
}

// The toolkit's fatal error for an option without its value: the text on
// the standard error output and in a message box, then the program ends
// with its fatal-error code (no settings were changed yet).
[[noreturn]] void MissingValue(const char* option, CGUIApp* application) {
  char text[128];
  std::snprintf(text, sizeof text, "missing argument for %s.", option);
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  const char* caption = application ? application->getAppName().text() : "Veltaro";
  MessageBoxA(0, text, caption, MB_OK | MB_ICONERROR);
  // Ends without running destructors or exit handlers.
  std::_Exit(kExitFatalError);
}

}  // namespace

void CLaunchOptions::Parse(CLaunchOptions& options, CGUIApp* application, int& argc, char** argv) {
  if (argc < 2) {
    if (argc >= 1) argv[1] = nullptr;
    argc = 1;
    return;
  }
  // Set by an explicit "on" or "off" only, so that a later -msn leaves that choice alone.
  // "-autostart off -msn a.mis" keeps autoStart at 0, while a bare -autostart does not count.
  bool autostartGiven = false;
  int kept = 1;
  int i = 1;
  while (i < argc) {
    const char* argument = argv[i];
    const Option option = Match(argument);
    if (option == kNone) {
      argv[kept++] = argv[i++];
      continue;
    }
    ++i;
    const char* value = nullptr;
    if (TakesValue(option)) {
      if (i >= argc) MissingValue(kOptionNames[option], application);
      // The next argument is taken whatever it looks like: "-rend -w" names the renderer "-w" and
      // does not set windowed.
      value = argv[i++];
    }
    CPreferences* prefs = CPreferences::GetDefault();
    switch (option) {
      case kMsn:
        options.mission = value;
        if (!autostartGiven) {
          options.autoStart = 1;
          options.autoKill = 1;
        }
        break;
      case kWindowed: options.windowed = 1; break;
      case kAutoStart:
        if (i < argc && std::strcmp(argv[i], "on") == 0) {
          options.autoStart = 1;
          autostartGiven = true;
          ++i;
        } else if (i < argc && std::strcmp(argv[i], "off") == 0) {
          options.autoStart = 0;
          autostartGiven = true;
          ++i;
        } else {
          options.autoStart = 1;  // the next argument is looked at on its own
        }
        break;
      // Only the exact text "off" gives 0; any other value, "OFF" included, gives 1.
      case kRealTime: options.realTime = std::strcmp(value, "off") == 0 ? 0 : 1; break;
      case kAutoKill: options.autoKill = 1; break;
      case kRend: options.renderer = value; break;
      case kScreen: options.firstScreen = SM_StrToID(value); break;
      case kSimWidth:
        if (application) application->SetSimWidth(std::atol(value), "-simwidth");
        break;
      case kSimHeight:
        if (application) application->SetSimHeight(std::atol(value), "-simheight");
        break;
      case kSimRate:
        if (prefs) prefs->DesiredSimRate = int16_t(std::atoi(value));
        break;
      case kDisplayRate:
        if (prefs) prefs->DesiredDisplayRate = int16_t(std::atoi(value));
        break;
      case kRec: options.recordFile = value; break;
      case kPlay: options.playFile = value; break;
      case kNoRend: options.noRender = 1; break;
      case kNoSwapBuf: options.noSwapBuffers = 1; break;
      case kNoSound: options.noSound = 1; break;
      case kNone: break;
    }
  }
  // kept never runs ahead of i, so the moves overwrite only arguments already read. "veltaro -w
  // foo -nosound" ends as "veltaro", "foo", null with argc 2.
  argv[kept] = nullptr;
  argc = kept;
}
