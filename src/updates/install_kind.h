// The package kind of the running copy. The packaging step stamps it into the executable as the
// last three letters of a fixed-width marker; a copy that was never packaged reads as unknown.
#pragma once

#include <cstdint>
#include <string_view>

namespace kivo::updates {

enum class InstallKind : std::uint8_t { Deb = 0, Rpm = 1, AppImage = 2, Msi = 3, Nsis = 4, Unknown = 255 };

// The marker as built: the prefix, then three placeholder letters the packaging step replaces.
inline constexpr std::string_view kInstallKindMarkerPrefix = "KIVO-INSTALL-KIND-MARKER:";

// "DEB", "RPM", "APP", "MSI", "NSS" after the prefix; anything else is unknown.
InstallKind install_kind_from_marker(std::string_view marker);
// The running executable's stamped kind.
InstallKind running_install_kind();

}  // namespace kivo::updates
