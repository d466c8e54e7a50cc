// The shipped program's client options. This file holds nothing else: the desktop tests' program
// links its own definition instead, and the product's objects stay the same for both.
#include "service/api.h"

namespace kivo::api {

ClientOptions service_client_options() { return {}; }

}  // namespace kivo::api
