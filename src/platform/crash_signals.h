// The fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): what the process leaves behind when
// one stops it.
#pragma once

#include <string>

namespace kivo::platform {

// Everything the handler writes, prepared at installation: a signal handler may neither allocate
// nor take a lock.
struct PreparedCrash {
  std::string line;         // to standard error and, when open, the log file
  int log_fd = -1;          // the open log file, or -1
  std::string record_path;  // created with `record` only when nothing exists there yet
  std::string record;
};

// Installs the handlers (once per process; a later call replaces what they write). They run on an
// alternate stack, so a stack overflow still leaves its line and record, then the signal's default
// action ends the process as before.
void install_fatal_signal_handlers(PreparedCrash prepared);

// Gives the calling thread the alternate stack those handlers run on, for its lifetime. The thread
// that installs the handlers has one already.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
};

// Creates the file with `bytes` unless something exists at `path`; only async-signal-safe calls.
void create_file_once(const char* path, const char* bytes, std::size_t length);

// "main" for the process's first thread, else the thread's name ("unnamed" without one).
std::string current_thread_name();

}  // namespace kivo::platform
