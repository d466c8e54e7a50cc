#include "updates/install_kind.h"

#include <array>
#include <cstddef>

namespace kivo::updates {
namespace {

// Volatile and kept, so the compiler neither folds the placeholder into the code nor drops it:
// the packaging step rewrites these bytes in the executable file.
[[gnu::used]] volatile const char kMarker[] = "KIVO-INSTALL-KIND-MARKER:???";

}  // namespace

InstallKind install_kind_from_marker(std::string_view marker) {
  if (!marker.starts_with(kInstallKindMarkerPrefix) || marker.size() != kInstallKindMarkerPrefix.size() + 3)
    return InstallKind::Unknown;
  const auto letters = marker.substr(kInstallKindMarkerPrefix.size());
  if (letters == "DEB") return InstallKind::Deb;
  if (letters == "RPM") return InstallKind::Rpm;
  if (letters == "APP") return InstallKind::AppImage;
  if (letters == "MSI") return InstallKind::Msi;
  if (letters == "NSS") return InstallKind::Nsis;
  return InstallKind::Unknown;
}

InstallKind running_install_kind() {
  std::array<char, sizeof kMarker - 1> copy{};
  for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = kMarker[i];
  return install_kind_from_marker(std::string_view(copy.data(), copy.size()));
}

}  // namespace kivo::updates
