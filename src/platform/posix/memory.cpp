#include "platform/memory.h"

#include <sys/mman.h>

namespace kivo::platform {

void prefer_huge_pages(void* begin, std::size_t bytes) { ::madvise(begin, bytes, MADV_HUGEPAGE); }

}  // namespace kivo::platform
