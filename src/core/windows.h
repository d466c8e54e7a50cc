// The program's two windows: their labels and their sizes in logical pixels, for every layer that
// creates, sizes, places or addresses them.
#pragma once

#include "platform/host.h"

namespace kivo {

inline constexpr const char* kMainWindow = "main";
inline constexpr const char* kToastWindow = "toast";

// The main window's two faces.
inline constexpr platform::LogicalSize kLauncherSize{560, 420};
inline constexpr platform::LogicalSize kSettingsSize{680, 600};
inline constexpr platform::LogicalSize kToastSize{420, 76};

}  // namespace kivo
