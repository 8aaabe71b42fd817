#include "plugin/server/memory.hpp"

#include <malloc.h>

namespace plugin::server {

// The sanitizers bring allocators of their own, which glibc's settings and trim must not walk.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVANT_GLIBC_ALLOCATOR 1
#endif

void shapeAllocator() {
#ifdef ORVANT_GLIBC_ALLOCATOR
  // The workers' per-thread caches keep small allocations from contending for the arena;
  // a fixed threshold also stops glibc from raising it after each large block is freed.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

void returnFreedMemory() {
#ifdef ORVANT_GLIBC_ALLOCATOR
  ::malloc_trim(0);
#endif
}

}  // namespace plugin::server
