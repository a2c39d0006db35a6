// A scratch folder for the binding files of the input tests.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/proplist.h"
#include "foundation/str.h"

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

// One-line text of an event list ("" for none); frees the list.
inline std::string EventText(CSmPropList* list) {
  if (!list) return "";
  str out;
  SM_WritePropList(list, out, false, true);
  SM_DeletePropList(list);
  return out.c_str();
}
