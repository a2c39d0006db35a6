// Property lists: array blocks, nodes and lists.
#include "foundation/proplist.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/debug.h"
#include "foundation/platform.h"
#include "foundation/stringid.h"

// Stores typed properties as nodes in circular rings and copies or frees whatever their values
// own. A list keeps only its tail, so the first node is one step away and appending needs no walk.
// Values given to the node constructor or SetValue pass through CopyValue, and FreeValue releases
// them again; nested lists recurse through CopyNodes and FreeNodes. Code that relinks a ring must
// keep next_ circular, the last-node mark on the tail alone, and value_.list pointing at that
// tail.
SmPropArray* SmPropArray::Make(int32_t count) {
  if (count < 0) return nullptr;
  auto* a = static_cast<SmPropArray*>(
      std::malloc(sizeof(int32_t) * (static_cast<size_t>(count) + 1)));
  // Running out of memory ends the program, so a null result means only a negative count.
  if (!a) std::abort();
  a->count = count;
  return a;
}

SmPropArray* SmPropArray::Make(const float* values, int32_t count) {
  SmPropArray* a = Make(count);
  if (a && count) std::memcpy(a->floats(), values, sizeof(float) * static_cast<size_t>(count));
  return a;
}

SmPropArray* SmPropArray::Make(const int32_t* ids, int32_t count) {
  SmPropArray* a = Make(count);
  if (a && count) std::memcpy(a->ids(), ids, sizeof(int32_t) * static_cast<size_t>(count));
  return a;
}

SmPropArray* SmPropArray::Clone(const SmPropArray* other) {
  if (!other) return nullptr;
  // The words are copied bit for bit, so float arrays can go through ids() too. A negative count
  // gives an empty block, not null.
  return Make(other->ids(), other->count < 0 ? 0 : other->count);
}

void SmPropArray::Free(SmPropArray* array) { std::free(array); }

// ---- nodes -----------------------------------------------------------------

void CSmPropNode::FreeValue(uint32_t type, SmPropValue value) {
  if (type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY) SmPropArray::Free(value.array);
  else if (type == SM_PROP_LIST) FreeNodes(value.list);
}

SmPropValue CSmPropNode::CopyValue(uint32_t type, SmPropValue value) {
  if (type == SM_PROP_FLOATARRAY || type == SM_PROP_STRINGARRAY)
    return SmPropValue::Array(SmPropArray::Clone(value.array));
  if (type == SM_PROP_LIST) {
    // The value is a list or a type-6 node: copy its ring.
    const CSmPropNode* src = value.list;
    // Tail() is taken here, so value.list must be the type-6 node itself, not the tail of its
    // ring; for a node of another type the copy is empty.
    return SmPropValue::List(src ? CopyNodes(src->Tail()) : nullptr);
  }
  return value;
}

// The shift keeps the low 24 bits of the name: name 5 with type 4 packs to 0x508, with the
// last-node mark still clear.
CSmPropNode::CSmPropNode(int32_t name, uint32_t type, SmPropValue value)
    : flags_((static_cast<uint32_t>(name) << 8) | ((type & 0x7F) << 1)) {
  value_ = CopyValue(type & 0x7F, value);
}

CSmPropNode::~CSmPropNode() { FreeValue(Type(), value_); }

void CSmPropNode::SetValue(uint32_t type, SmPropValue value) {
  type &= 0x7F;
  SmPropValue copy = CopyValue(type, value);
  FreeValue(Type(), value_);
  // SetRaw leaves the name and the last-node mark alone, so the node keeps its place in its ring.
  SetRaw(type, copy);
}

int CSmPropNode::Count() const {
  const CSmPropNode* tail = Tail();
  if (!tail) return 0;
  int n = 0;
  const CSmPropNode* q = tail;
  do {
    q = q->next_;
    ++n;
  } while (q != tail);
  return n;
}

CSmPropNode* CSmPropNode::Find(int32_t name) const {
  CSmPropNode* tail = Tail();
  if (!tail) return nullptr;
  CSmPropNode* q = tail;
  do {
    q = q->next_;
    if (q->Name() == name) return q;
  } while (q != tail);
  return nullptr;
}

uint32_t CSmPropNode::GetProperty(int32_t name, SmPropValue* value) const {
  CSmPropNode* n = Find(name);
  if (!n) return 0;
  // A nested list is handed out as its node, the form CopyValue expects when the value is stored
  // again.
  if (value) *value = n->Type() == SM_PROP_LIST ? SmPropValue::List(n) : n->Value();
  return n->Type();
}

// The list takes over the node, which must not be linked elsewhere because its next_ is
// overwritten.
void CSmPropNode::AppendNode(CSmPropNode* node) {
  CSmPropNode* tail = Tail();
  if (!tail) {
    node->next_ = node;
  } else {
    node->next_ = tail->next_;
    tail->next_ = node;
    // With the mark left on the old tail, Next() would stop there and hide the new node.
    tail->flags_ &= ~1u;
  }
  node->flags_ |= 1u;
  value_.list = node;
}

CSmPropNode* CSmPropNode::AddProperty(int32_t name, uint32_t type, SmPropValue value) {
  auto* node = new CSmPropNode(name, type, value);
  AppendNode(node);
  return node;
}

