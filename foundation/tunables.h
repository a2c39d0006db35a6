// The generic data: tuning constants with no home in any data file (gains,
// limits and rates of the flight model, the AI, effects and views), kept as
// named floats in one process-wide property list. Each user names its
// constant and gives a default; the front end loads the list from "data.txt"
// at start-up and saves it there at shut-down, so a value changed at run time
// (by the console) survives into the next run.
//
// The first node with a name is the one that counts. Loading appends, so
// values read from the file come before any default added later and win.
//
// A user keeps the node of its constant and reads the node's value on every
// use (GenericTunable does this), so a change made later is seen at once.
// SaveData deletes the nodes: call it only when no flight will run any more.
// A GenericTunable notices that the list was emptied and looks again; a node
// pointer kept by hand does not.
//
// Used only on the thread that runs the GUI and the flight.
#pragma once

#include <cstdint>

#include "foundation/korvel_api.h"
#include "foundation/stringid.h"

class CSmPropList;
class CSmPropNode;

class KORVEL_API CGenericData {
 public:
  // Reads a property-list text file (read roots and archives) and appends a
  // copy of its properties after those in the list. True also for a file
  // without properties; false, the list as it was, when the file cannot be
  // opened or does not read (the reason logged).
  static bool LoadData(const char* name);
  // Writes the list as multi-line property-list text to the file in the
  // read-write root, then empties the list. The text goes to a temporary
  // file in the same folder that replaces the file only when it was written
  // whole; on any failure the old file and the list are kept, the reason is
  // logged and the answer is false.
  static bool SaveData(const char* name);

  // The generic-data list itself.
  static CSmPropList& GetList();
  // Deletes every node of the list, as a successful SaveData does.
  static void Clear();
  // Goes up by one whenever the list is emptied.
  static uint32_t Generation();
  // The first node with the name; when there is none, a float node with the
  // default is appended first. Null only for the empty name.
  static CSmPropNode* FindOrAdd(int32_t name, float defaultValue);

  // The largest "data.txt" that LoadData reads.
  static constexpr uint32_t kMaxFileSize = 16u << 20;
};

// One tunable of a user, kept as a static: the node is looked up (and the
// default added) on first use, and its value read on every use.
class KORVEL_API GenericTunable {
 public:
  constexpr GenericTunable(const char* name, float defaultValue)
      : m_name(name), m_default(defaultValue), m_node(nullptr), m_generation(0) {}
  float Get();
  // The tunable's node takes the float (whatever value it held before).
  void SetFloat(float value);
  CSmPropNode* Node();

 private:
  CSmStrID m_name;
  float m_default;
  CSmPropNode* m_node;
  uint32_t m_generation;  // of the list when m_node was found
};
