#include "updates/installer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/fake_platform.h"
#include "updates/install_kind.h"

namespace kivo::updates {
namespace {

namespace fs = std::filesystem;

std::string le(std::uint32_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A zip local file header with its (stored) data.
std::string zip_entry(const std::string& name, const std::string& data) {
  return std::string("PK\x03\x04", 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(0, 4) +
         le(static_cast<std::uint32_t>(data.size()), 4) + le(static_cast<std::uint32_t>(data.size()), 4) +
         le(static_cast<std::uint32_t>(name.size()), 2) + le(0, 2) + name + data;
}

TEST(WindowsInstallerKind, ByTheFirstBytes) {
  const std::string msi_magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const struct {
    const char* name;
    std::string bytes;
    std::optional<WindowsInstaller> kind;
    std::optional<std::string> entry;
  } cases[] = {
      {"setup program", "MZ\x90\x00rest", WindowsInstaller::SetupProgram, std::nullopt},
      {"msi package", msi_magic + "rest", WindowsInstaller::MsiPackage, std::nullopt},
      {"zip: first installer entry",
       zip_entry("notes.txt", "abc") + zip_entry("Kivo.MSI", "m") + zip_entry("b.exe", "e"),
       WindowsInstaller::MsiPackage, "Kivo.MSI"},
      {"zip: exe entry", zip_entry("kivo-setup.exe", "MZ"), WindowsInstaller::SetupProgram, "kivo-setup.exe"},
      {"zip: no installer inside", zip_entry("notes.txt", "abc") + zip_entry("exe", "x"), std::nullopt,
       std::nullopt},
      {"zip: cut short", zip_entry("kivo-setup.exe", "MZ").substr(0, 35), std::nullopt, std::nullopt},
      {"Debian package", "!<arch>\ndebian-binary", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"one byte of the magic", "M", std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto choice = windows_installer_kind(test.bytes);
    if (!test.kind) {
      EXPECT_FALSE(choice.has_value());
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << choice.error();
    EXPECT_EQ(choice->kind, *test.kind);
    EXPECT_EQ(choice->zip_entry, test.entry);
  }
}

TEST(InstallKind, MarkerTable) {
  const std::string prefix(kInstallKindMarkerPrefix);
  const struct {
    std::string marker;
    InstallKind kind;
  } cases[] = {
      {prefix + "DEB", InstallKind::Deb},
      {prefix + "RPM", InstallKind::Rpm},
      {prefix + "APP", InstallKind::AppImage},
      {prefix + "MSI", InstallKind::Msi},
      {prefix + "NSS", InstallKind::Nsis},
      {prefix + "???", InstallKind::Unknown},
      {prefix + "deb", InstallKind::Unknown},
      {prefix + "DEBX", InstallKind::Unknown},
      {"XXXX-INSTALL-KIND-MARKER:DEB", InstallKind::Unknown},
  };
  for (const auto& test : cases) EXPECT_EQ(install_kind_from_marker(test.marker), test.kind) << test.marker;
  EXPECT_EQ(running_install_kind(), InstallKind::Unknown) << "the test program was never packaged";
}

class DebianInstall : public ::testing::Test {
 protected:
  // A package tool that reports its package's folder mode, keeps a copy and answers `exit_code`.
  DebInstall recording_tool(int exit_code) const {
    const std::string script = "stat -c %a \"$(dirname \"$0\")\" > '" + (temp.path() / "mode").string() +
                               "'; cp \"$0\" '" + (temp.path() / "copy").string() + "'; echo \"$0\" > '" +
                               (temp.path() / "path").string() + "'; exit " + std::to_string(exit_code);
    return {{"sh", "-c", script}, temp.path() / "kivo"};
  }
  std::string read(const std::string& name) const {
    std::ifstream in(temp.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fakes::TempDir temp;
};

const std::string kPackage = "!<arch>\ndebian-binary   2.0\n rest of the package";

TEST_F(DebianInstall, WritesIntoAFreshPrivateFolderAndRemovesIt) {
  ASSERT_TRUE(install_package(InstallKind::Deb, kPackage, recording_tool(0)).has_value());
  EXPECT_EQ(read("mode"), "700\n");
  EXPECT_EQ(read("copy"), kPackage);
  std::string path = read("path");
  path.pop_back();
  EXPECT_TRUE(fs::path(path).filename().string().ends_with(".deb"));
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "the folder is removed afterwards";
}

TEST_F(DebianInstall, FailuresRunNothingOrReportTheTool) {
  const auto failed = install_package(InstallKind::Deb, kPackage, recording_tool(2));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "the package tool failed with exit status 2");
  fs::remove(temp.path() / "copy");

  for (const auto kind : {InstallKind::Unknown, InstallKind::AppImage, InstallKind::Rpm}) {
    const auto refused = install_package(kind, kPackage, recording_tool(0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("this copy of Kivo was not installed from its Debian package"));
  }
  for (const std::string& bytes :
       {std::string("MZ\x90"), std::string("!<arch>\ncontrol.tar"), std::string()}) {
    const auto refused = install_package(InstallKind::Deb, bytes, recording_tool(0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the downloaded update is not a Debian package");
  }
  EXPECT_FALSE(fs::exists(temp.path() / "copy")) << "nothing was run for a refused update";

  const auto missing = install_package(InstallKind::Deb, kPackage, {{"/nonexistent/dpkg", "-i"}, "/x"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("the package tool could not be started: ")) << missing.error();
}

TEST(DebianInstallPlan, ThroughPolkitUnlessRoot) {
  const auto plan = deb_install_plan();
  const auto expected = geteuid() == 0 ? std::vector<std::string>{"dpkg", "-i"}
                                       : std::vector<std::string>{"pkexec", "dpkg", "-i"};
  EXPECT_EQ(plan.command, expected);
  EXPECT_EQ(plan.installed_program, "/usr/bin/kivo");
}

}  // namespace
}  // namespace kivo::updates
