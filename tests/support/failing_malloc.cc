// Preloaded into the built kovra by the memory tests: counts the process's every allocation from the C
// library's heap, from the first one on, and refuses the nth (KOVRA_FAIL_ALLOCATION=n) as a heap that
// has run out refuses it, or with KOVRA_FAIL_ONWARD set that one and every later one. With
// KOVRA_COUNT_TO=FILE the count is written there as the process ends. Uses no memory of its own.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
}

namespace {

long Counted = 0;
long FailAt = -1;  // -1 until the environment is read
bool FailOnward = false;

long ReadNumber(const char* text) {
  long n = 0;
  for (; text != nullptr && *text >= '0' && *text <= '9'; ++text) n = n * 10 + (*text - '0');
  return n;
}

// True when this allocation is one to refuse; errno then says so, as the library's own would.
bool Refuse() {
  if (FailAt < 0) {
    FailAt = ReadNumber(getenv("KOVRA_FAIL_ALLOCATION"));
    FailOnward = getenv("KOVRA_FAIL_ONWARD") != nullptr;
  }
  ++Counted;
  const bool refused = FailAt > 0 && (FailOnward ? Counted >= FailAt : Counted == FailAt);
  if (refused) errno = ENOMEM;
  return refused;
}

__attribute__((destructor)) void WriteCount() {
  const char* to = getenv("KOVRA_COUNT_TO");
  if (to == nullptr) return;
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%ld\n", Counted);
  const int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (n > 0 && write(fd, digits, static_cast<std::size_t>(n)) < 0) {
  }
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return Refuse() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) noexcept { return Refuse() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* block, std::size_t size) noexcept { return Refuse() ? nullptr : __libc_realloc(block, size); }
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return Refuse() ? nullptr : __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Refuse() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (Refuse()) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *block = p;
  return 0;
}

}  // extern "C"
