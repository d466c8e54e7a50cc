#include "platform/host.h"

#include <atomic>

namespace kivo::platform {

struct Responder::Shared {
  explicit Shared(Sink s) : sink(std::move(s)) {}
  ~Shared() {
    if (!answered.exchange(true)) sink(false, "The command ended without an answer.");
  }
  Sink sink;
  std::atomic<bool> answered{false};
};

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

void Responder::resolve(const nlohmann::ordered_json& result) const {
  if (!shared_->answered.exchange(true)) shared_->sink(true, result);
}

void Responder::reject(const nlohmann::ordered_json& error) const {
  if (!shared_->answered.exchange(true)) shared_->sink(false, error);
}

bool Responder::answered() const { return shared_->answered.load(); }

}  // namespace kivo::platform
