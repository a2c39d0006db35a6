// A test field: the shipped Clover field's own description with more
// objects appended (a tower, closet objects), written into the test's
// read-only root beside its mission.
#pragma once

#include <filesystem>
#include <string>

#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace vtest {

// Writes fields/<folder>/<folder>.sm from Clover and the addition (a file
// of the test data's views folder) and copies the mission there too; the
// read-write root gets the folder for the field's palette cache.
inline bool WriteCloverWith(const std::string& ro, const std::string& rw, const std::string& folder,
                            const char* addition, const char* mission, std::string* error) {
  std::filesystem::create_directories(ro + "fields/" + folder);
  std::filesystem::create_directories(rw + "fields/" + folder);
  const std::string data = std::string(VELTARO_TEST_DATA) + "/views/";
  const std::string field = ReadText(std::string(VELTARO_SOURCE_DIR) + "/tools/mediagen/scenes/clover.txt") + "\n" +
                            ReadText(data + addition);
  if (!WriteSceneFile(field, ro + "fields/" + folder + "/" + folder + ".sm", error)) return false;
  std::error_code ec;
  std::filesystem::copy_file(data + mission, ro + mission, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) *error = "cannot copy " + std::string(mission);
  return !ec;
}

}  // namespace vtest
