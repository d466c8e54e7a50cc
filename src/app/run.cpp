#include "app/run.h"

namespace kivo {

int run(int, char**) { return 0; }

}  // namespace kivo
