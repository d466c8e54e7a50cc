// GTK, GDK, WebKit and our X connections are used from the main thread only. Calls that reach the
// backend on another thread are handed to the main loop here; the ones with an answer wait for it.
#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "platform/main_loop.h"

namespace kivo::platform::linux_desktop {

// The thread that made the host is the one that runs the loop.
void claim_main_thread();
bool on_main_thread();

// `work` now on the main thread, else through `post` and waited for; `if_closing` when the loop
// dropped it because the program is closing.
template <class T>
T call_on_main(const PostToMain& post, std::function<T()> work, T if_closing) {
  if (on_main_thread()) return work();
  auto answer =
      await_on_main<T>(post, [work = std::move(work)](std::function<void(T)> done) { done(work()); });
  return answer ? std::move(*answer) : std::move(if_closing);
}

// `work` now on the main thread, else queued there in order with everything posted before it.
inline void run_on_main(const PostToMain& post, std::function<void()> work) {
  if (on_main_thread()) {
    work();
  } else {
    post(std::move(work));
  }
}

}  // namespace kivo::platform::linux_desktop
