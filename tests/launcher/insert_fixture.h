// The insertion worker's ports over fakes: the main loop runs posted work at once, and time is the
// fake input's clock.
#pragma once

#include <memory>

#include "fakes/fake_clipboard.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_input.h"
#include "launcher/clipboard.h"
#include "launcher/insert/insert_worker.h"

namespace kivo::launcher {

struct FakeInsertPorts {
  fakes::FakeInput input;
  fakes::FakeClipboard clipboard;
  fakes::FakeDesktop desktop;
  std::shared_ptr<ClipboardRestorer> restorer = std::make_shared<ClipboardRestorer>(clipboard, desktop);
  InsertPorts ports{input,
                    clipboard,
                    *restorer,
                    [](std::function<void()> work) { work(); },
                    [this] { return input.now(); },
                    [this](std::chrono::milliseconds delay) { input.sleep(delay); }};
};

}  // namespace kivo::launcher
