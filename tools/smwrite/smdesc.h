// The text description that smwrite turns into a scene database. One
// statement a line; '#' starts a comment.
//
//   version N                          header version (1 writes short geometry headers)
//   material NAME                      next material name (index 0, 1, ...)
//   texture ID FILE WIDTH HEIGHT [flags N] [param F]
//   group | container LABEL ... end    nesting
//   props TEXT                         property text for what follows
//   translate X Y Z | rotate X Y Z | matrix M0 ... M15
//   dof translate|rotate OX OY OZ AX AY AZ MIN MAX [TEXT]
//   object NAME [children LABEL]       NAME '-' for none; closed by endobject
//     lod FAR [near N] [noscale]       squared distances
//     face NX NY NZ [tex T] [mat M] [light L] [own I] [line] [shade S]
//     v X Y Z [U V]                    carries its face's normal (see below)
//     box X0 Y0 Z0 X1 Y1 Z1 [tex T]     six faces of an axis-aligned box
//   endobject
//   instance NAME
//   include FILE
//
// Every vertex of a face carries the face's normal in its three pass-through
// words, as floats: the 3D library lights a vertex by them, so a face whose
// vertices held zeros would get the ambient light only.
#pragma once

#include <bit>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/smwrite/smwriter.h"

namespace smw {

namespace detail {

inline bool Number(const std::string& s, float* out) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e;
}

inline bool Unsigned(const std::string& s, uint32_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (*end || v > 0xffffffffUL) return false;
  *out = uint32_t(v);
  return true;
}

// The face normal as a vertex's pass-through words.
inline void NormalWords(const float n[3], uint32_t pass[3]) {
  for (int a = 0; a < 3; ++a) pass[a] = std::bit_cast<uint32_t>(n[a]);
}

inline void AddBox(Lod& lod, const float lo[3], const float hi[3], uint16_t tex) {
  struct Side {
    float n[3];
    int idx[4][3];  // per vertex: which corner (0 lo, 1 hi) per axis
  };
  static const Side sides[6] = {
      {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
      {{0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
      {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
      {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
      {{0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
      {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
  };
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const Side& s : sides) {
    Face f;
    for (int a = 0; a < 3; ++a) f.normal[a] = s.n[a];
    f.texture = tex;
    for (int k = 0; k < 4; ++k) {
      Vertex v;
      v.x = s.idx[k][0] ? hi[0] : lo[0];
      v.y = s.idx[k][1] ? hi[1] : lo[1];
      v.z = s.idx[k][2] ? hi[2] : lo[2];
      v.u = uv[k][0];
      v.v = uv[k][1];
      NormalWords(f.normal, v.pass);
      f.vertices.push_back(v);
    }
    lod.faces.push_back(f);
  }
}

}  // namespace detail

// Reads a description into a writer; false with *error ("line N: why").
inline bool ParseDescription(const std::string& text, Writer* w, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool inObject = false;
  std::string objName, objChildren;
  std::vector<Lod> lods;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t hash = line.find('#');
    std::string body = hash == std::string::npos ? line : line.substr(0, hash);
    std::istringstream words(body);
    std::vector<std::string> t;
    for (std::string s; words >> s;) t.push_back(s);
    if (t.empty()) continue;
    const std::string& op = t[0];
    // The rest of the line after the first n words, as written.
    auto rest = [&](size_t n) {
      size_t at = 0;
      for (size_t i = 0; i < n; ++i) {
        at = body.find_first_not_of(" \t", at);
        at = body.find_first_of(" \t", at);
        if (at == std::string::npos) return std::string();
      }
      at = body.find_first_not_of(" \t", at);
      if (at == std::string::npos) return std::string();
      size_t end = body.find_last_not_of(" \t");
      return body.substr(at, end - at + 1);
    };
    auto floats = [&](size_t from, size_t n, float* out) {
      if (t.size() < from + n) return false;
      for (size_t i = 0; i < n; ++i)
        if (!detail::Number(t[from + i], &out[i])) return false;
      return true;
    };
    if (inObject) {
      if (op == "endobject") {
        w->Object(objName, std::move(lods), objChildren);
        lods.clear();
        inObject = false;
      } else if (op == "lod") {
        Lod l;
        if (t.size() < 2 || !detail::Number(t[1], &l.farBound)) return fail("lod FAR [near N] [noscale]");
        for (size_t i = 2; i < t.size(); ++i) {
          if (t[i] == "near" && i + 1 < t.size() && detail::Number(t[i + 1], &l.nearBound))
            ++i;
          else if (t[i] == "noscale")
            l.noRangeScale = true;
          else
            return fail("unknown lod word " + t[i]);
        }
        if (lods.size() == 5) return fail("more than five levels of detail");
        lods.push_back(l);
      } else if (op == "face") {
        if (lods.empty()) return fail("face before lod");
        Face f;
        if (!floats(1, 3, f.normal)) return fail("face NX NY NZ ...");
        for (size_t i = 4; i < t.size(); ++i) {
          uint32_t v = 0;
          bool valued = t[i] == "tex" || t[i] == "mat" || t[i] == "light" || t[i] == "own" || t[i] == "shade";
          if (valued && (i + 1 >= t.size() || !detail::Unsigned(t[i + 1], &v)))
            return fail("face " + t[i] + " needs a number");
          if (t[i] == "tex") f.texture = uint16_t(v);
          else if (t[i] == "mat") f.material = uint8_t(v);
          else if (t[i] == "light") f.light = uint16_t(v);
          else if (t[i] == "own") { f.ownIntensity = true; f.intensity = uint8_t(v); }
          else if (t[i] == "shade") f.shade = int(v & 3);
          else if (t[i] == "line") f.kind = 3;
          else return fail("unknown face word " + t[i]);
          if (valued) ++i;
        }
        lods.back().faces.push_back(f);
      } else if (op == "v") {
        if (lods.empty() || lods.back().faces.empty()) return fail("vertex before face");
        float c[5] = {0, 0, 0, 0, 0};
        if (!floats(1, t.size() >= 6 ? 5 : 3, c)) return fail("v X Y Z [U V]");
        Vertex v;
        v.x = c[0];
        v.y = c[1];
        v.z = c[2];
        v.u = c[3];
        v.v = c[4];
        Face& face = lods.back().faces.back();
        detail::NormalWords(face.normal, v.pass);
        face.vertices.push_back(v);
      } else if (op == "box") {
        if (lods.empty()) return fail("box before lod");
        float c[6];
        if (!floats(1, 6, c)) return fail("box X0 Y0 Z0 X1 Y1 Z1 [tex T]");
        uint32_t tex = 0;
        if (t.size() >= 9 && t[7] == "tex" && !detail::Unsigned(t[8], &tex)) return fail("box tex T");
        detail::AddBox(lods.back(), c, c + 3, uint16_t(tex));
      } else {
        return fail("'" + op + "' inside an object");
      }
      continue;
    }
    if (op == "version") {
      uint32_t v = 0;
      if (t.size() != 2 || !detail::Unsigned(t[1], &v) || v > 3) return fail("version 0 to 3");
      w->version = int(v);
    } else if (op == "material" && t.size() == 2) {
      w->Material(t[1]);
    } else if (op == "texture") {
      uint32_t id = 0, flags = 0, wd = 0, ht = 0;
      float param = 0;
      if (t.size() < 5 || !detail::Unsigned(t[1], &id) || !detail::Unsigned(t[3], &wd) ||
          !detail::Unsigned(t[4], &ht) || wd > 32767 || ht > 32767)
        return fail("texture ID FILE WIDTH HEIGHT [flags N] [param F], sizes up to 32767");
      for (size_t i = 5; i + 1 < t.size(); i += 2) {
        if (t[i] == "flags" && detail::Unsigned(t[i + 1], &flags)) continue;
        if (t[i] == "param" && detail::Number(t[i + 1], &param)) continue;
        return fail("unknown texture word " + t[i]);
      }
      w->Texture(id, t[2], int(wd), int(ht), flags, param);
    } else if (op == "group" && t.size() == 1) {
      w->BeginGroup();
    } else if (op == "container" && t.size() == 2) {
      w->BeginContainer(t[1]);
    } else if (op == "end" && t.size() == 1) {
      w->End();
    } else if (op == "props") {
      w->Props(rest(1));
    } else if (op == "translate" || op == "rotate") {
      float c[3];
      if (t.size() != 4 || !floats(1, 3, c)) return fail(op + " X Y Z");
      if (op == "translate") w->Translate(c[0], c[1], c[2]);
      else w->Rotate(c[0], c[1], c[2]);
    } else if (op == "matrix") {
      float m[16];
      if (t.size() != 17 || !floats(1, 16, m)) return fail("matrix with 16 numbers");
      w->Matrix(m);
    } else if (op == "dof") {
      float c[8];
      if (t.size() < 10 || (t[1] != "translate" && t[1] != "rotate") || !floats(2, 8, c))
        return fail("dof translate|rotate OX OY OZ AX AY AZ MIN MAX [TEXT]");
      w->Dof(t[1] == "translate" ? 1 : 2, c, c + 3, c[6], c[7], rest(10));
    } else if (op == "object") {
      if (t.size() != 2 && !(t.size() == 4 && t[2] == "children")) return fail("object NAME [children LABEL]");
      objName = t[1] == "-" ? "" : t[1];
      objChildren = t.size() == 4 ? t[3] : "";
      inObject = true;
    } else if (op == "instance" && t.size() == 2) {
      w->Instance(t[1]);
    } else if (op == "include" && t.size() == 2) {
      w->Include(t[1]);
    } else {
      return fail("unknown statement '" + op + "'");
    }
  }
  if (inObject) return fail("object " + objName + " has no endobject");
  return true;
}

}  // namespace smw
