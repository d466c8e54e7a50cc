/*
 * Defines write so that it ignores its level, target and text.
 */
#include "app/log.h"

namespace kivo::log {

void write(Level, std::string_view, std::string_view) {}

}  // namespace kivo::log
