// Property lists: the engine's universal data record.
//
// A list is a ring of typed nodes {name identifier, type, value}, kept in
// list order; the list holds the tail, whose `next` is the first node, and
// only the tail carries the last-node mark. A node of type 6 is itself a
// nested list (its value is the tail of the nested ring), so every list
// operation below works on any type-6 node as well as on a CSmPropList.
//
// Ownership: a list owns its nodes, a node its array block or nested ring.
// Every store copies arrays and deep-copies nested lists; the caller keeps
// its own. A property reference is a pointer to one node, valid until that
// node is removed or its list deleted.
//
// Text form: "(name value ...)" groups; see CSmPropList::Read and UnParse.
// Reading and writing keep no shared state except SM_UnParsePropList's
// result string, but the string pool they use has no lock: stay on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/korvel_api.h"
#include "foundation/str.h"

// Type codes of a property node.
enum : uint32_t {
  SM_PROP_FLAG = 1,         // a bare name; value: the node's own name identifier
  SM_PROP_FLOAT = 2,        // value.f
  SM_PROP_FLOATARRAY = 3,   // value.array: {count, floats}
  SM_PROP_STRING = 4,       // value.id: string identifier of the text
  SM_PROP_STRINGARRAY = 5,  // value.array: {count, string identifiers}
  SM_PROP_LIST = 6,         // value.list: the nested list (the node itself)
  SM_PROP_POINTER = 7,      // value.u: a 32-bit number, written in hexadecimal
};

// A count-prefixed array block: a 32-bit count n, then n 32-bit values
// (floats for type 3, string identifiers for type 5).
struct KORVEL_API SmPropArray {
  int32_t count;

  float* floats() { return reinterpret_cast<float*>(this + 1); }
  const float* floats() const { return reinterpret_cast<const float*>(this + 1); }
  int32_t* ids() { return reinterpret_cast<int32_t*>(this + 1); }
  const int32_t* ids() const { return reinterpret_cast<const int32_t*>(this + 1); }

  // A new block of n values (not initialised), or a copy of one; freed with
  // Free. Null for a negative count.
  static SmPropArray* Make(int32_t count);
  static SmPropArray* Make(const float* values, int32_t count);
  static SmPropArray* Make(const int32_t* ids, int32_t count);
  static SmPropArray* Clone(const SmPropArray* other);
  static void Free(SmPropArray* array);
};

class CSmPropNode;

// Where a node read from text lies in that text (offsets from its start):
// [begin, end) is the whole node (its name and value; for a nested list its
// brackets too), [valueBegin, end) its value. For a flag valueBegin equals
// end. For a list, close is the offset of its closing bracket (or the end of
// the text when it was not closed).
struct SmPropSpan {
  const CSmPropNode* node;
  size_t begin;
  size_t valueBegin;
  size_t end;
  size_t close;
};

// The value word of a node, by type.
union SmPropValue {
  uintptr_t word;
  float f;
  int32_t id;
  uint32_t u;
  SmPropArray* array;
  CSmPropNode* list;

  SmPropValue() : word(0) {}
  static SmPropValue Float(float v) { SmPropValue x; x.f = v; return x; }
  static SmPropValue Id(int32_t v) { SmPropValue x; x.id = v; return x; }
  static SmPropValue Number(uint32_t v) { SmPropValue x; x.u = v; return x; }
  static SmPropValue Array(SmPropArray* v) { SmPropValue x; x.array = v; return x; }
  static SmPropValue List(CSmPropNode* v) { SmPropValue x; x.list = v; return x; }
};

class KORVEL_API CSmPropNode {
 public:
  // A node from (name, type, value), copying arrays and nested rings.
  CSmPropNode(int32_t name, uint32_t type, SmPropValue value);
  virtual ~CSmPropNode();
  CSmPropNode(const CSmPropNode&) = delete;
  CSmPropNode& operator=(const CSmPropNode&) = delete;

  int32_t Name() const { return static_cast<int32_t>(flags_ >> 8); }
  uint32_t Type() const { return (flags_ >> 1) & 0x7F; }
  bool IsLast() const { return (flags_ & 1) != 0; }
  SmPropValue Value() const { return value_; }
  // The following node, or null after the tail.
  CSmPropNode* Next() const { return IsLast() ? nullptr : next_; }
  void SetName(int32_t name) {
    flags_ = (flags_ & 0xFF) | (static_cast<uint32_t>(name) << 8);
  }
  // Stores a new type (its low 7 bits) and value, copying arrays and nested
  // lists, then frees the old array or ring (copy first, so a value taken
  // from this very node is safe).
  void SetValue(uint32_t type, SmPropValue value);

