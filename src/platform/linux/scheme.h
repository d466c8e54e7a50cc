// Serves the embedded page files on the kivo scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/context/context.h"

namespace kivo::platform::linux_desktop {

inline constexpr const char* kScheme = "kivo";

// Registers the scheme on `web_context` as secure (so the page is a secure context) and
// CORS-enabled, answering from the context's assets.
void register_page_scheme(WebKitWebContext* web_context, const context::AppContext& context);

}  // namespace kivo::platform::linux_desktop
