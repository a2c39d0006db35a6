// Prints the scene manager's objects as a tree: names, positions, levels of
// detail with their squared-distance bands, the property lists the loader
// handed to the new-object hook, and the texture slots in use. Used by
// smwrite's --tree and by the tests that load what smwrite wrote.
#pragma once

#include <algorithm>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "foundation/proplist.h"
#include "foundation/stringid.h"
#include "scene/sm.h"
#include "scene/smmodel.h"
#include "scene/smobjapi.h"
#include "scene/smobject.h"

namespace smw {

// The lists the new-object hook received, by handle.
inline std::map<SmHandle, std::string>& RecordedLists() {
  static std::map<SmHandle, std::string> lists;
  return lists;
}

inline void RecordNewObject(SmHandle h, CSmPropList* props, int) {
  RecordedLists()[h] = props ? smPropListToString(props) : "";
}

inline std::string Num(double v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, float(v));
  return std::string(b, r.ptr);
}

inline void TreeLine(CSmObject* o, int depth, std::string& out) {
  out.append(size_t(depth) * 2, ' ');
  const char* name = o->GetName();
  out += *name ? name : "-";
  const double* t = o->GetMatrix()->t;
  out += " at " + Num(t[0]) + "," + Num(t[1]) + "," + Num(t[2]);
  if (o->model) {
    out += " lods";
    for (SmPolyList* l : o->model->levels) {
      if (!l) break;
      out += " [" + Num(l->nearBound) + "," + Num(l->farBound) + ")/" + std::to_string(l->faceCount);
    }
  }
  auto it = RecordedLists().find(o->handle);
  if (it != RecordedLists().end() && !it->second.empty()) out += " props " + it->second;
  out += "\n";
  std::vector<CSmObject*> kids;
  for (CSmAttachedObject* c = o->GetFirstChild(); c; c = c->nextSibling) kids.push_back(c);
  std::stable_sort(kids.begin(), kids.end(), [](CSmObject* a, CSmObject* b) {
    return std::string(a->GetName()) < std::string(b->GetName());
  });
  for (CSmObject* c : kids) TreeLine(c, depth + 1, out);
}

inline std::string SceneTree() {
  std::string out;
  for (int i = 1; i < sm.objects.capacity; ++i) {
    CSmObject* o = sm.objects.slots[i];
    if (o == sm.objects.placeholder || o->GetParent()) continue;
    TreeLine(o, 0, out);
  }
  out += "textures\n";
  for (int s = 1; s < 650; ++s) {
    const SmTextureSlot& t = sm.textures[s];
    if (t.width <= 0) continue;
    out += "  " + std::to_string(s) + " " + SM_IDToStr(int32_t(t.name)) + " " + std::to_string(t.width) + "x" +
           std::to_string(t.height) + " file id " + std::to_string(t.fileId) + "\n";
  }
  return out;
}

}  // namespace smw
