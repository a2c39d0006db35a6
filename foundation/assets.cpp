#include "foundation/assets.h"

AssetRegistry* AssetRegistry::s_pRegistry = nullptr;

AssetRegistry::AssetRegistry() { s_pRegistry = this; }

AssetRegistry::~AssetRegistry() {
  if (s_pRegistry == this) s_pRegistry = nullptr;
  // Records nobody holds are freed with the registry; a record still in use
  // stays valid for its holder, whose DoneWithAsset then frees it.
  for (auto& entry : entries)
    if (entry.second->users <= 0) delete entry.second;
  entries.clear();
}

extern "C" {

unsigned char GetAssetPtr(const char* name, AssetRecord** record) {
  AssetRegistry* reg = AssetRegistry::s_pRegistry;
  if (!reg || !name || !record) return 0;
  auto it = reg->entries.find(str(name));
  if (it == reg->entries.end()) return 0;
  ++it->second->users;
  *record = it->second;
  return 1;
}

unsigned char InsertAssetPtr(const char* name, void* object) {
  AssetRegistry* reg = AssetRegistry::s_pRegistry;
  if (!reg || !name) return 1;
  str key(name);
  if (reg->entries.find(key) == reg->entries.end()) reg->entries[key] = new AssetRecord(object, key);
  return 1;
}

int32_t DoneWithAsset(AssetRecord** record) {
  if (!record || !*record) return 0;
  AssetRecord* r = *record;
  *record = nullptr;
  int32_t left = --r->users;
  if (left <= 0) {
    AssetRegistry* reg = AssetRegistry::s_pRegistry;
    if (reg) {
      auto it = reg->entries.find(r->name);
      if (it != reg->entries.end() && it->second == r) reg->entries.erase(it);
    }
    delete r;
    left = 0;
  }
  return left;
}

}  // extern "C"
