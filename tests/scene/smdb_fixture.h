// A scene manager with a file manager over a scratch folder, for tests that
// write scene databases with our writer and load them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smdb.h"
#include "tools/smwrite/smdesc.h"
#include "tests/support/scratch_roots.h"
#include "tools/smwrite/smtree.h"

namespace smdbtest {

class SceneFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.Start("smdb", vtest::ScratchRoots::kOneFolder));
    ASSERT_EQ(smInit(1), 1);
    smSetTextureLibrary(smStandInTextureLibrary());
    smw::RecordedLists().clear();
    smSetNewObjFunc(smw::RecordNewObject);
  }
  void TearDown() override {
    smExit();
    smSetTextureLibrary(nullptr);
    smw::RecordedLists().clear();
    scratch.Stop();
  }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Put(const std::string& name, const smw::Writer& w) {
    std::string error;
    std::vector<uint8_t> bytes = w.Bytes(&error);
    ASSERT_FALSE(bytes.empty()) << error;
    Put(name, bytes);
  }
  // Writes a description as a database.
  void PutText(const std::string& name, const std::string& text) {
    smw::Writer w;
    std::string error;
    ASSERT_TRUE(smw::ParseDescription(text, &w, &error)) << error;
    Put(name, w);
  }
  // Loads a file, returning smLoadDB's answer and what it logged.
  int Load(const std::string& name, std::string* log = nullptr) {
    ::testing::internal::CaptureStderr();
    int r = smLoadDB(name.c_str());
    std::string text = ::testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return r;
  }
  static int Objects() {
    int n = 0;
    smStartObjIteration();
    while (smNextObj()) ++n;
    return n;
  }

  vtest::ScratchRoots scratch;
  std::string& dir = scratch.rw;  // also the read-only root
};

// A one-face level at a squared far bound.
inline smw::Lod Square(float farBound, uint16_t tex = 0, float size = 1) {
  smw::Lod l;
  l.farBound = farBound;
  smw::Face f;
  f.texture = tex;
  const float c[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
  for (auto& p : c) {
    smw::Vertex v;
    v.x = p[0];
    v.y = p[1];
    f.vertices.push_back(v);
  }
  l.faces.push_back(f);
  return l;
}

}  // namespace smdbtest
