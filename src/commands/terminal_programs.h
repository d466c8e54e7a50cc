// The settings commands' list rule for extra terminal programs.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kivo::settings {

// Trimmed (Unicode white space), fully lower-cased, empty and repeated entries dropped; fails with
// "That program name is not valid." or "List at most 50 programs as terminals.".
std::expected<std::vector<std::string>, std::string> clean_terminal_programs(
    const std::vector<std::string>& given);
// Unicode white space trimmed at both ends, then fully lower-cased.
std::string trimmed_lower(const std::string& entry);

}  // namespace kivo::settings
