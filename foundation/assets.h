// The asset registry: separately built code shares one loaded object under a
// name. The first user loads and inserts it, later users find it, and the
// last DoneWithAsset removes the name and tells that user to free the object.
// The registry holds pointers only; it never loads, copies or frees objects.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

struct KORVEL_API AssetRecord {
  AssetRecord(void* object, const str& name) : object(object), users(0), name(name) {}
  virtual ~AssetRecord() = default;
  void* object;   // the shared object
  int32_t users;  // GetAssetPtr hits not yet released
  str name;       // the name it is registered under
};

// Made and deleted by the platform object; while it exists, the exported
// functions below go through it.
class KORVEL_API AssetRegistry {
 public:
  AssetRegistry();
  virtual ~AssetRegistry();  // forgets every entry; records nobody holds are freed
  AssetRegistry(const AssetRegistry&) = delete;
  AssetRegistry& operator=(const AssetRegistry&) = delete;

  static AssetRegistry* s_pRegistry;
  std::map<str, AssetRecord*> entries;  // names match case-sensitively
};

extern "C" {
// True and the record (its user count raised) when the name is registered;
// otherwise false and *record untouched.
KORVEL_API unsigned char GetAssetPtr(const char* name, AssetRecord** record);
// Registers the object under the name unless the name is taken; true.
KORVEL_API unsigned char InsertAssetPtr(const char* name, void* object);
// Releases one use; at 0 users the entry is removed and its record deleted.
// Always leaves *record null; answers the users left (0: free the object).
KORVEL_API int32_t DoneWithAsset(AssetRecord** record);
}
