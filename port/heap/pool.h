// Memory pools shared by every deliverable of the process.
//
// Each block carries a small header naming its pool, so a block may be
// released by any deliverable, not only the one that allocated it, and a
// pool can release all of its blocks at once when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(PORT_HEAP_BUILD)
#define HEAP_API __attribute__((visibility("default")))
#else
#define HEAP_API
#endif

extern "C" {

struct HeapPool;

// Pool flags. HEAP_POOL_PRIVATE marks a pool that belongs to one owner alone
// (its blocks are all released with it); it changes nothing else.
enum : uint32_t {
  HEAP_POOL_PRIVATE = 0x8000,
};

// Creates a pool. A non-zero fixed_size makes a pool of blocks of that size
// whose released blocks are kept for reuse until the pool is destroyed.
HEAP_API HeapPool* HeapPoolCreate(uint32_t flags, size_t fixed_size);
// Releases every block still allocated from the pool, then the pool.
HEAP_API void HeapPoolDestroy(HeapPool* pool);

// Allocates size bytes (16-byte aligned) from the pool; a null pool means the
// process-wide default pool. Returns null when memory is exhausted.
HEAP_API void* HeapAlloc(HeapPool* pool, size_t size);
// As HeapAlloc, with the bytes set to zero.
HEAP_API void* HeapCalloc(HeapPool* pool, size_t count, size_t size);
// Resizes a block within its own pool; a null block allocates from the
// default pool. Returns null (the old block intact) when memory is exhausted.
HEAP_API void* HeapRealloc(void* block, size_t size);
// Releases a block of any pool; null is ignored.
HEAP_API void HeapFree(void* block);
// The size asked for when the block was allocated.
HEAP_API size_t HeapBlockSize(const void* block);
// The pool a block belongs to.
HEAP_API HeapPool* HeapBlockPool(const void* block);

// Number of blocks currently allocated from a pool (null: the default pool).
HEAP_API size_t HeapPoolCount(const HeapPool* pool);
// The process-wide default pool.
HEAP_API HeapPool* HeapDefaultPool(void);

}  // extern "C"
