// The data lists a flight looks its entries up in when no front end runs:
// the "aircraft", "engines" and "propellers" folders of the read roots,
// scanned as the front end scans them at start-up, and the look-ups of the
// flight configuration over them. Each look-up answers the list's reader
// opened on the item of that file name (case not counting), or null; the
// reader stays open on it until the next look-up of the same list.
#pragma once

#include "engine/datadirectory.h"
#include "engine/gameconfig.h"
#include "foundation/korvel_api.h"

class KORVEL_API CDataLookupLists {
 public:
  CDataLookupLists() = default;
  ~CDataLookupLists();
  CDataLookupLists(const CDataLookupLists&) = delete;
  CDataLookupLists& operator=(const CDataLookupLists&) = delete;

  // Lists every entry of the three folders (their own files and those of
  // their sub-folders, items without "Name" dropped).
  void Scan();
  // Makes these the lists the look-ups search and puts the aircraft,
  // engine and propeller look-ups and one that finds nothing into the
  // configuration.
  void Install(CGameConfiguration* config);

  CDataDirectory aircraft;
  CDataDirectory engines;
  CDataDirectory propellers;
};
