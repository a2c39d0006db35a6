// LIBS: $<LINK_LIBRARY:WHOLE_ARCHIVE,korvel_static> TIFF::TIFF
// Mission databases and terrain tiles.
//
// BM_LoadFieldDatabase: the default field (media/fields/Clover with
// media/demo.mis) loaded by the mission: the terrain database, the
// squadron's aircraft database and the squadron's aircraft cloned from the
// closet, with the engine's object hooks installed. Textures are defined by
// name only (no 3D device), so the figure is the database and object work.
// Counter: load_ms per load.
//
// BM_FlyAcrossTiles: a field of 24 x 24 terrain tiles (more than the cache
// holds), 200 ft each, with a
// 128 x 128 TIFF texture per tile, on a device that keeps its textures; the
// eye flies 60 ft per frame across the field along a diagonal and every
// tile within 500 ft is drawn (its pre-draw runs). Tile files near the eye
// are read ahead on the file manager's worker. Counters: the median and the
// worst frame time and their ratio, tile textures loaded per run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameengine.h"
#include "environment/terrain.h"
#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/g3.h"
#include "g3/teximport.h"
#include "missions/mission.h"
#include "port/heap/pool.h"
#include "scene/sm.h"
#include "scene/smmath.h"
#include "scene/smobject.h"

namespace {

namespace fs = std::filesystem;

std::string MediaFolder() {
  if (const char* media = getenv("VELTARO_MEDIA")) return media;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path().parent_path() / "media").string();
}

// The front end's aircraft list: a type named by its .mpf file.
class FileHost : public CMissionHost {
 public:
  const CSmPropNode* FindAircraftEntry(const char* typeName) override {
    if (!entry) entry.reset(ReadPropListFile(typeName));
    return entry.get();
  }
  std::unique_ptr<CSmPropList> entry;
};

void BM_LoadFieldDatabase(benchmark::State& state) {
  const std::string media = MediaFolder() + "/";
  if (!fs::exists(media + "demo.mis") || !fs::exists(media + "fields/Clover/clover.sm")) {
    state.SkipWithError("the default media (demo.mis, fields/Clover) is not there");
    return;
  }
  char tmpl[] = "/tmp/veltaro-msndbbench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string cache = std::string(tmpl) + "/";
  mfCreateManager();
  mfSetRWRoot(cache.c_str());
  mfSetRORoot(media.c_str());
  FileHost host;
  MissionSetHost(&host);
  double ms = 0;
  int64_t aircraft = 0, objects = 0;
  for (auto _ : state) {
    smInit(1);
    CGameEngine* engine = CGameEngineConstruct();
    CGameEngine::InstallObjectHooks();
    const auto t0 = std::chrono::steady_clock::now();
    {
      CMission mission;
      mission.Load("demo.mis", engine);
      mission.LoadDataBase();
      for (int k = 0; k < mission.GetSquadNumAircrafts(0); ++k) aircraft += mission.getAircraft(0, k) ? 1 : 0;
      objects += sm.objectCount;
    }
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    CGameEngine::RemoveObjectHooks();
    smExit();
    CGameEngineDestroy(engine);
  }
  MissionSetHost(nullptr);
  const double n = double(state.iterations());
  state.counters["load_ms"] = ms / n;
  state.counters["aircraft"] = double(aircraft) / n;
  state.counters["scene_objects"] = double(objects) / n;
  mfDestroyManager();
  fs::remove_all(tmpl);
}
BENCHMARK(BM_LoadFieldDatabase)->Unit(benchmark::kMillisecond);

constexpr int kGrid = 24;
constexpr double kTile = 200.0;
constexpr int kSide = 128;

bool WriteTiff(const std::string& path, int seed) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> row(kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      row[3 * x] = uint8_t(x + seed);
      row[3 * x + 1] = uint8_t(y * 3 + seed);
      row[3 * x + 2] = uint8_t((x ^ y) + seed * 7);
    }
    TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
  }
  TIFFClose(t);
  return true;
}

