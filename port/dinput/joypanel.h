// The game-controller control panel: a small window of ours over the
// program's window, on a display connection of its own, that lists the
// controllers SDL2 finds and shows the chosen one's axes, hats and buttons
// live, each axis with the dead zone and sensitivity the settings store.
// It runs until the user closes it (its Close button, Escape or Return, or
// the window manager's close box) and then returns to the caller.
#pragma once

#include <string>
#include <vector>

#include "port/dinput/dinput.h"

namespace dinput {

// An axis reading (-1..1) with a dead zone and sensitivity applied.
DINPUT_API double CalibratedAxis(double reading, float deadZone, float sensitivity);

// Shows the panel over the owner window of the display named (null: the
// DISPLAY of the environment) with the controller of that SDL index first
// (-1: the first one found). False when the panel could not be opened (no
// display); true once the user has closed it.
DINPUT_API bool RunControlPanel(const char* displayName, unsigned long owner, const PanelCalibration& calibration,
                                int first);

// The window's title, by which a person (or a test) finds it.
constexpr const char* kPanelTitle = "Game controllers";

}  // namespace dinput
