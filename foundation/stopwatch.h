// Stopwatches: elapsed simulation time in seconds (the scene manager's time)
// from the moment a stopwatch is made. Owners keep only the ID and find the
// stopwatch again with FindByID; every live stopwatch is listed in one
// registry so that the end of a flight deletes those left behind. IDs count
// from 1 in every flight.
//
// Used only on the thread that runs the flight; there is no lock.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/persist.h"

class KORVEL_API CStopwatch : public CPersistObject {
 public:
  // Starts at the scene manager's current time and joins the registry.
  CStopwatch();
  // Leaves the registry.
  ~CStopwatch() override;
  CStopwatch(const CStopwatch&) = delete;
  CStopwatch& operator=(const CStopwatch&) = delete;

  // Seconds since the start, less the time spent paused.
  double GetElapsed() const;
  int GetID() const { return m_id; }

  // The live stopwatch with the ID, or null.
  static CStopwatch* FindByID(int id);
  // Entries of the class statics lists: the set-up restarts the IDs at 1;
  // the tear-down deletes every stopwatch still registered.
  static void StaticInit();
  static void StaticTerm();
  // Number of live stopwatches.
  static int LiveCount();

 private:
  int32_t m_id;
  float m_start;        // scene-manager time at construction
  float m_pausedTotal;  // time left out of the elapsed time
  float m_pauseStart;   // scene-manager time when the current pause began
  uint8_t m_paused;
};
