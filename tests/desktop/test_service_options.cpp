// The desktop tests' client options, linked into kivo_test_app in place of the shipped ones: a
// loopback service and the CA it was made with, from KIVO_TEST_SERVICE_URL and KIVO_TEST_CA_FILE.
#include <cstdlib>

#include "service/api.h"

namespace kivo::api {

ClientOptions service_client_options() {
  ClientOptions options;
  if (const char* address = std::getenv("KIVO_TEST_SERVICE_URL")) {
    options.base_address = trim_trailing_slashes(address);
  }
  if (const char* ca_file = std::getenv("KIVO_TEST_CA_FILE")) options.ca_file = ca_file;
  return options;
}

}  // namespace kivo::api
