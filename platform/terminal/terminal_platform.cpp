#include "platform/terminal/terminal_platform.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <variant>

#include "platform/terminal/child_program.h"
#include "platform/terminal/start_queries.h"
#include "platform/terminal/text_style.h"
#include "platform/terminal/tty_io.h"
#include "posix/full_write.h"

namespace vornapp {

namespace {

constexpr std::string_view BELL = "\a";

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Whether `fd` is the controlling terminal, the one the program runs on (not a file, nor
// another terminal). /dev/tty's own device number is not the terminal's, so the terminal's
// session is compared instead: only the controlling terminal belongs to this session.
bool is_controlling_terminal(int fd) {
  return ::isatty(fd) == 1 && ::tcgetsid(fd) == ::getsid(0);
}

// The terminal as the environment and the terminal database describe it.
TerminalProfile current_profile() {
  TerminalEnvironment environment;
  environment.term = variable("TERM");
  environment.no_color = variable("NO_COLOR");
  environment.lc_all = variable("LC_ALL");
  environment.lc_ctype = variable("LC_CTYPE");
  environment.lang = variable("LANG");
  environment.ssh_connection = variable("SSH_CONNECTION");
  environment.ssh_tty = variable("SSH_TTY");
  environment.term_guessed = variable("VORNAPP_TERM_GUESSED");
  std::optional<TerminfoEntry> entry;
  if (environment.term) entry = look_up_terminfo(std::string(*environment.term));
  return profile_for(environment, entry);
}

bool fits_the_screen(TerminalSize size) {
  return size.rows >= SCREEN_ROWS && size.columns >= SCREEN_COLUMNS;
}

// The small window's notice, one line from its first column, the rest of the line cleared.
std::string small_window_notice(TerminalSize size) {
  return "\rWindow " + std::to_string(size.columns) + " x " + std::to_string(size.rows) +
         "; VORNAPP needs 80 x 25. Starts once large enough, or on Enter.\x1b[K";
}

constexpr char CTRL_C = 0x03;

}  // namespace

std::unique_ptr<TerminalPlatform> TerminalPlatform::open(std::string& error) {
  // Non-blocking, so that no read waits whatever mode the terminal is in: a stop gives the
  // terminal back in its normal mode, and the wait it cut short goes on to its read before
  // the continue has been acted on. (Writes wait in poll() for the terminal to take them.)
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty < 0) {
    error = std::string("no terminal to run on (/dev/tty: ") + std::strerror(errno) + ")";
    return nullptr;
  }
  std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform(tty));
  // The Linux console tells keypad keys from the cursor block only in application mode.
  platform->modes_ =
      TerminalModes::enter(tty, variable("TERM") == "linux", platform->profile_.dialect, error);
  if (!platform->modes_) return nullptr;
  platform->take_keys_typed_before();
  // Until the terminal has said that it speaks the keyboard protocol, nothing tells the locks.
  platform->pump_.decoder().set_keyboard_protocol(false);
  if (!platform->wait_for_large_enough_window()) {
    platform->modes_->leave_cursor_where_it_stands();  // the shell goes on below the notice
    platform->modes_.reset();
    error.clear();
    return nullptr;
  }
  platform->ask_the_terminal();
  return platform;
}

void TerminalPlatform::take_keys_typed_before() {
  // Keys typed ahead are the program's, as in the PC's keyboard buffer, whenever they came.
  std::string typed;
  if (!read_available(tty_, typed)) return;  // gone: the first wait finds that out
  restore_enters_typed_before(typed, modes_->original_settings());
  pump_.decoder().feed(typed, now());
}

void TerminalPlatform::ask_the_terminal() {
  StartQuestions questions;
  // An ANSI-BBS terminal is not asked: "CSI ? u" restores its cursor position there.
  questions.keyboard_protocol = profile_.dialect.asks_keyboard_protocol;
  // Where neither TERM nor the locale has named code page 437 (or TERM was a guess), the probe
  // tells it from UTF-8. It needs the probe's cells on the terminal's screen.
  questions.character_set = asks_character_set(profile_) && size_.rows >= int{PROBE_ROW} &&
                            size_.columns > int{PROBE_COLUMN} + 1;
  if (!questions.keyboard_protocol && !questions.character_set) return;
  send(start_questions(questions));
  // One wait for every answer: the keyboard protocol's, or the link's for an escape
  // sequence's rest where that is longer.
  const Nanoseconds wait = std::max(KEYBOARD_PROTOCOL_WAIT, profile_.escape_timeout);
  const StartAnswers answers = read_start_answers(pump_, typed_, now() + wait);
  late_probe_ = LateProbeAnswer(questions, answers);
  if (answers.keyboard_protocol) {
    modes_->push_keyboard_protocol();
    pump_.decoder().set_keyboard_protocol(true);
  }
  const TerminalDialect dialect = answered_dialect(profile_, answers.characters);
  if (dialect != profile_.dialect) {
    profile_.dialect = dialect;
    renderer_ = Renderer(profile_.dialect);
    pump_.decoder().set_character_set(profile_.dialect.characters);
  }
}

