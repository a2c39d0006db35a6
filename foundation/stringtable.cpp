#include "foundation/stringtable.h"

#include <cstring>
#include <memory>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/proplist.h"

SM_DEFINE_STRID(tblStrings);
SM_DEFINE_STRID(strLoadScreen320);
SM_DEFINE_STRID(strLoadScreen512);
SM_DEFINE_STRID(strLoadScreen640);
SM_DEFINE_STRID(strLoadScreen800);
SM_DEFINE_STRID(strLoadScreen1024);

CStringTable* CStringTable::s_global = nullptr;

namespace {
// Largest text file read whole into memory.
constexpr uint32_t kMaxTextFile = 256u << 20;
}  // namespace

CStringTable::~CStringTable() {
  if (s_global == this) s_global = nullptr;
}

void CStringTable::Clear() { m_entries.clear(); }

bool CStringTable::Load(const char* text) { return Load(text, text ? std::strlen(text) : 0); }

bool CStringTable::Load(const char* text, size_t length) {
  Clear();
  CSmPropList list;
  if (!text || !list.Read(text, length)) {
    debug_message("String table: the text does not read");
    return false;
  }
  CSmPropNode* table = list.Find(strid_tblStrings.GetID());
  if (!table || table->Type() != SM_PROP_LIST) {
    debug_message("String table: no list \"tblStrings\"");
    return false;
  }
  for (CSmPropNode* n = table->First(); n; n = n->Next()) {
    if (n->Type() != SM_PROP_STRING) {
      const char* name = SM_IDToStr(n->Name());
      debug_message("String table: entry \"%s\" is not a string", name ? name : "");
      Clear();
      return false;
    }
    m_entries[n->Name()] = n->Value().id;
  }
  return true;
}

int32_t CStringTable::GetStringID(int32_t key) const {
  auto it = m_entries.find(key);
  if (it != m_entries.end()) return it->second;
  if (this != s_global && s_global) return s_global->GetStringID(key);
  return key;
}

int32_t CStringTable::GetPropStringID(int32_t key) const {
  if (m_entries.count(key)) return key;
  if (this != s_global && s_global) return s_global->GetPropStringID(key);
  return -1;
}

bool CStringTable::LoadGlobalTable(const char* name) {
  mfHandle h = name ? mfOpenFile(name, MF_READ) : 0;
  if (!h) {
    debug_message("String table \"%s\" cannot be opened", name ? name : "");
    return false;
  }
  uint32_t length = mfGetLength(h);
  if (length == 0 || length > kMaxTextFile) {
    debug_message("String table \"%s\": unusable length %u", name, length);
    mfClose(h);
    return false;
  }
  std::unique_ptr<char[]> text(new char[length]);
  uint32_t got = mfRead(h, text.get(), length);
  mfClose(h);
  if (got != length) {
    debug_message("String table \"%s\": read %u of %u bytes", name, got, length);
    return false;
  }
  auto table = std::make_unique<CStringTable>();
  if (!table->Load(text.get(), length)) {
    debug_message("String table \"%s\" does not load", name);
    return false;
  }
  delete s_global;
  s_global = table.release();
  return true;
}

void CStringTable::FreeGlobalTable() {
  CStringTable* t = s_global;
  s_global = nullptr;
  delete t;
}

extern "C" {

const char* PlatformGetString(int32_t key) { return SM_IDToStr(PlatformGetStringID(key)); }

int32_t PlatformGetStringID(int32_t key) {
  return CStringTable::GetGlobalTable() ? CStringTable::GetGlobalTable()->GetStringID(key) : key;
}

int32_t PlatformGetPropStringID(int32_t key) {
  return CStringTable::GetGlobalTable() ? CStringTable::GetGlobalTable()->GetPropStringID(key) : -1;
}

}  // extern "C"
