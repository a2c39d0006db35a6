// The lists of data files the user chooses from: one CDataDirectory
// (engine/datadirectory.h) per data folder ("aircraft", "fields", "engines",
// "propellers", "airfoils"); and CEngineInfo, the engine kinds' names and
// pictures from "EngineInfo.mpf".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/datadirectory.h"
#include "engine/propreader.h"
#include "foundation/str.h"

// "EngineInfo.mpf", held open for the life of the application.
class CEngineInfo : public CPropertyReader {
 public:
  // The "Name" / "Picture" text of the list named after the engine type;
  // empty when the type is null or the list or the text is absent.
  str GetTypeName(const char* type) const;
  str GetTypePicture(const char* type) const;
  // The "Proto" of the type's list: the engine class that flies that kind;
  // empty as above.
  str GetTypeProto(const char* type) const;
};

// One line per item of a list: its "Name" text, a tab and its path.
std::string DumpDataDirectory(const CDataDirectory& list);
