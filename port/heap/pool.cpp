/*
 * Hands out heap blocks that carry a header in front of the user bytes, so a block can be released
 * or resized from its address alone. HeapAlloc links the block into its pool's live list; HeapFree
 * unlinks it and either keeps it on the spare list, when the pool has a fixed size that covers it,
 * or gives it back to free. Each pool's mutex guards its lists and its count. HeapPoolDestroy
 * takes no lock and frees both lists, so nothing else may be using the pool or its blocks by then.
 */
#include "port/heap/pool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The header in front of every block. Its size keeps the user bytes 16-byte
// aligned, as malloc's are.
struct alignas(16) BlockHeader {
  HeapPool* pool;
  BlockHeader* prev;
  BlockHeader* next;
  size_t size;
};
static_assert(sizeof(BlockHeader) % 16 == 0);

constexpr uint64_t kPoolMagic = 0x4C4F4F5050414548ull;  // "HEAPPOOL"

}  // namespace

struct HeapPool {
  uint64_t magic = kPoolMagic;
  uint32_t flags = 0;
  size_t fixed_size = 0;
  std::mutex lock;
  BlockHeader* live = nullptr;   // allocated blocks, doubly linked
  BlockHeader* spare = nullptr;  // released fixed-size blocks, singly linked
  size_t count = 0;
};

namespace {

HeapPool& DefaultPool() {
  // Never destroyed: blocks may be released during static destruction.
  static HeapPool* pool = new HeapPool();
  return *pool;
}

HeapPool* Resolve(HeapPool* pool) { return pool ? pool : &DefaultPool(); }

BlockHeader* HeaderOf(const void* block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

// The caller holds pool->lock, here and in Unlink.
void Link(HeapPool* pool, BlockHeader* h) {
  h->pool = pool;
  h->prev = nullptr;
  h->next = pool->live;
  if (pool->live) pool->live->prev = h;
  pool->live = h;
  ++pool->count;
}

void Unlink(HeapPool* pool, BlockHeader* h) {
  if (h->prev) h->prev->next = h->next; else pool->live = h->next;
  if (h->next) h->next->prev = h->prev;
  h->prev = h->next = nullptr;
  --pool->count;
}

}  // namespace

extern "C" {

HeapPool* HeapPoolCreate(uint32_t flags, size_t fixed_size) {
  auto* pool = new (std::nothrow) HeapPool();
  if (!pool) return nullptr;
  pool->flags = flags;
  pool->fixed_size = fixed_size;
  return pool;
}

void HeapPoolDestroy(HeapPool* pool) {
  if (!pool || pool == &DefaultPool()) return;
  BlockHeader* h = pool->live;
  while (h) {
    BlockHeader* next = h->next;
    std::free(h);
    h = next;
  }
  h = pool->spare;
  while (h) {
    BlockHeader* next = h->next;
    std::free(h);
    h = next;
  }
  pool->magic = 0;
  delete pool;
}

void* HeapAlloc(HeapPool* pool, size_t size) {
  pool = Resolve(pool);
  // Keeps the sum of header and size from wrapping round to a small allocation.
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  std::lock_guard<std::mutex> guard(pool->lock);
  BlockHeader* h = nullptr;
  // Such a block is given the full fixed_size however little was asked for, so a spare fits
  // whichever later request takes this path. With fixed_size 64, a block made for 20 bytes can
  // come back for 60; a request for 100 gets its own exact allocation.
  if (pool->fixed_size && size <= pool->fixed_size) {
    if (pool->spare) {
      h = pool->spare;
      pool->spare = h->next;
    } else {
      h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + pool->fixed_size));
    }
  } else {
    h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (size ? size : 1)));
  }
  if (!h) return nullptr;
  h->size = size;
  Link(pool, h);
  return h + 1;
}

void* HeapCalloc(HeapPool* pool, size_t count, size_t size) {
  // Without this division test the product could wrap and yield a block smaller than the caller
  // expects.
  if (size && count > SIZE_MAX / size) return nullptr;
  void* p = HeapAlloc(pool, count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void HeapFree(void* block) {
  if (!block) return;
  BlockHeader* h = HeaderOf(block);
  HeapPool* pool = h->pool;
  if (!pool) return;
  std::lock_guard<std::mutex> guard(pool->lock);
  Unlink(pool, h);
  // The same test as in HeapAlloc, so only blocks with room for fixed_size bytes reach the spare
  // list.
  if (pool->fixed_size && h->size <= pool->fixed_size) {
    h->next = pool->spare;
    pool->spare = h;
  } else {
    std::free(h);
  }
}

void* HeapRealloc(void* block, size_t size) {
  if (!block) return HeapAlloc(nullptr, size);
  BlockHeader* h = HeaderOf(block);
  HeapPool* pool = h->pool;
  // The old size must fit too: that is what shows the block has the full fixed_size behind it.
  if (pool->fixed_size && h->size <= pool->fixed_size && size <= pool->fixed_size) {
    h->size = size;  // fits the fixed block as it is
    return block;
  }
  void* fresh = HeapAlloc(pool, size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, h->size < size ? h->size : size);
  HeapFree(block);
  return fresh;
}

size_t HeapBlockSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

HeapPool* HeapBlockPool(const void* block) { return block ? HeaderOf(block)->pool : nullptr; }

size_t HeapPoolCount(const HeapPool* pool) {
  HeapPool* p = Resolve(const_cast<HeapPool*>(pool));
  std::lock_guard<std::mutex> guard(p->lock);
  return p->count;
}

HeapPool* HeapDefaultPool(void) { return &DefaultPool(); }

}  // extern "C"
