#include "interpreter/default_interpreter.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/ansi_screen.h"
#include "interpreter/background_read.h"
#include "interpreter/command_break.h"
#include "interpreter/command_line.h"
#include "interpreter/more_pager.h"
#include "interpreter/text_file.h"
#include "platform/letter_case.h"

namespace vornapp {

namespace {

// Where a command's output goes: into the next command of the pipe, or onto the screen.
struct CommandOutput {
  std::string* pipe;  // null: the screen
};

// The console driver keeps a colour of its own, light grey on black until a file's escape
// sequences change it: not the colour the program last printed in.
constexpr std::uint8_t PLAIN_ATTRIBUTE = 0x07;

// How long TYPE waits for its file between two break checks.
constexpr std::chrono::milliseconds READ_BREAK_CHECK_INTERVAL{10};

class Interpreter {
 public:
  Interpreter(Console& console, const std::filesystem::path& directory)
      : console_(console),
        directory_(directory),
        screen_(console.screen_memory(), console.cursor_row(), console.cursor_column(),
                PLAIN_ATTRIBUTE) {}

  void run(std::string_view command_line) {
    const std::vector<Command> commands = split_command_line(command_line);
    try {
      std::string input;
      for (std::size_t index = 0; index < commands.size(); ++index) {
        std::string piped;
        const bool last = index + 1 == commands.size();
        run_command(commands[index], input, CommandOutput{last ? nullptr : &piped});
        input = std::move(piped);
      }
    } catch (const CommandBroken&) {
      show_break();
    }
    ring_bell(console_, screen_);
    console_.set_cursor(screen_.row(), screen_.column());
  }

 private:
  void run_command(const Command& command, std::string_view input, CommandOutput output) {
    if (command.name.empty()) return;  // nothing between two bars
    if (same_in_any_case(command.name, "TYPE")) {
      type(command.argument, output);
    } else if (same_in_any_case(command.name, "MORE")) {
      more(input, output);
    } else {
      print_message(BAD_COMMAND_MESSAGE);
    }
  }

  void type(std::string_view name, CommandOutput output) {
    if (name.empty()) {
      print_message(PARAMETER_MISSING_MESSAGE);
      return;
    }
    check_for_break(console_);
    std::optional<std::string> text;
    if (const auto path = find_text_file(directory_, name)) text = read_file(*path);
    if (!text) {
      print_message(std::string(FILE_NOT_FOUND_MESSAGE) + std::string(name));
      return;
    }
    write(*text, output);
  }

  // A pager pages the screen; in the middle of a pipe it passes its input on as it is.
  void more(std::string_view input, CommandOutput output) {
    if (output.pipe) {
      *output.pipe += input;
    } else {
      page_text(console_, screen_, input);
    }
  }

  // The file's text, read where a read that blocks cannot keep the break check from being
  // made: a break gives the read up.
  std::optional<std::string> read_file(const std::filesystem::path& path) {
    BackgroundRead read(path, TEXT_FILE_LIMIT);
    for (;;) {
      if (read.wait(READ_BREAK_CHECK_INTERVAL)) return read.take_text();
      check_for_break(console_);
    }
  }

  void write(std::string_view bytes, CommandOutput output) {
    if (output.pipe) {
      *output.pipe += bytes;
    } else {
      show_text(console_, screen_, bytes);
    }
  }

  // The break's echo on a new line; a sequence that the break cut off is dropped.
  void show_break() {
    screen_.drop_sequence();
    if (screen_.column() != 1) screen_.write("\r\n");
    screen_.write(BREAK_ECHO);
  }

  // Messages go to the screen, not into the pipe, each followed by a line end.
  void print_message(std::string_view message) {
    screen_.write(message);
    screen_.write("\r\n");
  }

  Console& console_;
  const std::filesystem::path& directory_;
  AnsiScreen screen_;
};

}  // namespace

void run_default_interpreter(Console& console, std::string_view command_line) {
  run_default_interpreter(console, command_line, std::filesystem::path("."));
}

void run_default_interpreter(Console& console, std::string_view command_line,
                             const std::filesystem::path& directory) {
  Interpreter(console, directory).run(command_line);
}

}  // namespace vornapp