TerminalPlatform::TerminalPlatform(int tty)
    : tty_(tty),
      profile_(current_profile()),
      line_(tty, signals_.wakeup_fd()),
      pump_(line_, KeyDecoder(profile_.escape_timeout, profile_.dialect.characters)),
      renderer_(profile_.dialect),
      size_(query_size()),
      shown_mode_(profile_.monochrome ? VIDEO_MODE_MONOCHROME_80X25 : VIDEO_MODE_COLOUR_80X25),
      output_is_display_(is_controlling_terminal(STDOUT_FILENO)) {}

namespace {

// The last row of the screen that shows anything: a character or a background colour.
int last_row_with_text(const ScreenMemory& screen, int rows) {
  for (int row = std::min(rows, SCREEN_ROWS); row >= 1; --row) {
    for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
      const Cell cell = screen.cell(row, column);
      if (!is_blank(cell.character) || (cell.attribute & 0x70) != 0) return row;
    }
  }
  return 0;
}

}  // namespace

TerminalPlatform::~TerminalPlatform() {
  if (modes_) {
    leave_cursor_below_text();
    modes_.reset();
  }
  ::close(tty_);
}

// Whenever the program ends, by itself or by a signal, the terminal's cursor is left below
// the last text, so that what follows in the terminal starts on a line of its own and the
// last picture stays whole.
void TerminalPlatform::leave_cursor_below_text() {
  int row = shown_cursor_.row;
  int column = shown_cursor_.column;
  const int below_text = last_row_with_text(shown_screen_, size_.rows) + 1;
  if (below_text > row) {
    row = below_text;
    column = 1;
  }
  const bool past_the_bottom = row > size_.rows;
  modes_->leave_cursor_at(std::min(row, size_.rows), past_the_bottom ? size_.columns : column,
                          past_the_bottom);
}

Nanoseconds TerminalPlatform::now() {
  return steady_now();
}

