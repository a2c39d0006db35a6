// Terrain tiles and their texture cache.
#include "environment/terrain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/gameengine.h"
#include "foundation/classstatics.h"
#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/preferences.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "g3/texcache.h"
#include "g3/teximport.h"
#include "scene/smchannel.h"
#include "scene/smdb.h"
#include "scene/smmodel.h"
#include "scene/smobject.h"

// ---- the cache ----------------------------------------------------------------

void CTileTextureCache::Build() {
  if (m_built) return;
  m_tiles.assign(kSlots, 0);
  m_textures.assign(kSlots, 0);
  m_nodes.assign(kSlots, Node{-1, -1, -1});
  for (int i = 0; i < kSlots; ++i) {
    m_nodes[size_t(i)] = Node{i - 1, i + 1 < kSlots ? i + 1 : -1, i};
    m_textures[size_t(i)] = smAllocTextureID();
  }
  m_sentinel = Node{kSlots - 1, 0, -1};
  m_built = true;
}

void CTileTextureCache::Free() {
  if (m_built)
    for (int id : m_textures)
      if (id > 0) smFreeTextureID(id);
  m_tiles.clear();
  m_textures.clear();
  m_nodes.clear();
  m_sentinel = Node{-1, -1, -1};
  m_built = false;
}

int CTileTextureCache::FindSlot(SmHandle tile) const {
  if (!m_built || !tile) return -1;
  for (int i = 0; i < kSlots; ++i)
    if (m_tiles[size_t(i)] == tile) return i;
  return -1;
}

int CTileTextureCache::LeastRecent() const { return m_built ? m_sentinel.next : -1; }

void CTileTextureCache::Touch(int slot) {
  if (!m_built || !InRange(slot)) return;
  Node& n = At(slot);
  if (m_sentinel.prev == slot) return;
  // Unlink, then insert before the sentinel.
  At(n.prev).next = n.next;
  At(n.next).prev = n.prev;
  n.prev = m_sentinel.prev;
  n.next = -1;
  At(m_sentinel.prev).next = slot;
  m_sentinel.prev = slot;
}

std::vector<int> CTileTextureCache::Order() const {
  std::vector<int> out;
  if (!m_built) return out;
  for (int i = m_sentinel.next; i >= 0 && int(out.size()) < kSlots; i = At(i).next) out.push_back(i);
  return out;
}

// ---- read-ahead ------------------------------------------------------------------

