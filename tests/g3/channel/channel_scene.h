// One scene-manager channel drawing through the 3D library, at any size:
// a database of boxes-and-quads objects to load, and a field of live box
// objects culled and submitted by a channel every frame on a device that
// takes the band lists and does nothing with them. The benchmark runs it
// large; the tests run it small, under the sanitizers too.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "scene/sm.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "tools/smwrite/smwriter.h"

namespace chantest {

// A database of `groups` groups of ten objects, each with two levels of
// detail of 200 and 50 quads.
inline std::vector<uint8_t> Field(int groups) {
  smw::Writer w;
  w.Texture(1, "grass.tif", 64, 64);
  for (int g = 0; g < groups; ++g) {
    w.Translate(float(g * 100), 0, 0);
    w.BeginGroup();
    for (int o = 0; o < 10; ++o) {
      smw::Lod near, far;
      near.farBound = 10000;
      far.farBound = 250000;
      for (int i = 0; i < 250; ++i) {
        smw::Face f;
        f.texture = uint16_t(i % 2);
        for (int k = 0; k < 4; ++k) {
          smw::Vertex v;
          v.x = float(i % 20 + (k == 1 || k == 2));
          v.y = float(i / 20 + (k >= 2));
          v.z = float(o);
          f.vertices.push_back(v);
        }
        (i < 200 ? near : far).faces.push_back(f);
      }
      w.Translate(0, float(o * 30), 0);
      w.Props("(obClass \"Building\")");
      w.Object("b" + std::to_string(g * 10 + o), {far, near});
    }
    w.End();
  }
  std::string error;
  return w.Bytes(&error);
}

// A scratch folder holding the database as "big.sm", with the file
// manager's roots on it while it lives.
class DatabaseFolder {
 public:
  explicit DatabaseFolder(int groups) {
    char tmpl[] = "/tmp/veltaro-smchan.XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = std::string(tmpl) + "/";
    bytes_ = Field(groups);
    std::ofstream out(dir_ + "big.sm", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
    out.close();
    mfCreateManager();
    mfSetRWRoot(dir_.c_str());
    mfSetRORoot(dir_.c_str());
  }
  ~DatabaseFolder() {
    if (dir_.empty()) return;
    mfDestroyManager();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  DatabaseFolder(const DatabaseFolder&) = delete;
  DatabaseFolder& operator=(const DatabaseFolder&) = delete;
  bool ok() const { return !dir_.empty(); }
  size_t size() const { return bytes_.size(); }

  // Loads the database once into a fresh scene manager; true when all
  // 10 x groups models arrived.
  static bool LoadOnce(int groups) {
    smInit(1);
    smSetTextureLibrary(smStandInTextureLibrary());
    const int ok = smLoadDB("big.sm");
    const bool all = ok && sm.models.count == 10 * groups;
    smExit();
    return all;
  }

 private:
  std::string dir_;
  std::vector<uint8_t> bytes_;
};

inline void IgnoreLists(void*, G3BandLists*) {}

// The library, a device whose band lists go nowhere, a 640 x 480 context,
// `objects` live boxes around the camera (about a quarter in view) and the
// channel that draws them.
class ChannelRig {
 public:
  explicit ChannelRig(int objects) {
    smInit(1);
    g3init(0, 0, nullptr);
    device_ = g3newdevice();
    g3setzbuffering(device_, 1);
    g3setdrawlistscallback(device_, IgnoreLists);
    context_ = g3newcontext(device_, nullptr, 0, 640, 480, 16, 16, 0);
    g3setcontext(context_);
    // A model of six quads (a box), as most field objects are.
    block_.resize(sizeof(SmPolyList) + 6 * sizeof(SmFace) + 24 * sizeof(SmVertex));
    auto* list = reinterpret_cast<SmPolyList*>(block_.data());
    list->farBound = 1e6f;
    list->nearBound = -1;
    list->faceCount = 6;
    auto* v = reinterpret_cast<SmVertex*>(list->Faces() + 6);
    for (int i = 0; i < 6; ++i) {
      SmFace& f = list->Faces()[i];
      f.vertexCount = 4;
      f.flags = 0x80;
      f.normal[i / 2] = i % 2 ? 1.0f : -1.0f;
      f.vertices = v;
      for (int k = 0; k < 4; ++k, ++v) {
        const float a = (k == 1 || k == 2) ? 1.0f : -1.0f, b = k >= 2 ? 1.0f : -1.0f;
        float c[3];
        c[i / 2] = f.normal[i / 2];
        c[(i / 2 + 1) % 3] = a;
        c[(i / 2 + 2) % 3] = b;
        v->x = c[0];
        v->y = c[1];
        v->z = c[2];
      }
    }
    SmPolyList* levels[5] = {list};
    CSmModel* model = smNewModel(uint32_t(SM_StrToID("box")), levels);
    for (int i = 0; i < objects; ++i) {
      SmMatrix m;
      smTranslate((smRandom16() / 65535.0 - 0.5) * 2000, (smRandom16() / 65535.0 - 0.5) * 2000,
                  0, &m);
      CSmObject* o = new CSmObject(&m);
      o->SetModel(model);
      smMakeObjLive(o->handle);
    }
    channel_ = smNewChan();
    smSetChanG3Context(channel_, context_);
  }
  ~ChannelRig() {
    smDeleteChan(channel_);
    smExit();
    g3disposecontext(context_);
    g3disposedevice(device_);
    g3exit();
  }
  ChannelRig(const ChannelRig&) = delete;
  ChannelRig& operator=(const ChannelRig&) = delete;

  void Frame() {
    g3beginframe();
    g3frustum(-1, 1, -0.75, 0.75, 1, 5000);
    const double bands[1] = {5000};
    g3setclipbands(1, bands);
    smChanDraw(channel_);
    g3drawframe();
    g3endframe();
  }

 private:
  G3Device* device_ = nullptr;
  G3Context* context_ = nullptr;
  CSmChannel* channel_ = nullptr;
  std::vector<uint8_t> block_;
};

}  // namespace chantest