  // ---- list operations (this node as a list: type 6) ----
  CSmPropNode* Tail() const { return Type() == SM_PROP_LIST ? value_.list : nullptr; }
  CSmPropNode* First() const {
    CSmPropNode* t = Tail();
    return t ? t->next_ : nullptr;
  }
  int Count() const;
  // The first node with the name, or null.
  CSmPropNode* Find(int32_t name) const;
  CSmPropNode* FindNode(int32_t name) const { return Find(name); }
  static CSmPropNode* FindNode(const CSmPropNode* list, int32_t name) {
    return list ? list->Find(name) : nullptr;
  }
  // The first node with the name: stores its value (type 6: the node itself)
  // and returns its type; 0, leaving *value untouched, when absent.
  uint32_t GetProperty(int32_t name, SmPropValue* value) const;
  // The first node with the name gets the type and value; when none has
  // it, a new node is appended. Returns the node.
  CSmPropNode* SetProperty(int32_t name, uint32_t type, SmPropValue value);
  // Appends a new node, also when the name exists. Returns the node.
  CSmPropNode* AddProperty(int32_t name, uint32_t type, SmPropValue value);
  // Unlinks and deletes the first node with the name; 1, or 0 when absent.
  int RemoveProperty(int32_t name);
  // Links a node in after the tail and makes it the tail.
  void AppendNode(CSmPropNode* node);
  // Appends deep copies of all nodes of another list, in order.
  void AppendCopy(const CSmPropNode* other);
  // Moves one of the list's nodes to the front; the node stays the same
  // object. True when it already was first; false when it was moved, is not
  // in the list, or the list is empty or the node null.
  bool MoveToFront(CSmPropNode* node);
  // Deletes every node; the list becomes empty.
  void Clear();

  // Deep copy, or freeing, of a whole ring given by its tail.
  static CSmPropNode* CopyNodes(const CSmPropNode* tail);
  static void FreeNodes(CSmPropNode* tail);

  // Writes the list's nodes as text, appended to `out` (see CSmPropList).
  void UnParse(str& out, bool brackets, bool oneLine) const;

  uint8_t checkDupes = 0;  // set by the reader for '_SysCheckDupes

 protected:
  CSmPropNode() : flags_(SM_PROP_LIST << 1) {}
  void SetRaw(uint32_t type, SmPropValue value) {
    flags_ = (flags_ & ~0xFEu) | ((type & 0x7F) << 1);
    value_ = value;
  }
  friend class CSmPropList;
  friend class PropReader;

 private:
  static void FreeValue(uint32_t type, SmPropValue value);
  static SmPropValue CopyValue(uint32_t type, SmPropValue value);

  uint32_t flags_;  // bits 8-31 name, bits 1-7 type, bit 0 last-node mark
  CSmPropNode* next_ = nullptr;
  SmPropValue value_;
};

class KORVEL_API CSmPropList : public CSmPropNode {
 public:
  // An empty list.
  CSmPropList();
  // A list read from text, as Parse reads it; a text that is refused leaves
  // the list empty.
  explicit CSmPropList(const char* text);
  // A deep copy of another list (or type-6 node).
  explicit CSmPropList(const CSmPropNode& other);
  CSmPropList(const CSmPropList& other) : CSmPropList(static_cast<const CSmPropNode&>(other)) {}
  ~CSmPropList() override;

  static CSmPropList* New();
  // A new list read from text. Reading is lenient: characters outside the
  // grammar are skipped, a ')' too many is skipped, groups still open at the
  // end are closed there, a quoted string without its closing quote runs to
  // the end, a number too small for a float reads as the nearest float, a
  // name is cut at 255 characters; the first such slip is logged once with
  // its line. A number no float holds (beyond the float range, also after
  // its unit, or an infinity or NaN) leaves out the property that holds it,
  // logged with its key. Null (the reason logged) only for what cannot be
  // held: nesting deeper than kMaxDepth, or a string the pool refuses.
  static CSmPropList* Parse(const char* text);
  // `source`, when given, is the file named in the messages.
  static CSmPropList* Parse(const char* text, size_t length, const char* source = nullptr);
  // A new deep copy; null for null.
  static CSmPropList* Copy(const CSmPropNode* other);

