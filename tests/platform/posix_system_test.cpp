// The POSIX system facts: the download mark as the freedesktop origin attribute.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <fstream>

#include "fakes/fake_platform.h"
#include "platform/posix/system.h"

namespace kivo::platform {
namespace {

// mark_downloaded stores the URL in the user.xdg.origin.url extended attribute, read back here
// with getxattr. For a missing file, the error includes the system's message for the failed call.
TEST(PosixSystem, MarksTheOriginAttributeOrSaysWhyNot) {
  const fakes::TempDir temp;
  const auto file = temp.path() / "a.pdf";
  std::ofstream(file) << "x";
  const auto system = posix::make_system();
  ASSERT_TRUE(system->mark_downloaded(file, "https://example.test/doc"));
  std::string value(64, '\0');
  const auto length = ::getxattr(file.c_str(), "user.xdg.origin.url", value.data(), value.size());
  ASSERT_GT(length, 0);
  // getxattr returns the value's length, or -1 on failure, so the buffer is cut to exactly the
  // stored URL.
  value.resize(static_cast<std::size_t>(length));
  EXPECT_EQ(value, "https://example.test/doc");

  const auto missing = system->mark_downloaded(temp.path() / "missing.pdf", "https://example.test/doc");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace kivo::platform
