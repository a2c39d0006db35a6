// Our writer of scene databases (".sm"): a list of operations, in the
// order they are given, turned into the chunked big-endian file that the
// scene manager's loader reads. Keys (the file positions by which object
// headers name their geometry and children, and instances their object)
// are worked out here; the header is declared 72 bytes long so that keys
// are true file positions.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scene/smdbformat.h"

namespace smw {

// The file holds the fields in this order: three floats, three 32-bit words and two floats, 32
// bytes in all. Geometry works out where a face's vertices start from SMDB_VERTEX_SIZE, so a field
// added here must be matched by that constant and by the writing loop.
struct Vertex {
  float x = 0, y = 0, z = 0;
  uint32_t pass[3] = {0, 0, 0};
  float u = 0, v = 0;
};

// A face needs 1 to 255 vertices, because the file stores the count in one byte. Bytes reports an
// error for anything else.
struct Face {
  std::vector<Vertex> vertices;
  float normal[3] = {0, 0, 1};
  uint16_t texture = 0;   // file texture id; 0 untextured
  uint8_t material = 0;   // index into the material names
  uint16_t light = 0;
  int kind = 0;           // 0 polygon, 3 polyline
  int shade = 0;          // 0-3
  bool ownIntensity = false;  // drawn whichever way it faces, at `intensity`
  uint8_t intensity = 0;
};

struct Lod {
  float farBound = 0;     // squared distances
  // Written only when the version is not 1, as is noRangeScale; the version 1 header has no room
  // for either.
  float nearBound = -1;
  bool noRangeScale = false;
  std::vector<Face> faces;
};

class Writer {
 public:
  // Read only when Bytes runs, so it may be set before or after the operations are added.
  int version = 3;

  // Materials are not operations: they go into one chunk ahead of all operations, whenever they
  // were added. A name given twice takes two indices, though both point at one pooled string.
  void Material(const std::string& name) { materials_.push_back(name); }
  void Texture(uint32_t id, const std::string& name, int width, int height, uint32_t flags = 0,
               float parameter = 0) {
    Op o{Op::kTexture};
    o.text = name;
    o.u = id;
    // The size travels in the shared float array and is narrowed to a signed 16-bit value in
    // Bytes, so it has to lie within -32768 to 32767.
    o.f[0] = float(width);
    o.f[1] = float(height);
    o.f[2] = parameter;
    o.flags = flags;
    ops_.push_back(o);
  }
  void BeginGroup() { ops_.push_back(Op{Op::kGroup}); }
  // The label is used only while writing, to let a later Object find this container; it does not
  // reach the file. It must be non-empty and unique.
  void BeginContainer(const std::string& label) {
    Op o{Op::kContainer};
    o.text = label;
    ops_.push_back(o);
  }
  // Closes the group or container opened last, so the calls must nest.
  void End() { ops_.push_back(Op{Op::kEnd}); }
  void Props(const std::string& text) {
    Op o{Op::kProps};
    o.text = text;
    ops_.push_back(o);
  }
  void Translate(float x, float y, float z) { Three(Op::kTranslate, x, y, z); }
  void Rotate(float x, float y, float z) { Three(Op::kRotate, x, y, z); }
  void Matrix(const float m[16]) {
    Op o{Op::kMatrix};
    for (int i = 0; i < 16; ++i) o.f[i] = m[i];
    ops_.push_back(o);
  }
  // kind 1 translation along the axis, 2 rotation about it.
  void Dof(uint32_t kind, const float origin[3], const float axis[3], float min, float max,
           const std::string& text = "") {
    Op o{Op::kDof};
    o.u = kind;
    for (int i = 0; i < 3; ++i) {
      o.f[i] = origin[i];
      o.f[3 + i] = axis[i];
    }
    o.f[6] = min;
    o.f[7] = max;
    o.text = text;
    ops_.push_back(o);
  }
  // An object header with its levels of detail (at most five) and,
  // optionally, the label of a closed container whose objects become its
  // children.
  void Object(const std::string& name, std::vector<Lod> lods, const std::string& children = "") {
    Op o{Op::kObject};
    o.text = name;
    o.lods = std::move(lods);
    o.label = children;
    ops_.push_back(std::move(o));
  }
  // The object has to come earlier in the list, since its key is known only once its header has
  // been written.
  void Instance(const std::string& objectName) {
    Op o{Op::kInstance};
    o.text = objectName;
    ops_.push_back(o);
  }
  void Include(const std::string& file) {
    Op o{Op::kInclude};
    o.text = file;
    ops_.push_back(o);
  }

