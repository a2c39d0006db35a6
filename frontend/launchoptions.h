// The launch options: what the command line (and the preference "Renderer")
// asks of this run of the program.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class CGUIApp;

class CLaunchOptions {
 public:
  CLaunchOptions();

  // Reads the arguments after the program name: each recognised option is
  // applied (to this record, to the application's flight mode or to the
  // preferences); the others stay, so that argv afterwards holds the program
  // name, the kept arguments in their order and a null entry, and argc their
  // count. A value-taking option without its value is a fatal toolkit error
  // ("missing argument for -rend.\n"), which ends the program.
  static void Parse(CLaunchOptions& options, CGUIApp* application, int& argc, char** argv);

  uint8_t windowed;
  uint8_t autoKill;
  uint8_t autoStart;
  uint8_t realTime;
  str renderer;
  str mission;
  str playFile;
  str recordFile;
  int32_t firstScreen;  // string identifier of a screen name; 0 = the main menu
  uint8_t noRender;
  uint8_t noSwapBuffers;
  uint8_t noSound;
};
