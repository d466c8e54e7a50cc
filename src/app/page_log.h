// The page's console warnings and errors in kivo.log, so support reads why the page refused
// something (a corrupted snapshot, a malformed event).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/app.h"

namespace kivo {

// The message of one console line: marked as the page's, on one line, at most about 1 KiB, and
// with every occurrence of `secrets` masked.
std::string page_console_message(std::string_view text, std::span<const std::string> secrets);

// Passes the host's console lines to the log under the page's target, masking the device token and
// the pending pairing secret should a text ever hold them.
void install_page_console_log(App& app);

}  // namespace kivo