  // The file; empty with *error set when the operations do not make one.
  std::vector<uint8_t> Bytes(std::string* error) const {
    Out out;
    std::string err;
    // Keeps the first reason only. Writing goes on after a failure, so the code below must still
    // cope with bad input until the result is dropped at the end.
    auto fail = [&](const std::string& why) {
      if (err.empty()) err = why;
    };
    // The string pool first, so that every later chunk can name its strings.
    std::map<std::string, uint32_t> pool;
    std::string poolBytes;
    // Returns the offset of a string in the pool, adding it with its closing zero when it is new.
    // With "" first, then "A" and "BC", the offsets are 0, 1 and 3, and the next new string lands
    // at 6.
    auto intern = [&](const std::string& s) {
      auto it = pool.find(s);
      if (it != pool.end()) return it->second;
      uint32_t at = uint32_t(poolBytes.size());
      poolBytes += s;
      poolBytes += '\0';
      pool[s] = at;
      return at;
    };
    intern("");
    for (const std::string& m : materials_) intern(m);
    // Only these kinds refer to their text by pool offset; property and motion texts are written
    // inside their own chunks. A new kind that looks up the pool must be added here, because
    // pool[] on a string that was not interned quietly yields 0.
    for (const Op& o : ops_)
      if (o.kind == Op::kTexture || o.kind == Op::kObject || o.kind == Op::kInclude) intern(o.text);

    out.U32(SMDB_TAG_BASE);
    out.U32(SMDB_HEADER_SIZE);
    out.U32(0);
    out.U32(uint32_t(version));
    // Together with the two words before them these make 18 words, the 72 bytes of the header's
    // body. Its tag and length take 8 more, so the string chunk starts at byte 80.
    for (int i = 0; i < 16; ++i) out.U32(0);
    Chunk(out, SMDB_STRINGS, poolBytes.size());
    out.Bytes(poolBytes.data(), poolBytes.size());
    if (!materials_.empty()) {
      Chunk(out, SMDB_MATERIALS, 4 * materials_.size());
      for (const std::string& m : materials_) out.U32(pool[m]);
    }

    std::vector<size_t> open;  // positions of open group length words
    // Kept in step with open: a group pushes an empty label so that one pop on each stack closes
    // either kind.
    std::vector<std::string> openLabels;
    std::map<std::string, uint32_t> containers, objects;
    for (const Op& o : ops_) {
      switch (o.kind) {
        case Op::kTexture:
          Chunk(out, SMDB_TEXTURE, SMDB_TEXTURE_SIZE);
          out.U32(pool[o.text]);
          out.U32(o.u);
          out.U16(uint16_t(int16_t(o.f[0])));
          out.U16(uint16_t(int16_t(o.f[1])));
          out.F32(o.f[2]);
          out.U32(o.flags);
          out.U32(0);
          break;
        case Op::kGroup:
        case Op::kContainer:
          Chunk(out, o.kind == Op::kGroup ? SMDB_GROUP : SMDB_CONTAINER, 0);
          // Chunk writes the length word last, so it sits in the final four bytes. Its position is
          // kept because the length, 0 for now, is known only at the matching end.
          open.push_back(out.b.size() - 4);
          openLabels.push_back(o.kind == Op::kGroup ? std::string() : o.text);
          if (o.kind == Op::kContainer) {
            if (o.text.empty() || containers.count(o.text)) fail("container label missing or used twice: " + o.text);
            // The key is the position just after the tag and length, where the container's
            // contents begin.
            containers[o.text] = uint32_t(out.b.size());
          }
          break;
        case Op::kEnd: {
          if (open.empty()) {
            fail("end without a group or container");
            break;
          }
          size_t at = open.back();
          open.pop_back();
          openLabels.pop_back();
          // The length counts the bytes after the length word, nested chunks included. With the
          // word at 100 and the buffer now 130 bytes long, it is 130 - 100 - 4 = 26.
          smPutBE32(out.b.data() + at, uint32_t(out.b.size() - at - 4));
          break;
        }
        case Op::kProps:
          Chunk(out, SMDB_PROPTEXT, o.text.size() + 1);
          out.Bytes(o.text.c_str(), o.text.size() + 1);
          break;
        case Op::kTranslate:
        case Op::kRotate:
          Chunk(out, o.kind == Op::kTranslate ? SMDB_TRANSLATE : SMDB_ROTATE, 12);
          for (int i = 0; i < 3; ++i) out.F32(o.f[i]);
          break;
        case Op::kMatrix:
          Chunk(out, SMDB_MATRIX, 64);
          for (int i = 0; i < 16; ++i) out.F32(o.f[i]);
          break;
        case Op::kDof:
          Chunk(out, SMDB_DOF, SMDB_DOF_SIZE + o.text.size() + 1);
          out.U32(o.u);
          // Origin, axis, minimum and maximum, in the order in which Dof filled the array.
          for (int i = 0; i < 8; ++i) out.F32(o.f[i]);
          out.U32(0);
          out.Bytes(o.text.c_str(), o.text.size() + 1);
          break;
        case Op::kObject: {
          if (o.lods.size() > 5) fail("more than five levels of detail: " + o.text);
          uint32_t keys[5] = {0, 0, 0, 0, 0};
          // The geometry chunks go out before the header that names them, so their keys are known
          // by then. Unused levels keep key 0, and the bound of five protects the array even after
          // the error above.
          for (size_t i = 0; i < o.lods.size() && i < 5; ++i) keys[i] = Geometry(out, o.lods[i], &err);
          uint32_t children = 0;
          if (!o.label.empty()) {
            auto it = containers.find(o.label);
            if (it == containers.end()) fail("no container " + o.label);
            // A container that is still open would hold the very header being written, making the
            // object one of its own children.
            for (const std::string& l : openLabels)
              if (l == o.label) fail("container " + o.label + " is still open");
            if (it != containers.end()) children = it->second;
          }
          Chunk(out, SMDB_OBJECT, SMDB_OBJECT_SIZE);
          uint32_t key = uint32_t(out.b.size());
          out.U32(pool[o.text]);
          for (uint32_t k : keys) out.U32(k);
          out.U32(children);
          // A repeated name replaces the earlier key, so instances that follow refer to the latest
          // object of that name. Unnamed objects cannot be instanced.
          if (!o.text.empty()) objects[o.text] = key;
          break;
        }
        case Op::kInstance: {
          auto it = objects.find(o.text);
          if (it == objects.end()) fail("no object " + o.text + " to instance");
          Chunk(out, SMDB_INSTANCE, 4);
          out.U32(it == objects.end() ? 0 : it->second);
          break;
        }
        case Op::kInclude:
          Chunk(out, SMDB_INCLUDE, 4);
          out.U32(pool[o.text]);
          break;
      }
    }
    if (!open.empty()) fail("a group or container is not closed");
    if (!err.empty()) {
      if (error) *error = err;
      return {};
    }
    // The move is needed because out.b is a member of a local, which a plain return would copy.
    return std::move(out.b);
  }

