// A scene database written from smwrite's text description, for fixtures
// that build their field or model as text.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tools/smwrite/smdesc.h"

namespace vtest {

// Writes the database described by text to path (replacing any file there).
// False with *error set when the description does not parse, the writer
// refuses it, or the file cannot be written.
inline bool WriteSceneFile(const std::string& text, const std::string& path, std::string* error) {
  smw::Writer writer;
  if (!smw::ParseDescription(text, &writer, error)) return false;
  const std::vector<uint8_t> bytes = writer.Bytes(error);
  if (bytes.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace vtest
