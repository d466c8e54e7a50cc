// Hints to the system about how the program uses its memory.
#pragma once

#include <cstddef>

namespace kivo::platform {

// Asks the system to back the memory with huge pages where it offers them; a hint, never a failure.
void prefer_huge_pages(void* begin, std::size_t bytes);

}  // namespace kivo::platform