 private:
  // One record serves all operations, and the kind decides which fields count. The array has 16
  // floats because a matrix needs that many.
  struct Op {
    enum Kind { kTexture, kGroup, kContainer, kEnd, kProps, kTranslate, kRotate, kMatrix, kDof,
                kObject, kInstance, kInclude };
    explicit Op(Kind k) : kind(k) {}
    Kind kind;
    std::string text;
    std::string label;
    float f[16] = {};
    uint32_t u = 0;
    uint32_t flags = 0;
    std::vector<Lod> lods;
  };

  // The growing file. Bytes are only appended, apart from the length words filled in at an end, so
  // b.size() is the current file position and the source of the keys.
  struct Out {
    std::vector<uint8_t> b;
    void U32(uint32_t v) {
      size_t at = b.size();
      b.resize(at + 4);
      smPutBE32(b.data() + at, v);
    }
    void U16(uint16_t v) {
      size_t at = b.size();
      b.resize(at + 2);
      smPutBE16(b.data() + at, v);
    }
    void F32(float f) {
      size_t at = b.size();
      b.resize(at + 4);
      smPutBEFloat(b.data() + at, f);
    }
    void Bytes(const void* p, size_t n) {
      const auto* c = static_cast<const uint8_t*>(p);
      b.insert(b.end(), c, c + n);
    }
  };