// A device that keeps the top level of each texture.
TexCacheEntry* Create(void*, int cls, int w, int h, int, uint8_t* pixels, uint32_t flags, double) {
  auto* e = static_cast<TexCacheEntry*>(HeapCalloc(g3.texturepool, 1, sizeof(TexCacheEntry)));
  e->head[TEXHEAD_TOPCLASS] = uint8_t(cls);
  const uint32_t size = uint32_t(w) * h * 4;
  e->levels[cls] = static_cast<uint8_t*>(HeapAlloc(g3.texturepool, size));
  const size_t planes = (flags & 0x40) ? 4 : 3;
  std::memcpy(e->levels[cls], pixels, size_t(w) * h * planes);
  e->sizes[cls] = size;
  return e;
}
uint8_t Format(void*, uint32_t*) { return 0; }

void BM_FlyAcrossTiles(benchmark::State& state) {
  char tmpl[] = "/tmp/veltaro-tilebench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string top = tmpl;
  const std::string media = top + "/media/", cache = top + "/cache/";
  fs::create_directories(media);
  fs::create_directories(cache);
  for (int i = 0; i < kGrid * kGrid; ++i)
    if (!WriteTiff(media + "field_" + std::to_string(i) + ".tif", i)) {
      state.SkipWithError("cannot write the tile images");
      return;
    }
  mfCreateManager();
  mfSetRWRoot(cache.c_str());
  mfSetRORoot(media.c_str());

  // One 3D library for the run: the texture cache is cold at the start (one
  // iteration is run).
  g3init(0, 0, nullptr);
  G3Device* dev = g3newdevice();
  g3setsoftwaredevice(dev, 0);
  g3setenginesignature(dev, "TILEBNCH");
  g3setcreatetexturecallback(dev, Create);
  g3settexformatcallback(dev, Format);
  G3Context* ctx = g3newcontext(dev, nullptr, 0, 640, 480, 16, 16, 0);
  g3setcontext(ctx);
  std::vector<double> frames;
  double worst = 0, median = 0;
  uint64_t loads = 0, hits = 0;
  for (auto _ : state) {
    smInit(1);
    CTerrain::StaticInit();
    CTerrain::StaticInitTextures();
    std::vector<std::unique_ptr<CTerrain>> tiles;
    for (int i = 0; i < kGrid * kGrid; ++i) {
      SmMatrix m;
      smTranslate((i % kGrid + 0.5) * kTile, (i / kGrid + 0.5) * kTile, 0, &m);
      auto* o = new CSmObject(&m);
      o->radius = float(kTile * 0.7071);
      auto t = std::make_unique<CTerrain>();
      t->SetHandle(o->handle);
      o->userData = t.get();
      const std::string text =
          "(obTileSuperID \"field.tif\" obTileID \"_" + std::to_string(i) + "\" obInitialize)";
      CSmPropList list(text.c_str());
      t->ProcessCommands(&list);
      tiles.push_back(std::move(t));
    }
    const uint32_t loadsBefore = CTerrain::TextureLoads(), hitsBefore = CTerrain::ReadAheadHits();
    frames.clear();
    const double length = kGrid * kTile;
    for (double s = 0; s < length; s += 60.0) {
      const double eye[3] = {s, s, 50};
      const auto t0 = std::chrono::steady_clock::now();
      CTerrain::ReadAheadNear(eye, 500.0 + 2 * kTile, 4);
      for (auto& t : tiles) {
        const SmMatrix* m = t->GetSceneObject()->GetMatrix();
        const double dx = m->t[0] - eye[0], dy = m->t[1] - eye[1];
        if (dx * dx + dy * dy > 500.0 * 500.0) continue;
        uint8_t draw = 0, stay = 0;
        t->PreDraw(&draw, &stay);
      }
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    loads += CTerrain::TextureLoads() - loadsBefore;
    hits += CTerrain::ReadAheadHits() - hitsBefore;
    CTerrain::FreeTextures();
    CTerrain::StaticTerm();
    for (auto& t : tiles)
      if (CSmObject* o = t->GetSceneObject()) o->userData = nullptr;
    tiles.clear();
    smExit();
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
      median += sorted[sorted.size() / 2];
      worst += sorted.back();
    }
  }
  const double n = double(state.iterations());
  state.counters["median_frame_ms"] = median / n;
  state.counters["worst_frame_ms"] = worst / n;
  state.counters["worst_per_median"] = median > 0 ? worst / median : 0;
  state.counters["tile_loads"] = double(loads) / n;
  state.counters["read_ahead_hits"] = double(hits) / n;
  g3disposecontext(ctx);
  g3disposedevice(dev);
  mfDestroyManager();
  fs::remove_all(top);
}
BENCHMARK(BM_FlyAcrossTiles)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
