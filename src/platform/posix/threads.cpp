/*
 * Runs a job on a pthread with a chosen stack size and waits for it to end.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace kivo::platform {
namespace {

void* run_job(void* job) {
  (*static_cast<const std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Destroys the attributes on every return path.
  const std::unique_ptr<pthread_attr_t, int (*)(pthread_attr_t*)> release(&attributes, pthread_attr_destroy);
  int failure = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (failure == 0) {
    // The cast only fits pthread's signature; run_job calls the job through a const pointer.
    failure = pthread_create(&thread, &attributes, run_job, const_cast<std::function<void()>*>(&job));
  }
  // A stack size the system refuses fails here, before any thread is made.
  if (failure != 0) return std::unexpected(std::string(std::strerror(failure)));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace kivo::platform