TerminalSize TerminalPlatform::query_size() const {
  winsize window{};
  if (::ioctl(tty_, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) {
    return {SCREEN_ROWS, SCREEN_COLUMNS};  // a line that does not know its size
  }
  return {window.ws_row, window.ws_col};
}

bool TerminalPlatform::take_signal_notes() {
  bool repaint = false;
  if (signals_.take_continued()) {
    modes_->enter_again();  // the stop gave the terminal back
    repaint = true;
  }
  if (signals_.take_resized()) repaint = true;
  if (repaint) {
    size_ = query_size();
    renderer_.invalidate();
  }
  return repaint;
}

void TerminalPlatform::send(std::string_view bytes) {
  if (!bytes.empty() && !vornapp_posix::write_all(tty_, bytes)) hang_up();
}

void TerminalPlatform::refresh() {
  if (presented_) send(renderer_.render(shown_screen_, shown_cursor_, size_, shown_mode_));
}

void TerminalPlatform::present(const ScreenMemory& screen, CursorState cursor) {
  (void)take_signal_notes();
  shown_screen_ = screen;
  shown_cursor_ = cursor;
  presented_ = true;
  bell_rung_ = false;
  const std::string update = renderer_.render(screen, cursor, size_, shown_mode_);
  if (update.empty()) return;  // nothing changed, nor has where the cursor is left at the end
  send(update);
  leave_cursor_below_text();
}

std::optional<InputEvent> TerminalPlatform::next_event(std::optional<Nanoseconds> deadline) {
  for (;;) {
    const bool fitted = fits_the_screen(size_);
    if (take_signal_notes()) {
      refresh();
      // The window has become large enough for the screen, or too small: the video mode has
      // changed, and a wait with no end gives the console the chance to act on it.
      if (!deadline && fits_the_screen(size_) != fitted) return std::nullopt;
    }
    if (!typed_.empty()) {
      const InputEvent event = typed_.front();
      typed_.pop_front();
      return event;
    }
    const Pumped pumped = pump_.next(deadline);
    if (pumped.gone) hang_up();
    if (pumped.item) {
      if (const auto* event = std::get_if<InputEvent>(&*pumped.item)) return *event;
      // A reply that came after the start gave up waiting is never a key. The probe's answer
      // among them changes the character set where it contradicts the one chosen without
      // it; what the terminal shows was sent in the other one, so it is painted again whole.
      const TerminalDialect before = profile_.dialect;
      if (late_probe_.take(*pumped.item, profile_.dialect, pump_.decoder())) {
        // As an answer in time would: a guessed code page 437 TERM that answers as UTF-8
        // becomes the whole UTF-8 dialect, not only its character set.
        TerminalProfile asked = profile_;
        asked.dialect = before;
        profile_.dialect = answered_dialect(asked, profile_.dialect.characters);
        renderer_ = Renderer(profile_.dialect);
        refresh();
      }
      continue;
    }
    if (!pumped.woken) return std::nullopt;  // the deadline has passed
  }
}

bool TerminalPlatform::wait_for_large_enough_window() {
  // A terminal that cannot place its cursor gets the unsupported mode at any size.
  if (fits_the_screen(size_) || !profile_.addresses_cursor) return true;
  send(small_window_notice(size_));
  for (;;) {
    const Pumped pumped = pump_.next(std::nullopt);
    if (pumped.gone) hang_up();
    if (take_signal_notes()) {
      if (fits_the_screen(size_)) return true;
      send(small_window_notice(size_));
    }
    const auto* event = pumped.item ? std::get_if<InputEvent>(&*pumped.item) : nullptr;
    const auto* key = event != nullptr ? std::get_if<KeyPress>(event) : nullptr;
    if (key == nullptr) continue;
    if (key->character == CTRL_C) return false;
    if (key->character == '\r' || key->character == '\n') return true;
  }
}

void TerminalPlatform::discard_typeahead() {
  (void)tcflush(tty_, TCIFLUSH);
  typed_.clear();
  pump_.discard();
}

std::uint8_t TerminalPlatform::video_mode() {
  const TerminalSize size = query_size();
  if (size != size_) {
    size_ = size;
    renderer_.invalidate();
  }
  return video_mode_for(size_, profile_);
}

void TerminalPlatform::bell() {
  if (bell_rung_) return;  // one a frame is all a terminal can tell apart
  send(BELL);
  bell_rung_ = true;
}

bool TerminalPlatform::standard_output_is_display() {
  return output_is_display_;
}

void TerminalPlatform::write_standard_output(std::string_view bytes) {
  (void)vornapp_posix::write_all(STDOUT_FILENO, bytes);
}

bool TerminalPlatform::standard_input_redirected() {
  return ::isatty(STDIN_FILENO) != 1;
}

std::optional<std::string> TerminalPlatform::environment(const std::string& name) {
  const std::optional<std::string_view> value = variable(name.c_str());
  if (!value) return std::nullopt;
  return std::string(*value);
}

bool TerminalPlatform::run_program(const std::string& program,
                                   const std::vector<std::string>& arguments) {
  refresh();  // the screen as the console left it, for the program to start from
  modes_->leave_cursor_at(shown_cursor_.row, shown_cursor_.column);
  modes_->leave();
  const ChildRun run = run_child_program(tty_, signals_.wakeup_fd(), program, arguments);
  const int failure = errno;
  if (run == ChildRun::terminal_gone) hang_up();
  modes_->enter_again();
  // A stop or a resize while the command ran is covered by taking the terminal again and
  // the one look at its size below.
  (void)signals_.take_continued();
  (void)signals_.take_resized();
  size_ = query_size();
  renderer_.invalidate();
  if (run == ChildRun::not_started && failure == ENOMEM) throw std::bad_alloc();
  return run == ChildRun::ended;
}

void TerminalPlatform::hang_up() {
  // The terminal cannot be read or written any more: end as a hangup does. It may still be
  // there for a shell (a read refused to a background job, say), so it is given back first;
  // where it is really gone that fails harmlessly.
  clear_emergency_restore();
  modes_.reset();
  ::raise(SIGHUP);
  std::_Exit(0);  // SIGHUP was ignored when the program started
}

}  // namespace vornapp
