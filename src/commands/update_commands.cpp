// Commands whose bodies are not built yet. Whoever builds one deletes its line here.
#include "commands/commands.h"

namespace kivo::commands {
namespace {

CommandResult not_available() { return std::unexpected(Json("This isn't available in this version yet.")); }

}  // namespace

CommandResult check_update(App&, const Json&) { return not_available(); }
CommandResult install_update(App&, const Json&) { return not_available(); }

}  // namespace kivo::commands
