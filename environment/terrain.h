// Terrain tiles: the ground of a flying field. Every tile model comes with a
// shared low-resolution texture (its super tile); each tile that is drawn
// gets its own detailed texture, named after its super tile and its tile
// identifier, from a cache of 300 texture slots reused least recently drawn
// first. The texture file of a tile that comes near the eye is read ahead on
// the file manager's read worker, so that loading it when the tile enters
// the view finds its bytes in memory and defines the texture from them
// (the file is not opened again).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/gameobject.h"
#include "foundation/diskfile.h"
#include "foundation/korvel_api.h"
#include "scene/smtypes.h"

// The class-wide cache of tile textures.
class KORVEL_API CTileTextureCache {
 public:
  static constexpr int kSlots = 300;
  static constexpr uint32_t kNormalFlags = 0x820603;
  static constexpr uint32_t kEditorFlags = 0x80201;

  // Reserves a texture id per slot (smAllocTextureID) and links the slots in
  // slot order, slot 0 the least recently drawn.
  void Build();
  // Frees the texture ids and the arrays; the cache is unbuilt afterwards.
  void Free();
  bool IsBuilt() const { return m_built; }

  // The slot whose tile is this one, else -1.
  int FindSlot(SmHandle tile) const;
  // The least recently drawn slot.
  int LeastRecent() const;
  // Moves the slot to the most recently drawn end.
  void Touch(int slot);
  SmHandle TileOf(int slot) const { return InRange(slot) ? m_tiles[size_t(slot)] : 0; }
  void SetTile(int slot, SmHandle tile) {
    if (InRange(slot)) m_tiles[size_t(slot)] = tile;
  }
  int TextureOf(int slot) const { return InRange(slot) ? m_textures[size_t(slot)] : 0; }
  // Slots from least to most recently drawn.
  std::vector<int> Order() const;

  // Super id -> texture id of that super tile.
  std::map<int32_t, int>& SuperMap() { return m_superMap; }
  uint32_t LoadFlags() const { return m_loadFlags; }
  void SetLoadFlags(uint32_t flags) { m_loadFlags = flags; }

 private:
  static bool InRange(int slot) { return slot >= 0 && slot < kSlots; }
  struct Node {
    int prev, next, slot;
  };
  Node& At(int index) { return index < 0 ? m_sentinel : m_nodes[size_t(index)]; }
  const Node& At(int index) const { return index < 0 ? m_sentinel : m_nodes[size_t(index)]; }

  bool m_built = false;
  std::vector<SmHandle> m_tiles;
  std::vector<int> m_textures;
  std::vector<Node> m_nodes;
  Node m_sentinel{-1, -1, -1};
  std::map<int32_t, int> m_superMap;
  uint32_t m_loadFlags = kNormalFlags;
};

class KORVEL_API CTerrain : public CGameObject {
  SM_DECLARE_PERSIST(CTerrain)

 public:
  CTerrain();
  ~CTerrain() override;

  void ProcessCommands(CSmPropList* list) override;
  // Tiles take no damage.
  uint8_t Damage(float amount, int attackerId) override;
  void PreDraw(uint8_t* wantsDraw, uint8_t* staysInDrawSet) override;

  // Scene flag 0x400, the draw set, then the texture as PreDraw does.
  void Initialise();
  // Finds the loaded texture whose name begins with the super id's name
  // and records it; builds the cache on first use.
  static void EnsureSuperTexture(int32_t superId);
  // Takes a slot (its own, else the least recently drawn), points the
  // tile's model at it and defines the slot's texture from the tile's file.
  void LoadTileTexture();

  // The tile texture file of a super name and a tile name: the super name
  // without its extension, the tile name, ".tif". Empty (logged) when the
  // result would not fit a file name of 255 characters.
  static std::string TileFileName(const char* superName, const char* tileName);
  static constexpr size_t kMaxFileName = 255;

  // Frees the cache's texture ids (the engine calls it at the end).
  static void FreeTextures();
  // The texture flags of a mission-editing host; empties the super map and
  // releases the cache.
  static void SetMissionEditorTexProp();
  static void StaticInit();
  static void StaticInitTextures();
  static void StaticTerm();

  static CTileTextureCache& Cache();

  // Reads ahead the files of the tiles within `radius` feet of the point
  // that do not hold a slot; at most `budget` new reads are started.
  // Answers how many were started.
  static int ReadAheadNear(const double eye[3], double radius, int budget);
  // Waits until no read-ahead is in flight.
  static void WaitForReadAhead();
  // Reads finished so far, and loads defined from bytes read ahead whole.
  static uint32_t ReadAheadsDone();
  static uint32_t ReadAheadHits();
  // Textures defined so far.
  static uint32_t TextureLoads();

  int GetSlot() const { return m_slot; }
  int32_t GetTileID() const { return m_tileId; }
  int32_t GetSuperID() const { return m_superId; }
  int GetSizeClass() const { return m_sizeClass; }

 private:
  int32_t m_superId = 0;
  int m_slot = -1;
  int32_t m_tileId = 0;
  int m_sizeClass = 0;
};