  static void Chunk(Out& out, uint32_t kind, size_t length) {
    out.U32(SMDB_TAG_BASE + kind);
    out.U32(uint32_t(length));
  }

  void Three(Op::Kind k, float x, float y, float z) {
    Op o{k};
    o.f[0] = x;
    o.f[1] = y;
    o.f[2] = z;
    ops_.push_back(o);
  }

  // Writes one level as a geometry chunk; returns its key.
  uint32_t Geometry(Out& out, const Lod& lod, std::string* err) const {
    // The fields written below come to 8 bytes for version 1 and 16 otherwise. This constant must
    // agree with them, or the chunk length and the vertex offsets go wrong.
    const uint32_t head = version == 1 ? SMDB_POLYLIST_HEADER_V1 : SMDB_POLYLIST_HEADER;
    size_t vertices = 0;
    for (const Face& f : lod.faces) vertices += f.vertices.size();
    if (lod.faces.size() > 65535 && err->empty()) *err = "more than 65535 faces in one level";
    size_t length = head + SMDB_FACE_SIZE * lod.faces.size() + SMDB_VERTEX_SIZE * vertices;
    Chunk(out, SMDB_GEOMETRY, length);
    uint32_t key = uint32_t(out.b.size());
    out.F32(lod.farBound);
    out.U16(0);
    out.U16(uint16_t(lod.faces.size()));
    if (version != 1) {
      out.F32(lod.nearBound);
      out.U32(lod.noRangeScale ? uint32_t(SMPOLY_NO_RANGE_SCALE) : 0u);
    }
    // Offsets count from the start of the chunk's body. With a 16-byte header, 24-byte faces and
    // two triangles, the first face's vertices start at 16 + 48 = 64 and the second's at 64 + 96 =
    // 160.
    uint32_t vertexAt = uint32_t(head + SMDB_FACE_SIZE * lod.faces.size());
    for (const Face& f : lod.faces) {
      if ((f.vertices.empty() || f.vertices.size() > 255) && err->empty())
        *err = "a face needs 1 to 255 vertices";
      int axis = 0;
      // Picks the axis along which the normal is longest. The comparison is strict, so a tie keeps
      // the lower axis: (1, -1, 0) gives 0.
      for (int a = 1; a < 3; ++a)
        if (std::fabs(f.normal[a]) > std::fabs(f.normal[axis])) axis = a;
      uint8_t flags = uint8_t((f.kind & 7) | (axis << SMFACE_AXIS_SHIFT) | ((f.shade & 3) << SMFACE_SHADE_SHIFT) |
                              (f.ownIntensity ? SMFACE_OWN_INTENSITY : 0));
      out.U16(f.light);
      out.U16(f.texture);
      out.b.push_back(f.intensity);
      out.b.push_back(uint8_t(f.vertices.size()));
      out.b.push_back(f.material);
      out.b.push_back(flags);
      for (float n : f.normal) out.F32(n);
      out.U32(vertexAt);
      vertexAt += uint32_t(SMDB_VERTEX_SIZE * f.vertices.size());
    }
    // A second pass in the same face order, which is what makes the offsets handed out above come
    // true.
    for (const Face& f : lod.faces)
      for (const Vertex& v : f.vertices) {
        out.F32(v.x);
        out.F32(v.y);
        out.F32(v.z);
        for (uint32_t p : v.pass) out.U32(p);
        out.F32(v.u);
        out.F32(v.v);
      }
    return key;
  }

  std::vector<std::string> materials_;
  std::vector<Op> ops_;
};

}  // namespace smw
