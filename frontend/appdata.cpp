/*
 * Looks up an engine type's texts in the open property file and prints a data directory as text;
 * the three CEngineInfo getters differ just in the key they pass to TypeText.
 */
#include "frontend/appdata.h"

#include <string>

#include "foundation/stringid.h"

namespace {

str TypeText(const CPropertyReader& info, const char* type, const char* key) {
  if (type == nullptr) return str();
  const char* text = CPropertyReader::ListGetString(info.GetList(type), key);
  return str(text != nullptr ? text : "");
}

}  // namespace

str CEngineInfo::GetTypeName(const char* type) const { return TypeText(*this, type, "Name"); }

str CEngineInfo::GetTypePicture(const char* type) const { return TypeText(*this, type, "Picture"); }

str CEngineInfo::GetTypeProto(const char* type) const { return TypeText(*this, type, "Proto"); }

std::string DumpDataDirectory(const CDataDirectory& list) {
  std::string out;
  for (int i = 0; i < list.GetCount(); ++i) {
    const int32_t id = list.GetName(i);
    const char* name = id != 0 ? SM_IDToStr(id) : nullptr;
    // An item whose name id is 0 or has no text still gets its line, starting with the tab.
    out += name != nullptr ? name : "";
    out += '\t';
    out += list.GetPath(i);
    out += '\n';
  }
  return out;
}
