// Hints to the system about how the program uses its memory.
#pragma once

#include <cstddef>

namespace kivo::platform {

// Asks the system to back the memory with huge pages where it offers them; a hint, never a failure.
void prefer_huge_pages(void* begin, std::size_t bytes);

// Asks the system to back the memory now, contents unchanged, so that the first writes into it take
// no page faults; safe while another thread writes there. A hint, never a failure.
void back_now(void* begin, std::size_t bytes);

}  // namespace kivo::platform
