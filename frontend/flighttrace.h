// A diagnostic for tests and for people tuning a model: with the environment
// variable VELTARO_FLIGHT_TRACE=1, a flight started from the front end writes
// "flighttrace.csv" in the read-write root, one line per simulation tick with
// the player's position (feet, world axes, z up) and attitude (degrees),
// the frames drawn so far and the wall-clock time (milliseconds since the
// epoch, so another process can compare it with its own clock):
//   tick,x,y,z,roll,pitch,yaw,frames,ms
// Off by default; each flight replaces the file.
#pragma once

class CGameEngine;

// Starts the trace of this engine's flight when the variable asks for it.
void StartFlightTrace(CGameEngine* engine);
// Closes the trace file (nothing when none was started).
void EndFlightTrace();
