// The fatal-signal handlers on POSIX signals.
#include "platform/crash_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kivo::platform {
namespace {

// Signals whose handler writes the prepared crash line and record before the process ends.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Never freed: a handler may read it until the process ends.
std::atomic<const PreparedCrash*> prepared_crash{nullptr};

// Loops over partial writes and gives up silently on an error or a zero-byte write.
void write_whole(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, bytes, length);
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

// After the record is written, the default action is restored and the signal raised again, so the
// process still ends the way this signal would end it.
void on_fatal_signal(int signal_number) {
  if (const PreparedCrash* crash = prepared_crash.load()) {
    write_whole(STDERR_FILENO, crash->line.data(), crash->line.size());
    if (crash->log_fd >= 0) write_whole(crash->log_fd, crash->line.data(), crash->line.size());
    create_file_once(crash->record_path.c_str(), crash->record.data(), crash->record.size());
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// A minimum of 8192 gives 32768, so 64 KiB wins; a failed sysconf also gives 64 KiB.
std::size_t signal_stack_bytes() {
  const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
  return std::max<std::size_t>(std::size_t{64} * 1024,
                               minimum > 0 ? static_cast<std::size_t>(minimum) * 4 : 0);
}

}  // namespace

SignalStack::SignalStack() {
  const std::size_t bytes = signal_stack_bytes();
  memory_ = std::malloc(bytes);
  if (!memory_) return;
  stack_t stack = {};
  stack.ss_sp = memory_;
  stack.ss_size = bytes;
  // On failure memory_ stays null, so the destructor does nothing and the thread runs without an
  // alternate stack.
  if (::sigaltstack(&stack, nullptr) != 0) {
    std::free(std::exchange(memory_, nullptr));
  }
}

SignalStack::~SignalStack() {
  if (!memory_) return;
  // The stack is disabled before it is freed, so a later signal cannot run on released memory.
  stack_t disable = {};
  disable.ss_flags = SS_DISABLE;
  ::sigaltstack(&disable, nullptr);
  std::free(memory_);
}

void install_fatal_signal_handlers(PreparedCrash prepared) {
  // Both live as long as the process, never destroyed: a signal may arrive during exit. The
  // installing thread is the main thread; a handler may still be reading a record being replaced.
  static SignalStack* installing_thread_stack = nullptr;
  static auto* records = new std::vector<std::unique_ptr<const PreparedCrash>>();
  static std::mutex records_mutex;
  const std::lock_guard lock(records_mutex);
  if (!installing_thread_stack) installing_thread_stack = new SignalStack();
  records->push_back(std::make_unique<const PreparedCrash>(std::move(prepared)));
  // The record is published only after it is fully built, so a handler sees either the old record
  // or the complete new one.
  prepared_crash.store(records->back().get());
  struct sigaction action = {};
  action.sa_handler = &on_fatal_signal;
  // Runs the handler on the alternate stack, so a stack overflow still gets reported.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kFatalSignals) ::sigaction(signal_number, &action, nullptr);
}

void create_file_once(const char* path, const char* bytes, std::size_t length) {
  // O_EXCL makes the first writer win: when the file exists, nothing is written.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_whole(fd, bytes, length);
  ::close(fd);
}

std::string current_thread_name() {
  // On Linux the main thread's thread id equals the process id.
  if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid))) return "main";
  char name[16] = {};
  // Sixteen bytes is the kernel's limit for a thread name, terminator included.
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "unnamed";
  return name;
}

}  // namespace kivo::platform
