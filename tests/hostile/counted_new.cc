/*
 * Replaces global allocation operators so that a test can make a chosen allocation fail. Arming a
 * fault restarts the count; the operators then share one counter, which decides between refusing
 * and malloc.
 */
#include "hostile/counted_new.h"

#include <cstdlib>
#include <new>

namespace kovra::test {

namespace {

long Counted = 0;
long FailAt = 0;
bool FailOnward = false;

// True when this allocation is one to refuse.
bool Refuse() {
  ++Counted;
  // With FailAt 3, the exact mode refuses call 3 alone, the onward mode 3, 4, 5 and so on. Zero
  // refuses nothing in either, as Counted is at least 1 here.
  return FailOnward ? FailAt > 0 && Counted >= FailAt : Counted == FailAt;
}

void* Allocate(std::size_t size) {
  if (Refuse()) return nullptr;
  // malloc(0) may return null, which would pass for a refusal.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void FailAllocationAt(long nth) {
  Counted = 0;
  FailAt = nth;
  FailOnward = false;
}

void FailAllocationsFrom(long nth) {
  Counted = 0;
  FailAt = nth;
  FailOnward = true;
}

// Refused allocations are included.
long AllocationsCounted() { return Counted; }

}  // namespace kovra::test

// Plain malloc and free underneath, so that the sanitizers still see every block.
void* operator new(std::size_t size) {
  if (void* p = kovra::test::Allocate(size)) return p;
  throw std::bad_alloc();
}
// Forwarding counts an array once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return kovra::test::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return kovra::test::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
