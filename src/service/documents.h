// Opening a catalog's document: the file-name rule, the cached copy and its verification.
#pragma once

#include <string_view>

namespace kivo::documents {

// Letters, digits, blank, "(", ")", "-", "." and "_"; a known document extension; at most 120 bytes
// of UTF-8; no leading "." and no "..".
bool valid_document_file_name(std::string_view name);

}  // namespace kivo::documents
