// What the foundation asks of the layers above it. The foundation sits at the
// bottom of the library, yet a few of its services need an answer that only
// a higher layer has: the time of the scene manager, the tick of the running
// engine, the game object an alarm is for, the engine's global property
// lists and command relay, the screen a message is shown on. Each higher
// layer fills its own entries when the library is loaded; an entry left
// empty answers as if that layer had nothing to say (no engine running, no
// screen).
#pragma once

#include <cstdint>

#include "foundation/smbase.h"

class CAlarm;
class CSmPropList;

struct FoundationUpcalls {
  // The scene manager (filled by scene/): its simulation time in seconds and
  // its simulation rate in ticks per second.
  long double (*sceneTime)() = nullptr;
  float (*tickRate)() = nullptr;

  // The engine (filled by engine/): the running engine's tick counter (false
  // when no engine runs); the alarm handler of the game object of a scene
  // handle (false when the handle names no game object; *repeat then stays
  // false); the engine's global property list of a name; the relay to the
  // input side (false when there is none).
  bool (*engineTick)(uint32_t* tick) = nullptr;
  bool (*deliverAlarm)(SmHandle target, CAlarm* alarm, bool* repeat) = nullptr;
  bool (*globalPropList)(int32_t name, CSmPropList** out) = nullptr;
  bool (*relayCommands)(CSmPropList* commands) = nullptr;

  // The platform services (filled by platform/): draws one line of text on
  // the default screen; false when there is no screen to show it on.
  bool (*screenMessage)(const char* text) = nullptr;
};

// The one table of the library. Higher layers write their entries from
// namespace-scope initialisers; the foundation only reads.
FoundationUpcalls& GetFoundationUpcalls();
