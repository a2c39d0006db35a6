#include "foundation/tunables.h"

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/filemgr.h"
#include "foundation/mfpath.h"
#include "foundation/proplist.h"
#include "foundation/replacefile.h"

namespace {

uint32_t g_generation = 0;

}  // namespace

void CGenericData::Clear() {
  GetList().Clear();
  ++g_generation;
}

uint32_t CGenericData::Generation() { return g_generation; }

CSmPropList& CGenericData::GetList() {
  static CSmPropList list;
  return list;
}

bool CGenericData::LoadData(const char* name) {
  if (!name) return false;
  const mfHandle h = mfOpenFile(name, MF_READ);
  if (!h) return false;
  const uint32_t length = mfGetLength(h);
  if (length > kMaxFileSize) {
    mfClose(h);
    debug_message("Tunables \"%s\": %u bytes is too long for a tunables file; not read", name, unsigned(length));
    return false;
  }
  std::vector<char> text(length);
  const uint32_t got = length ? mfRead(h, text.data(), length) : 0;
  mfClose(h);
  if (got != length) {
    debug_message("Tunables \"%s\": only %u of %u bytes could be read; not read", name, unsigned(got),
                  unsigned(length));
    return false;
  }
  CSmPropList loaded;
  if (!loaded.Read(text.data(), text.size(), true)) {
    debug_message("Tunables \"%s\": the text does not read as a property list; nothing loaded", name);
    return false;
  }
  GetList().AppendCopy(&loaded);
  return true;
}

bool CGenericData::SaveData(const char* name) {
  if (!name) return false;
  str text;
  SM_WritePropList(&GetList(), text, true, false);
  if (!mfReplaceFile(name, text.c_str(), static_cast<uint32_t>(text.length()), "Tunables")) return false;
  Clear();
  return true;
}

CSmPropNode* CGenericData::FindOrAdd(int32_t name, float defaultValue) {
  if (name == 0) return nullptr;
  CSmPropList& list = GetList();
  if (CSmPropNode* node = list.Find(name)) return node;
  return list.SetProperty(name, SM_PROP_FLOAT, SmPropValue::Float(defaultValue));
}

CSmPropNode* GenericTunable::Node() {
  if (!m_node || m_generation != CGenericData::Generation()) {
    m_node = CGenericData::FindOrAdd(m_name.GetID(), m_default);
    m_generation = CGenericData::Generation();
  }
  return m_node;
}

void GenericTunable::SetFloat(float value) {
  if (CSmPropNode* node = Node()) SM_SetPropByRef(node, SM_PROP_FLOAT, SmPropValue::Float(value));
}

float GenericTunable::Get() {
  CSmPropNode* node = Node();
  if (!node || node->Type() != SM_PROP_FLOAT) return m_default;
  return node->Value().f;
}
