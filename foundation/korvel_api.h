// Marks what korvel exports to the program and the plug-ins; everything else
// stays inside the library.
#pragma once

#define KORVEL_API __attribute__((visibility("default")))
