// Scene databases and preload: the preload list's databases (scene
// databases, or property files whose lists define global data), the
// software renderer's palette cache "clut.cac" beside the mission's scene
// file, and the skin hook that gives the catalogued aircraft the skin chosen
// in the front end.
#include <strings.h>

#include <cstring>
#include <string>

#include "engine/gameengine.h"
#include "foundation/debug.h"
#include "foundation/diskfile.h"
#include "foundation/filemgr.h"
#include "foundation/propfile.h"
#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/smdb.h"

namespace {

CSmStrID s_cfgStartupLoad("cfgStartupLoad");

std::string g_skinFile;
std::string g_skinTexture;

// The directory part of a path: up to and including its last '/' (or '\').
std::string Directory(const char* path) {
  if (!path) return {};
  std::string p(path);
  const size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

}  // namespace

void CGameEngine::PreLoadDatabases() {
  if (!m_preload) return;
  for (CSmPropNode* node = m_preload->First(); node; node = node->Next()) {
    if (node->Name() != s_cfgStartupLoad) continue;
    if (node->Type() == SM_PROP_STRING) {
      const int32_t id = node->Value().id;
      PreLoadDatabaseList(1, &id);
    } else if (node->Type() == SM_PROP_STRINGARRAY && node->Value().array) {
      PreLoadDatabaseList(node->Value().array->count, node->Value().array->ids());
    }
  }
}

void CGameEngine::PreLoadDatabaseList(int count, const int32_t* identifiers) {
  for (int i = 0; i < count; ++i) {
    const char* name = SM_IDToStr(identifiers[i]);
    if (name && *name) PreLoadDatabase(str(name));
  }
}

bool CGameEngine::PreLoadDatabase(const str& name) {
  debug_message("preloading: %s", name.c_str());
  CPropertyFile* file = CreatePropertyFile(name.c_str(), MF_READ);
  if (!file) return false;
  // A property file defines global lists; anything else is a scene
  // database. The header decides, so a scene database is not parsed.
  if (file->CheckHeader() && file->Read()) {
    for (CSmPropList* list : file->Lists()) RegisterGlobalData(list, 0);
    DeletePropertyFile(file);
    return true;
  }
  DeletePropertyFile(file);
  smLoadDB(name.c_str());
  return true;
}

void CGameEngine::SetSkinEntry(const char* smFile, const char* currentTexture) {
  g_skinFile = smFile ? smFile : "";
  g_skinTexture = currentTexture ? currentTexture : "";
}

void CGameEngine::SkinTextureHook(int, str* name) {
  if (!name || g_skinFile.empty() || g_skinTexture.empty()) return;
  std::string folder = Directory(g_skinFile.c_str());
  if (!folder.empty()) folder.pop_back();
  const std::string skins = folder + "/skins";
  const std::string texture = Directory(name->c_str());
  if (texture.empty()) return;
  const std::string textureFolder = texture.substr(0, texture.size() - 1);
  if (strcasecmp(textureFolder.c_str(), skins.c_str()) != 0) return;
  *name = str((skins + "/" + g_skinTexture).c_str());
}

str CGameEngine::PaletteCachePath(const char* sceneFile) {
  return str((Directory(sceneFile) + "clut.cac").c_str());
}

int CGameEngine::ReadPaletteCache(const char* path, uint8_t entries[256][4]) {
  // The cache is written to the read-write root; look there first.
  mfHandle file = mfOpenFile(path, MF_UPDATE);
  if (!file) file = mfOpenFile(path, MF_READ);
  if (!file) return -1;
  int ok = 0;
  if (mfGetLength(file) == 1024) ok = mfRead(file, &entries[0][0], 1024) == 1024 ? 1 : 0;
  mfClose(file);
  return ok;
}

bool CGameEngine::WritePaletteCache(const char* path, const uint8_t entries[256][4]) {
  mfHandle file = mfOpenFile(path, MF_CREATE);
  if (!file) return false;
  const bool ok = mfWrite(file, &entries[0][0], 1024) == 1024;
  mfClose(file);
  return ok;
}
