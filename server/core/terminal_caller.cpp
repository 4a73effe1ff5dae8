/*
 * Buffers a caller's input until the session can take it, one batch at a time, and passes back
 * word that output was sent. It also words the closing lines and times the wait before closing.
 */
#include "server/core/terminal_caller.h"

#include <algorithm>
#include <utility>

#include "server/core/program_session.h"
#include "server/core/session_end.h"
#include "server/core/terminal_notice.h"

namespace vornapp_server {

void TerminalCaller::hold_input(std::string_view bytes) {
  // Bytes already counted as arrived are not charged twice: 10 arrived with 7 of input leave a
  // cost of 3. The minimum keeps the unsigned count from wrapping.
  cost_ -= std::min(cost_, bytes.size());
  input_ += bytes;
}

bool TerminalCaller::may_hand_over(const ProgramSession* session) const {
  return phase_ == CallerPhase::running && session && !input_at_session_ && session->takes_input();
}

void TerminalCaller::hand_over(ProgramSession* session) {
  if (!may_hand_over(session) || (input_.empty() && cost_ == 0)) return;
  // Set before the call, so that an input_taken() made during it is not overwritten.
  input_at_session_ = true;
  session->write_input(std::exchange(input_, {}), std::exchange(cost_, 0));
}

void TerminalCaller::output_sent(ProgramSession* session) {
  if (std::exchange(output_waiting_, false) && session) session->output_taken();
}

std::string TerminalCaller::refusal_line(Refusal why) {
  return std::string(refusal_words(why)) + "\r\n";
}

std::string TerminalCaller::last_words(const SessionOutcome& outcome, TerminalSize size) {
  return notice_at_bottom(end_text(outcome.end), size);
}

void TerminalCaller::close_after_grace(std::function<void()> close_now) {
  enter(CallerPhase::closing);
  close_deadline_.expires_after(CLOSE_GRACE);
  close_deadline_.async_wait([then = std::move(close_now)](boost::system::error_code error) {
    // Cancelling the timer completes the wait with an error, and `then` is not called.
    if (!error) then();
  });
}

}  // namespace vornapp_server