CSmPropNode* CSmPropNode::SetProperty(int32_t name, uint32_t type, SmPropValue value) {
  CSmPropNode* node = Find(name);
  if (!node) return AddProperty(name, type, value);
  node->SetValue(type, value);
  return node;
}

int CSmPropNode::RemoveProperty(int32_t name) {
  CSmPropNode* tail = Tail();
  if (!tail) return 0;
  CSmPropNode* prev = tail;
  CSmPropNode* q = tail->next_;
  for (;;) {
    // The name is tested before the end of the ring, so the tail itself can match.
    if (q->Name() == name) break;
    if (q == tail) return 0;
    prev = q;
    q = q->next_;
  }
  // The walk starts with prev at the tail, so q equals prev only in a ring of one node.
  if (q == prev) {
    value_.list = nullptr;  // the only node
  } else {
    prev->next_ = q->next_;
    if (q == tail) {
      prev->flags_ |= 1u;
      value_.list = prev;
    }
  }
  q->next_ = nullptr;
  // The destructor frees the node's own value and never follows next_, so the remaining nodes are
  // untouched.
  delete q;
  return 1;
}

void CSmPropNode::AppendCopy(const CSmPropNode* other) {
  if (!other) return;
  // Copying before linking lets a list be appended to itself: A B becomes A B A B.
  CSmPropNode* copy = CopyNodes(other->Tail());
  if (!copy) return;
  CSmPropNode* tail = Tail();
  if (!tail) {
    value_.list = copy;
    return;
  }
  CSmPropNode* first = copy->next_;
  // With A B and the copy C D, D now leads to A and B to C, and D becomes the tail.
  copy->next_ = tail->next_;
  tail->next_ = first;
  tail->flags_ &= ~1u;
  value_.list = copy;
}

void CSmPropNode::Clear() {
  if (Type() != SM_PROP_LIST) return;
  FreeNodes(value_.list);
  value_.list = nullptr;
}

bool CSmPropNode::MoveToFront(CSmPropNode* node) {
  CSmPropNode* tail = Tail();
  if (!tail || !node) return false;
  if (tail->next_ == node) return true;
  // Find the node before it, walking the ring once from the first node.
  CSmPropNode* prev = tail;
  for (CSmPropNode* n = tail->next_;; prev = n, n = n->next_) {
    if (n == node) break;
    if (n == tail) return false;
  }
  if (node == tail) {
    // The ring stays as it is: the node before it becomes the tail, and the
    // node, now first, follows it.
    prev->flags_ |= 1u;
    node->flags_ &= ~1u;
    value_.list = prev;
    return false;
  }
  // Moving B in A B C links A to C, B to A and C to B, giving B A C with C still the tail.
  prev->next_ = node->next_;
  node->next_ = tail->next_;
  tail->next_ = node;
  return false;
}

CSmPropNode* CSmPropNode::CopyNodes(const CSmPropNode* tail) {
  if (!tail) return nullptr;
  CSmPropNode* first = nullptr;
  CSmPropNode* last = nullptr;
  const CSmPropNode* q = tail;
  do {
    q = q->next_;
    CSmPropNode* n;
    if (q->Type() == SM_PROP_LIST) {
      // Here value_.list is already a ring's tail, so it goes straight to CopyNodes; the node
      // constructor would call Tail() on it and copy the wrong level.
      auto* l = new CSmPropList();
      l->SetName(q->Name());
      l->checkDupes = q->checkDupes;
      l->value_.list = CopyNodes(q->value_.list);
      n = l;
    } else {
      n = new CSmPropNode(q->Name(), q->Type(), q->value_);
    }
    n->flags_ &= ~1u;
    if (last) last->next_ = n;
    else first = n;
    last = n;
  } while (q != tail);
  last->next_ = first;
  last->flags_ |= 1u;
  return last;
}

void CSmPropNode::FreeNodes(CSmPropNode* tail) {
  if (!tail) return;
  CSmPropNode* q = tail->next_;
  // Cutting the ring behind the tail makes a chain that ends in null, so the loop never compares
  // against a deleted node.
  tail->next_ = nullptr;
  while (q) {
    CSmPropNode* next = q->next_;
    q->next_ = nullptr;
    delete q;
    q = next;
  }
}

// ---- lists -----------------------------------------------------------------

CSmPropList::CSmPropList() = default;

CSmPropList::CSmPropList(const char* text) {
  if (text) Read(text, std::strlen(text));
}

CSmPropList::CSmPropList(const CSmPropNode& other) {
  checkDupes = other.checkDupes;
  value_.list = CopyNodes(other.Tail());
}

CSmPropList::~CSmPropList() = default;

CSmPropList* CSmPropList::New() { return new CSmPropList(); }

CSmPropList* CSmPropList::Copy(const CSmPropNode* other) {
  return other ? new CSmPropList(*other) : nullptr;
}

CSmPropList* CSmPropList::Parse(const char* text) {
  return Parse(text, text ? std::strlen(text) : 0);
}

CSmPropList* CSmPropList::Parse(const char* text, size_t length, const char* source) {
  auto* list = new CSmPropList();
  // A null text skips reading and returns an empty list; only a refused text gives null.
  if (text && !list->Read(text, length, false, 1, source)) {
    delete list;
    return nullptr;
  }
  return list;
}