namespace {

CSmStrID s_obTileID("obTileID");
CSmStrID s_obTileSuperID("obTileSuperID");
CSmStrID s_obTileTextureSize("obTileTextureSize");
CSmStrID s_obInitialize("obInitialize");

CTileTextureCache g_cache;

// The tiles that were initialised in this flight, for the read-ahead.
std::vector<SmHandle>& Tiles() {
  static std::vector<SmHandle> tiles;
  return tiles;
}

// The over-long tile names already reported this flight: the names are
// made on every load and read-ahead, the report once.
std::set<std::string>& ReportedLongNames() {
  static std::set<std::string> names;
  return names;
}

uint32_t g_loads = 0;
uint32_t g_hits = 0;
std::atomic<uint32_t> g_readsDone{0};
uint32_t g_lastReadAheadFrame = UINT32_MAX;

// One file read ahead: the request and its buffer live until the read is
// done and the tile has loaded (or the entry is dropped).
struct ReadAhead {
  std::string file;
  mfReadRequest request{};
  std::vector<uint8_t> bytes;
  mfHandle handle = 0;
  std::atomic<bool> done{false};
  // Done with every byte of the file read (not refused or cut short).
  std::atomic<bool> whole{false};
};

// Most files kept read ahead at once.
constexpr size_t kMaxReadAheads = 32;
std::deque<std::unique_ptr<ReadAhead>>& ReadAheads() {
  static std::deque<std::unique_ptr<ReadAhead>> list;
  return list;
}

void OnReadAheadDone(mfReadRequest* request) {
  auto* entry = static_cast<ReadAhead*>(request->user);
  entry->whole.store(request->count == entry->bytes.size());
  entry->done.store(true);
  g_readsDone.fetch_add(1);
}

ReadAhead* FindReadAhead(const std::string& file) {
  for (auto& e : ReadAheads())
    if (e->file == file) return e.get();
  return nullptr;
}

void CloseIfDone(ReadAhead* e) {
  if (e->done.load() && e->handle) {
    mfClose(e->handle);
    e->handle = 0;
  }
}

// Drops the oldest finished entries beyond the limit; entries in flight
// stay (their buffers are the worker's until done).
void TrimReadAheads() {
  auto& list = ReadAheads();
  for (auto it = list.begin(); list.size() > kMaxReadAheads && it != list.end();) {
    if ((*it)->done.load()) {
      CloseIfDone(it->get());
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

bool StartReadAhead(const std::string& file) {
  if (file.empty() || FindReadAhead(file)) return false;
  mfHandle h = mfOpenFile(file.c_str(), MF_READ);
  if (!h) return false;
  const uint32_t length = mfGetLength(h);
  if (length == 0) {
    mfClose(h);
    return false;
  }
  auto entry = std::make_unique<ReadAhead>();
  entry->file = file;
  entry->handle = h;
  entry->bytes.resize(length);
  entry->request.completion = &OnReadAheadDone;
  entry->request.user = entry.get();
  entry->request.origin = MF_SEEK_SET;
  entry->request.offset = 0;
  ReadAhead* raw = entry.get();
  ReadAheads().push_back(std::move(entry));
  if (mfReadAsync(h, raw->bytes.data(), length, &raw->request) == 0 && !raw->done.load()) {
    // Refused (an archive member): nothing is in flight for it.
    raw->done.store(true);
  }
  TrimReadAheads();
  return true;
}

void DropReadAheads() {
  CTerrain::WaitForReadAhead();
  for (auto& e : ReadAheads()) CloseIfDone(e.get());
  ReadAheads().clear();
}

int SizeClassOf(float texels) {
  if (texels == 64) return 2;
  if (texels == 128) return 1;
  if (texels == 256) return 0;
  return -1;
}

std::string SuperFileName(int32_t superId) {
  const char* name = superId ? SM_IDToStr(superId) : nullptr;
  return name ? name : "";
}

// The flight's set-up: the tile records, then the textures.
void StaticSetUp() {
  CTerrain::StaticInit();
  CTerrain::StaticInitTextures();
}

ClassStaticsEntry s_terrainStatics("CTerrain", &StaticSetUp, &CTerrain::StaticTerm);

}  // namespace

// ---- CTerrain ----------------------------------------------------------------------

SM_IMPLEMENT_PERSIST(CTerrain, CGameObject)

CTerrain::CTerrain() {
  const long size = prefReadInt("TerrainTexSize", 0, "Prefs");
  m_sizeClass = size == 64 ? 2 : size == 128 ? 1 : 0;
}

CTerrain::~CTerrain() = default;

CTileTextureCache& CTerrain::Cache() { return g_cache; }

uint8_t CTerrain::Damage(float, int) { return 0; }

void CTerrain::ProcessCommands(CSmPropList* list) {
  CGameObject::ProcessCommands(list);
  if (!list) return;
  for (CSmPropNode* node = SM_FirstPropRef(list); node; node = node->Next()) {
    const int32_t name = node->Name();
    if (name == s_obTileID.GetID() && node->Type() == SM_PROP_STRING) {
      m_tileId = node->Value().id;
    } else if (name == s_obTileSuperID.GetID() && node->Type() == SM_PROP_STRING) {
      m_superId = node->Value().id;
    } else if (name == s_obInitialize.GetID() && node->Type() == SM_PROP_FLAG) {
      Initialise();
    } else if (name == s_obTileTextureSize.GetID() && node->Type() == SM_PROP_FLOAT) {
      const int size = SizeClassOf(node->Value().f);
      if (size >= 0) m_sizeClass = size;
    }
  }
}

void CTerrain::Initialise() {
  CSmObject* object = GetSceneObject();
  if (!object) return;
  object->SetFlags((object->flags | 0x400u) & 0xFFFu);
  CGameEngine* engine = CGameEngine::m_geDefault;
  if (engine && !(m_obFlags & kDrawHook)) engine->AddDrawHookObject(this);
  const SmHandle handle = GetHandle();
  auto& tiles = Tiles();
  if (handle && std::find(tiles.begin(), tiles.end(), handle) == tiles.end()) tiles.push_back(handle);
  uint8_t draw = 0, stay = 0;
  PreDraw(&draw, &stay);
}

void CTerrain::PreDraw(uint8_t*, uint8_t* staysInDrawSet) {
  if (staysInDrawSet) *staysInDrawSet = 1;
  // Once per drawn frame: read ahead the tiles near the eye.
  if (CGameEngine* engine = CGameEngine::m_geDefault) {
    const uint32_t frame = engine->GetDrawnFrames();
    CSmChannel* channel = engine->GetPlayerChannel();
    CSmObject* object = GetSceneObject();
    if (frame != g_lastReadAheadFrame && channel && object) {
      g_lastReadAheadFrame = frame;
      const double eye[3] = {channel->eye.t[0], channel->eye.t[1], channel->eye.t[2]};
      ReadAheadNear(eye, 4.0 * object->GetRadius(), 4);
    }
  }
  const SmHandle handle = GetHandle();
  if (m_slot != -1 && g_cache.TileOf(m_slot) == handle) {
    g_cache.Touch(m_slot);
    return;
  }
  EnsureSuperTexture(m_superId);
  LoadTileTexture();
}

void CTerrain::EnsureSuperTexture(int32_t superId) {
  auto& map = g_cache.SuperMap();
  if (map.count(superId)) return;
  if (!g_cache.IsBuilt()) g_cache.Build();
  const std::string name = SuperFileName(superId);
  if (name.empty()) return;
  char buffer[256];
  for (int id = 1; id <= 649; ++id) {
    if (!g3gettexname(id, buffer)) continue;
    if (std::strncmp(buffer, name.c_str(), name.size()) != 0) continue;
    map[superId] = id;
    g3texfree(id);
    return;
  }
}

std::string CTerrain::TileFileName(const char* superName, const char* tileName) {
  std::string base = superName ? superName : "";
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot != 0) base.erase(dot);
  std::string file = base + (tileName ? tileName : "") + ".tif";
  if (file.size() > kMaxFileName) {
    if (ReportedLongNames().insert(file).second)
      debug_message("CTerrain: the tile texture name %.64s... is %zu characters long (at most %zu); "
                    "the tile keeps its super texture",
                    file.c_str(), file.size(), kMaxFileName);
    return std::string();
  }
  return file;
}

void CTerrain::LoadTileTexture() {
  if (!g_cache.IsBuilt()) g_cache.Build();
  const SmHandle handle = GetHandle();
  // 1.
  const char* tileName = m_tileId ? SM_IDToStr(m_tileId) : "";
  const std::string file = TileFileName(SuperFileName(m_superId).c_str(), tileName);
  if (file.empty()) return;
  // 2.
  int slot = g_cache.FindSlot(handle);
  if (slot < 0) slot = g_cache.LeastRecent();
  if (slot < 0) return;
  // 3.
  int oldTexture = 0;
  if (m_slot == -1) {
    auto& map = g_cache.SuperMap();
    auto it = map.find(m_superId);
    if (it == map.end()) it = map.emplace(m_superId, 0).first;
    oldTexture = it->second;
  } else {
    oldTexture = g_cache.TextureOf(m_slot);
  }
  // 4.
  const int newTexture = g_cache.TextureOf(slot);
  if (CSmObject* object = GetSceneObject())
    if (object->model) smReplaceModelTexture(object->model, uint16_t(oldTexture), uint16_t(newTexture));
  // 5.
  m_slot = slot;
  // A file read ahead whole is defined from its bytes: it is not opened
  // and read again.
  ReadAhead* ahead = FindReadAhead(file);
  if (ahead && ahead->done.load() && ahead->whole.load() && ahead->handle) {
    ++g_hits;
    g3texdefbytes(newTexture, m_sizeClass, file.c_str(), ahead->bytes.data(),
                  uint32_t(ahead->bytes.size()), mfGetFileCRCQuickh(ahead->handle),
                  g_cache.LoadFlags(), 5280.0);
  } else {
    g3texdef(newTexture, m_sizeClass, file.c_str(), g_cache.LoadFlags(), 5280.0);
  }
  ++g_loads;
  g_cache.SetTile(slot, handle);
  g_cache.Touch(slot);
  // The bytes read ahead have served their purpose.
  auto& list = ReadAheads();
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->file == file && (*it)->done.load()) {
      CloseIfDone(it->get());
      list.erase(it);
      break;
    }
}

int CTerrain::ReadAheadNear(const double eye[3], double radius, int budget) {
  int started = 0;
  const double r2 = radius * radius;
  for (SmHandle h : Tiles()) {
    if (started >= budget) break;
    CSmObject* object = CSmObject::findAux(h);
    auto* tile = object ? dynamic_cast<CTerrain*>(static_cast<CGameObject*>(object->userData)) : nullptr;
    if (!tile) continue;
    if (tile->m_slot != -1 && g_cache.TileOf(tile->m_slot) == h) continue;
    const SmMatrix* m = object->GetMatrix();
    const double dx = m->t[0] - eye[0], dy = m->t[1] - eye[1], dz = m->t[2] - eye[2];
    if (dx * dx + dy * dy + dz * dz > r2) continue;
    const char* tileName = tile->m_tileId ? SM_IDToStr(tile->m_tileId) : "";
    const std::string file = TileFileName(SuperFileName(tile->m_superId).c_str(), tileName);
    if (StartReadAhead(file)) ++started;
  }
  return started;
}

void CTerrain::WaitForReadAhead() {
  for (;;) {
    bool pending = false;
    for (auto& e : ReadAheads())
      if (!e->done.load()) pending = true;
    if (!pending) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

uint32_t CTerrain::ReadAheadsDone() { return g_readsDone.load(); }
uint32_t CTerrain::ReadAheadHits() { return g_hits; }
uint32_t CTerrain::TextureLoads() { return g_loads; }

void CTerrain::FreeTextures() {
  DropReadAheads();
  if (g_cache.IsBuilt()) g_cache.Free();
}

void CTerrain::SetMissionEditorTexProp() {
  g_cache.SetLoadFlags(CTileTextureCache::kEditorFlags);
  g_cache.SuperMap().clear();
  if (g_cache.IsBuilt()) g_cache.Free();
}

void CTerrain::StaticInit() {
  Tiles().clear();
  ReportedLongNames().clear();
  g_lastReadAheadFrame = UINT32_MAX;
}

void CTerrain::StaticInitTextures() {
  DropReadAheads();
  if (g_cache.IsBuilt()) g_cache.Free();
  g_cache.SetLoadFlags(CTileTextureCache::kNormalFlags);
  g_cache.SuperMap().clear();
}

void CTerrain::StaticTerm() {
  StaticInitTextures();
  Tiles().clear();
}
