// A scratch folder for the binding files of the input tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/proplist.h"
#include "foundation/str.h"
#include "foundation/stringid.h"
#include <cstdio>

struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    std::string tmpl = "/tmp/veltaro-input.XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string file = path + "/" + name;
    std::ofstream(file) << text;
    return file;
  }
};

// The events of a list as "name" (no value) or "(name v ...)", separated
// by blanks ("" for none); frees the list.
inline std::string EventText(CSmPropList* list) {
  if (!list) return "";
  std::string out;
  for (CSmPropNode* n = list->First(); n; n = n->Next()) {
    if (!out.empty()) out += " ";
    std::string name = SM_IDToStr(n->Name());
    char num[32];
    if (n->Type() == SM_PROP_FLOAT) {
      std::snprintf(num, sizeof num, "%g", n->Value().f);
      out += "(" + name + " " + num + ")";
    } else if (n->Type() == SM_PROP_FLOATARRAY) {
      out += "(" + name;
      const SmPropArray* a = n->Value().array;
      for (int32_t i = 0; i < a->count; ++i) {
        std::snprintf(num, sizeof num, " %g", a->floats()[i]);
        out += num;
      }
      out += ")";
    } else {
      out += name;
    }
  }
  SM_DeletePropList(list);
  return out;
}
