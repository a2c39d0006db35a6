// The trainer fixture of the flight tests (tests/data/flight/trainer.txt
// and trainer.mis) written into a flight's read-only root at 20 ticks a
// second, with the section tables it names; `parts` adds lines to the
// aircraft's parts (a pilot's station, say).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/flight_fixture.h"
#include "tests/support/scene_file.h"

namespace vtest {

inline void WriteTrainerFixture(const std::string& ro, const std::string& settings, CPreferences* preferences,
                                const std::string& parts = "") {
  WriteText(settings, "[Prefs]\nDesiredSimRate=20\n");
  preferences->Load();
  std::filesystem::create_directories(ro + "airfoils");
  for (const char* name : {"NACA3409.mpf", "NACA0009.mpf", "ClarkY.mpf"})
    std::filesystem::copy_file(std::string(VELTARO_SOURCE_DIR) + "/media/airfoils/" + name, ro + "airfoils/" + name);
  std::filesystem::copy_file(std::string(VELTARO_TEST_DATA) + "/flight/trainer.mis", ro + "trainer.mis");
  std::string text = ReadText(std::string(VELTARO_TEST_DATA) + "/flight/trainer.txt");
  if (!parts.empty()) {
    const std::string container = "  container Parts\n";
    const size_t at = text.find(container);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + container.size(), parts);
  }
  std::string error;
  ASSERT_TRUE(vtest::WriteSceneFile(text, ro + "trainer.sm", &error)) << error;
}

}  // namespace vtest