  // Replaces the list's contents by the nodes read from text (reading stops
  // at a NUL or after `length` bytes), as Parse reads it; false, with the
  // list left empty and the reason logged, for a text that is refused.
  // `lenient` is kept for older callers and changes nothing. `firstLine` is
  // the line number of the text's first line in messages (for a block of a
  // larger file); `source`, when given, is the file named in messages.
  // With `exactTexts` every double-quoted text keeps its own letter case
  // (SM_TextToID) where the pool knows the name in another spelling; names
  // and single-quoted symbols are looked up as always.
  bool Read(const char* text, size_t length, bool lenient = false, int firstLine = 1,
            const char* source = nullptr, bool exactTexts = false);

  // As Read, and records where each node's text lies: one span for every
  // node made (the list itself included), in the order the nodes were made.
  bool Read(const char* text, size_t length, std::vector<SmPropSpan>* spans, const char* source = nullptr);

  // Deepest nesting of brackets the reader accepts.
  static constexpr int kMaxDepth = 256;
  // Longest name token.
  static constexpr int kMaxNameLength = 255;
};

// Writes a list's nodes as text appended to `out`. With `brackets` the
// nodes are enclosed in "(" and ")". The one-line form separates items by
// single spaces; the multi-line form ends every value with " \r\n" and
// indents nested nodes by two spaces per level.
// False, with a log line naming the key, when a value cannot be written so
// that it reads back the same (a text holding a double quote or a NUL, or an
// empty text, which reads back as a flag); the text is written regardless.
KORVEL_API bool SM_WritePropList(const CSmPropNode* list, str& out, bool brackets, bool oneLine);
// True when `text` can stand between double quotes in property text and read
// back unchanged; otherwise false with *why (when given) saying what stops it.
KORVEL_API bool SM_PropTextWritable(const char* text, const char** why);

// The first node with a name (null for a null or empty list or when absent).
KORVEL_API CSmPropNode* FindPropNode(const CSmPropNode* list, int32_t name);
// (source, destination): appends copies of the source's nodes; 0 when
// either is null, else 1.
KORVEL_API int AppendPropList(const CSmPropNode* source, CSmPropNode* destination);

extern "C" {

KORVEL_API CSmPropList* SM_NewPropList(void);
// As CSmPropList::Parse: null, with the reason logged, only for a text that
// is refused (nesting too deep, a string the pool refuses).
KORVEL_API CSmPropList* SM_ParsePropList(const char* text);
KORVEL_API CSmPropList* SM_CopyPropList(const CSmPropNode* list);
KORVEL_API int SM_DeletePropList(CSmPropNode* list);
// The list in one-line form in one string that the next call overwrites;
// an empty text for null.
KORVEL_API const char* SM_UnParsePropList(const CSmPropNode* list);
KORVEL_API int SM_GetPropCount(const CSmPropNode* list);
// The first node with the name: stores its value (type 6: the node itself)
// and returns its type; 0, leaving *value untouched, when absent.
KORVEL_API uint32_t SM_GetProperty(const CSmPropNode* list, int32_t name, SmPropValue* value);
KORVEL_API uint32_t SM_GetPropByRef(const CSmPropNode* node, int32_t* name, SmPropValue* value);
KORVEL_API int SM_SetPropByRef(CSmPropNode* node, uint32_t type, SmPropValue value);
// 0 for a null list or for types 3, 5 and 6 with a null value; else 1.
KORVEL_API int SM_SetProperty(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value);
KORVEL_API int SM_AddProperty(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value);
KORVEL_API CSmPropNode* SM_FirstPropRef(const CSmPropNode* list);
KORVEL_API CSmPropNode* SM_NextPropRef(const CSmPropNode* node);
// A nested-list node gets a new unnamed string array with a copy of the
// identifiers; any other node becomes a string array of its previous
// identifiers followed by the given ones. 0 for a null node or array.
KORVEL_API int SM_AddIDList(CSmPropNode* node, const SmPropArray* ids);

}  // extern "C"

// The same operations under the names used inside korvel.
inline CSmPropNode* NextPropRef(const CSmPropNode* node) { return SM_NextPropRef(node); }
inline int DeletePropList(CSmPropNode* list) { return SM_DeletePropList(list); }
inline int AddPropertyChecked(CSmPropNode* list, int32_t name, uint32_t type, SmPropValue value) {
  return SM_AddProperty(list, name, type, value);
}

// A property's number truncated toward zero into an int, held within the
// int range (a NaN gives 0): the conversion of a number read from data
// never leaves the range an int holds.
inline int SmTruncateToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(v);
}
