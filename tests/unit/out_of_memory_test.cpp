// "Out of memory": an allocation that fails anywhere in the run, starting a command
// interpreter included, ends the run with the fatal report rather than an abort.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string_view>

#include "app/splash.h"
#include "forms/sweep_field.h"
#include "tests/support/keys.h"
#include "tests/support/program_run.h"

namespace vornapp::testing {
namespace {

constexpr std::string_view REPORT = "\r\nOut of memory in module VORNAPP  at address 1F3A:0207\r\n";

[[noreturn]] void fail_to_allocate() {
  throw std::bad_alloc();
}

TEST(OutOfMemory, AFailedAllocationEndsTheRunWithTheFatalReport) {
  struct Case {
    const char* where;
    std::function<void(ProgramRun&)> arrange;
  };
  // Members Info from the menu: item 5.
  const auto start_members_info = [](ProgramRun& run) {
    run.platform.key_at(0, keys::ENTER);
    for (long down = 1; down <= 4; ++down) run.platform.key_at(MENU_READY + down, keys::DOWN);
    run.platform.key_at(MENU_READY + 5, keys::ENTER);
  };
  const Case cases[] = {
      {"COMSPEC's interpreter cannot be started",
       [&](ProgramRun& run) {
         start_members_info(run);
         run.platform.variables["COMSPEC"] = "/bin/interp";
         run.platform.while_program_runs = fail_to_allocate;  // the platform's start fails
       }},
      {"the default interpreter cannot be started",
       [&](ProgramRun& run) {
         start_members_info(run);
         run.console.set_default_interpreter(
             [](Console&, std::string_view) { fail_to_allocate(); });
       }},
      {"on the title screen",
       [](ProgramRun& run) {
         run.platform.on_poll = [&run] {
           if (run.platform.steps() > 1000) fail_to_allocate();
         };
       }},
      {"in a form's line read",
       [](ProgramRun& run) {
         run.platform.key_at(0, keys::ENTER);
         run.platform.key_at(MENU_READY + 1, keys::ENTER);  // the courier form
         run.platform.on_poll = [&run] {
           if (run.platform.presented_cursor.visible) fail_to_allocate();
         };
       }},
  };
  for (const Case& c : cases) {
    ProgramRun run;
    run.platform.output_is_display = false;  // the report without "Hit any key"
    c.arrange(run);
    EXPECT_TRUE(run.run()) << c.where;
    EXPECT_EQ(run.platform.standard_output, REPORT) << c.where;
  }
}

}  // namespace
}  // namespace vornapp::testing
