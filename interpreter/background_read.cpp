#include "interpreter/background_read.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "interpreter/text_file.h"
#include "posix/unique_fd.h"

namespace vornapp {

namespace {

// How long a read given up is waited for to end (a pipe's or a polled device's ends at once).
constexpr std::chrono::milliseconds GIVEN_UP_WAIT{200};

// Taken while a reading thread runs: the one there may be.
std::atomic<bool> thread_running{false};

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

struct BackgroundRead::Shared {
  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;
  bool out_of_memory = false;
  std::optional<std::string> text;
  // Written to give the read up; the read waits on the other end with its file.
  vornapp_posix::UniqueFd give_up_read;
  vornapp_posix::UniqueFd give_up_write;

  // Finished without a text: the file as one that cannot be read.
  void unreadable() {
    const std::lock_guard lock(mutex);
    finished = true;
  }
};

BackgroundRead::BackgroundRead(const std::filesystem::path& path, std::size_t limit)
    : shared_(std::make_shared<Shared>()) {
  if (thread_running.exchange(true)) {
    shared_->unreadable();  // the one reading thread is still blocked in an earlier read
    return;
  }
  int give_up[2];
  if (::pipe2(give_up, O_CLOEXEC | O_NONBLOCK) != 0) {
    thread_running = false;
    shared_->unreadable();
    return;
  }
  shared_->give_up_read.reset(give_up[0]);
  shared_->give_up_write.reset(give_up[1]);
  const SignalsBlocked blocked;
  try {
    std::thread([shared = shared_, path, limit] { read_into(*shared, path, limit); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had (a process limit, no address space for its stack).
    thread_running = false;
    shared_->unreadable();
  }
}

BackgroundRead::~BackgroundRead() {
  std::unique_lock lock(shared_->mutex);
  if (shared_->finished) return;
  const char note = 0;
  (void)::write(shared_->give_up_write.get(), &note, 1);
  shared_->finished_changed.wait_for(lock, GIVEN_UP_WAIT, [this] { return shared_->finished; });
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
    text = read_text_file(path, limit, shared.give_up_read.get());
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  {
    const std::lock_guard lock(shared.mutex);
    shared.text = std::move(text);
    shared.out_of_memory = out_of_memory;
    shared.finished = true;
    // Free before anyone can see the read finished: a read asked for next finds it so.
    thread_running = false;
  }
  shared.finished_changed.notify_all();
}

}  // namespace vornapp
