#include "interpreter/background_read.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "interpreter/text_file.h"

namespace vornapp {

struct BackgroundRead::Shared {
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  bool out_of_memory = false;
  std::optional<std::string> text;
};

namespace {

// Every signal sent to the process blocked on the calling thread for as long as it lives,
// so that a thread started meanwhile never takes one: they all keep going to the program's
// own thread. The faults a thread causes itself stay unblocked: they cannot go to another
// thread, and blocked they would end the program past the handlers that give the terminal
// back.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t sent;
    sigfillset(&sent);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&sent, fault);
    pthread_sigmask(SIG_BLOCK, &sent, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

BackgroundRead::BackgroundRead(const std::filesystem::path& path, std::size_t limit)
    : shared_(std::make_shared<Shared>()) {
  bool started = false;
  {
    const SignalsBlocked blocked;
    try {
      std::thread([shared = shared_, path, limit] { read_into(*shared, path, limit); }).detach();
      started = true;
    } catch (const std::system_error&) {
      // No thread to be had (a process limit): the file is read in place.
    }
  }
  if (!started) read_into(*shared_, path, limit);
}

bool BackgroundRead::wait(std::chrono::milliseconds longest) {
  std::unique_lock lock(shared_->mutex);
  return shared_->finished_changed.wait_for(lock, longest, [this] { return shared_->finished; });
}

std::optional<std::string> BackgroundRead::take_text() {
  const std::lock_guard lock(shared_->mutex);
  if (shared_->out_of_memory) throw std::bad_alloc();
  return std::move(shared_->text);
}

void BackgroundRead::read_into(Shared& shared, const std::filesystem::path& path,
                               std::size_t limit) {
  std::optional<std::string> text;
  bool out_of_memory = false;
  try {
    text = read_text_file(path, limit);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  {
    const std::lock_guard lock(shared.mutex);
    shared.text = std::move(text);
    shared.out_of_memory = out_of_memory;
    shared.finished = true;
  }
  shared.finished_changed.notify_all();
}

}  // namespace vornapp
