// The class statics lists: the static state that classes keep for one flight
// (shared prototypes, texture handles, queues, caches, counters, constants
// from the tick rate) is set up by ClassStaticsInit when a flight starts,
// before its objects are made, and torn down by ClassStaticsTerm when it
// ends, after they are gone, so that every flight starts from the same state.
//
// Both lists have a fixed order, given below by class name. A class takes
// its place by registering its operations under its name, usually with a
// ClassStaticsEntry object in its source file:
//
//   static ClassStaticsEntry s_statics("CShadow", &CShadow::StaticInit, &CShadow::StaticTerm);
//
// A class named in one list only passes null for the other operation. A
// class with more than one set-up step (CTerrain: its records, then its
// textures) registers one function that runs them in order. The lists run
// the operations registered so far and skip the places still empty.
//
// Both run on the thread that runs the flight.
#pragma once

#include <cstddef>

typedef void (*ClassStaticsFn)();

// Runs the set-up, or the tear-down, operation of each registered class of
// the list, in the list's order.
void ClassStaticsInit();
void ClassStaticsTerm();

// Registers a class's operations under its name. False (and logged) for a
// name neither list holds, for an operation given for a list that does not
// hold the name, and for a name already registered.
bool ClassStaticsRegister(const char* name, ClassStaticsFn setup, ClassStaticsFn teardown);
// Empties a name's place again.
void ClassStaticsUnregister(const char* name);

struct ClassStaticsEntry {
  ClassStaticsEntry(const char* name, ClassStaticsFn setup, ClassStaticsFn teardown) {
    ClassStaticsRegister(name, setup, teardown);
  }
};

// The class names of each list in calling order.
size_t ClassStaticsSetupCount();
const char* ClassStaticsSetupName(size_t index);
size_t ClassStaticsTeardownCount();
const char* ClassStaticsTeardownName(size_t index);

// Called with the class name just before each operation the lists run
// (setup: which list); null to stop. For checking the order of what runs.
typedef void (*ClassStaticsTraceFn)(const char* name, bool setup);
void ClassStaticsSetTrace(ClassStaticsTraceFn trace);
