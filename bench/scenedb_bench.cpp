// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static>
// Scene database loading: a database of 50,000 faces in 200 objects (each
// with two levels of detail, inside groups of ten), read and turned into
// models and objects. Texture decoding is not part of it. And one channel's
// frame: the cull of 2,000 live objects and the submission of the visible
// ones' faces to the 3D library, on a device that takes the band lists and
// does nothing with them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/filemgr.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "g3/g3.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmath.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"
#include "tools/smwrite/smwriter.h"

namespace {

std::vector<uint8_t> bigField() {
  smw::Writer w;
  w.Texture(1, "grass.tif", 64, 64);
  for (int g = 0; g < 20; ++g) {
    w.Translate(float(g * 100), 0, 0);
    w.BeginGroup();
    for (int o = 0; o < 10; ++o) {
      smw::Lod near, far;
      near.farBound = 10000;
      far.farBound = 250000;
      // 200 quads near, 50 far: 250 faces an object.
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

void BM_LoadDatabase(benchmark::State& state) {
  char tmpl[] = "/tmp/veltaro-smbench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::string dir = std::string(tmpl) + "/";
  std::vector<uint8_t> bytes = bigField();
  {
    std::ofstream out(dir + "big.sm", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  mfCreateManager();
  mfSetRWRoot(dir.c_str());
  mfSetRORoot(dir.c_str());
  double ms = 0;
  int64_t loads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    smInit(1);
    smSetTextureLibrary(smStandInTextureLibrary());
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    int ok = smLoadDB("big.sm");
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ok);
    state.PauseTiming();
    if (!ok || sm.models.count != 200) state.SkipWithError("the database did not load");
    smExit();
    state.ResumeTiming();
    ms += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ++loads;
  }
  state.counters["ms_per_load"] = loads ? ms / double(loads) : 0.0;
  state.SetItemsProcessed(state.iterations() * 50000);
  state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
  mfDestroyManager();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void ignoreLists(void*, G3BandLists*) {}

void BM_ChannelFrame(benchmark::State& state) {
  smInit(1);
  g3init(0, 0, nullptr);
  G3Device* dev = g3newdevice();
  g3setzbuffering(dev, 1);
  g3setdrawlistscallback(dev, ignoreLists);
  G3Context* ctx = g3newcontext(dev, nullptr, 0, 640, 480, 16, 16, 0);
  g3setcontext(ctx);
  // A model of six quads (a box), as most field objects are.
  std::vector<uint8_t> block(sizeof(SmPolyList) + 6 * sizeof(SmFace) + 24 * sizeof(SmVertex));
  auto* list = reinterpret_cast<SmPolyList*>(block.data());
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
      float a = (k == 1 || k == 2) ? 1.0f : -1.0f, b = k >= 2 ? 1.0f : -1.0f;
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
  // 2,000 objects around the camera, about a quarter of them in view.
  for (int i = 0; i < 2000; ++i) {
    SmMatrix m;
    smTranslate((smRandom16() / 65535.0 - 0.5) * 2000, (smRandom16() / 65535.0 - 0.5) * 2000, 0, &m);
    CSmObject* o = new CSmObject(&m);
    o->SetModel(model);
    smMakeObjLive(o->handle);
  }
  CSmChannel* chan = smNewChan();
  smSetChanG3Context(chan, ctx);
  double us = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    g3beginframe();
    g3frustum(-1, 1, -0.75, 0.75, 1, 5000);
    const double bands[1] = {5000};
    g3setclipbands(1, bands);
    smChanDraw(chan);
    g3drawframe();
    g3endframe();
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["us_per_frame"] = state.iterations() ? us / double(state.iterations()) : 0.0;
  state.SetItemsProcessed(state.iterations() * 2000);
  smDeleteChan(chan);
  smExit();
  g3disposecontext(ctx);
  g3disposedevice(dev);
  g3exit();
}

}  // namespace

BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelFrame)->Unit(benchmark::kMicrosecond);
