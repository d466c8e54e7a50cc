// The device credential the service issued at pairing.
#pragma once

#include <string>

namespace kivo::credentials {

struct Credentials {
  std::string device_id;
  std::string token;  // the bearer token: a secret, never logged or shown
  std::string uid;
  std::string email;

  bool operator==(const Credentials&) const = default;
};

}  // namespace kivo::credentials
