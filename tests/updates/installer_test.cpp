/*
 * Tests how an update package is recognised and handed to a package tool. Install kinds come from
 * a marker string, and `install_package` refuses any kind but Deb and any bytes that do not look
 * like a Debian package. Accepted bytes are written to a private temporary folder, and the tool's
 * command runs with the package path appended. The fixture's tool is a shell script that records
 * what it sees, so each test can inspect the folder mode, the copied bytes and the path after the
 * call returns.
 */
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

// Matching is exact: the three-letter code must be upper case and must end the string, and a
// different prefix gives Unknown even with a valid code.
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
  // The test program was never given a marker, so the kind of the running program must read as
  // Unknown.
  EXPECT_EQ(running_install_kind(), InstallKind::Unknown) << "the test program was never packaged";
}

class DebianInstall : public ::testing::Test {
 protected:
  // A package tool that reports its package's folder mode, keeps a copy and answers `exit_code`.
  DebInstall recording_tool(int exit_code) const {
    // With `sh -c`, the first argument after the script becomes $0, so the package path that
    // `install_package` appends lands there. The script saves its folder's mode, a copy of the
    // package and the path itself into the test's temp folder, then exits with `exit_code`.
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

// Begins with the archive header and the `debian-binary` member name, which the installer accepts
// as a Debian package.
const std::string kPackage = "!<arch>\ndebian-binary   2.0\n rest of the package";

// Mode 700 means only the owner can enter the folder the package is written to.
TEST_F(DebianInstall, WritesIntoAFreshPrivateFolderAndRemovesIt) {
  ASSERT_TRUE(install_package(InstallKind::Deb, kPackage, recording_tool(0)).has_value());
  EXPECT_EQ(read("mode"), "700\n");
  EXPECT_EQ(read("copy"), kPackage);
  std::string path = read("path");
  // Drops the newline that `echo` added.
  path.pop_back();
  EXPECT_TRUE(fs::path(path).filename().string().ends_with(".deb"));
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "the folder is removed afterwards";
}

TEST_F(DebianInstall, FailuresRunNothingOrReportTheTool) {
  const auto failed = install_package(InstallKind::Deb, kPackage, recording_tool(2));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "the package tool failed with exit status 2");
  // Clearing the copy lets the check below show that none of the refused calls ran the tool.
  fs::remove(temp.path() / "copy");

  // Every kind other than Deb is refused before the bytes are looked at.
  for (const auto kind : {InstallKind::Unknown, InstallKind::AppImage, InstallKind::Rpm}) {
    const auto refused = install_package(kind, kPackage, recording_tool(0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("this copy of Kivo was not installed from its Debian package"));
  }
  // Refused: bytes that do not start with the archive header, the archive header followed by a
  // different first member, and empty input.
  for (const std::string& bytes :
       {std::string("MZ\x90"), std::string("!<arch>\ncontrol.tar"), std::string()}) {
    const auto refused = install_package(InstallKind::Deb, bytes, recording_tool(0));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the downloaded update is not a Debian package");
  }
  EXPECT_FALSE(fs::exists(temp.path() / "copy")) << "nothing was run for a refused update";

  // A tool that cannot be started gives an error that starts with a fixed prefix followed by the
  // reason.
  const auto missing = install_package(InstallKind::Deb, kPackage, {{"/nonexistent/dpkg", "-i"}, "/x"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("the package tool could not be started: ")) << missing.error();
}

TEST(DebianInstallPlan, ThroughPolkitUnlessRoot) {
  const auto plan = deb_install_plan();
  // Runs `dpkg -i` directly only when the effective user is root; otherwise it goes through
  // `pkexec`.
  const auto expected = geteuid() == 0 ? std::vector<std::string>{"dpkg", "-i"}
                                       : std::vector<std::string>{"pkexec", "dpkg", "-i"};
  EXPECT_EQ(plan.command, expected);
  EXPECT_EQ(plan.installed_program, "/usr/bin/kivo");
}

}  // namespace
}  // namespace kivo::updates
