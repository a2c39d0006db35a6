// Used only inside scene/: a hash table of small values keyed on 64-bit
// numbers, kept in one flat array (open addressing with linear probing), so
// that a look-up reads one or two neighbouring slots instead of following a
// node pointer per entry. The array holds at least twice the entries, and
// after Fit at most eight times (above 64 slots). ~0 is not a key.
//
// A pointer answered by Find or Insert stays good until the next Insert or
// Erase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

template <typename V>
class SmFlatTable {
 public:
  static constexpr uint64_t kEmpty = ~uint64_t(0);

  size_t Size() const { return count_; }

  V* Find(uint64_t key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == kEmpty) return nullptr;
    }
  }

  // Makes room for `count` entries in all, so that inserting up to that many
  // neither moves entries nor allocates (may throw std::bad_alloc).
  void Reserve(size_t count) {
    if (2 * count <= slots_.size()) return;
    size_t size = slots_.empty() ? 64 : slots_.size();
    while (size < 2 * count) size *= 2;
    Rehash(size);
  }

  // The value of the key, made from V{} when missing (may throw
  // std::bad_alloc when it grows).
  V& Insert(uint64_t key) {
    if (V* v = Find(key)) return *v;
    Reserve(count_ + 1);
    size_t i = Home(key);
    while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
    slots_[i].key = key;
    slots_[i].value = V{};
    ++count_;
    return slots_[i].value;
  }

  void Erase(uint64_t key) {
    if (slots_.empty()) return;
    size_t i = Home(key);
    while (slots_[i].key != key) {
      if (slots_[i].key == kEmpty) return;
      i = (i + 1) & mask_;
    }
    // Shifts back the entries after the hole that would no longer be found
    // past it, so that no marker of a removed entry is needed.
    for (size_t j = (i + 1) & mask_; slots_[j].key != kEmpty; j = (j + 1) & mask_) {
      const size_t home = Home(slots_[j].key);
      // The entry at j may move to i when its home does not lie in (i, j].
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].key = kEmpty;
    --count_;
  }

  // Gives back the room of entries erased since: halves the array while it
  // holds more than eight slots an entry (above 64 slots). Erase keeps the
  // room, so that entries erased and made again within a frame move nothing.
  void Fit() {
    size_t size = slots_.size();
    while (size > 64 && 8 * count_ < size) size /= 2;
    if (size == slots_.size()) return;
    try {
      Rehash(size);
    } catch (const std::bad_alloc&) {
      // Kept at its size.
    }
  }

  // Calls f(key, value) for every entry; f must not insert or erase.
  template <typename F>
  void ForEach(F f) {
    for (Slot& s : slots_)
      if (s.key != kEmpty) f(s.key, s.value);
  }

  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
    mask_ = 0;
  }

 private:
  struct Slot {
    uint64_t key = kEmpty;
    V value{};
  };

  size_t Home(uint64_t key) const {
    // Every bit of the key reaches the low bits the mask keeps.
    uint64_t h = key ^ (key >> 33);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return size_t(h) & mask_;
  }

  void Rehash(size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& s : old) {
      if (s.key == kEmpty) continue;
      size_t i = Home(s.key);
      while (slots_[i].key != kEmpty) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  size_t mask_ = 0;
};
