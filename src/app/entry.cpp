#include "app/run.h"

namespace kivo {

int run(int argc, char** argv) {
  // Before the context's thread, the first of the process.
  platform::prepare_process_environment();
  return run_with(std::vector<std::string>(argv, argv + argc), platform::make_desktop_platform);
}

}  // namespace kivo

int main(int argc, char** argv) { return kivo::run(argc, argv); }
