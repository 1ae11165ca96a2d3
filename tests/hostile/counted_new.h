// A counting operator new for this test binary: every allocation of the process is counted, and
// from the moment a test arms it, the nth one fails as the library fails when memory runs out
// (std::bad_alloc, or an empty pointer for the nothrow forms).
#pragma once

namespace kovra::test {

// Makes the nth allocation from now on fail (counting from 1); 0 disarms.
void FailAllocationAt(long nth);

// Makes the nth allocation from now on and every one after it fail, as memory that stays
// exhausted; 0 disarms.
void FailAllocationsFrom(long nth);

// The allocations counted since the last FailAllocationAt.
long AllocationsCounted();

}  // namespace kovra::test
