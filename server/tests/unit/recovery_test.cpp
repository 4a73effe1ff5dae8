// A start reclaims what runs of this server that are gone left under --sessions: complete
// applications delivered (or kept), session directories removed; the directories of servers
// still running, of other instance tags and anything else are left alone. A run is known by
// its process and that process's start time, so a process number used again is not taken
// for the same server.
#include "server/core/recovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "server/core/application_delivery.h"
#include "server/core/inbox.h"
#include "server/core/run_directory.h"
#include "server/core/server_owner.h"
#include "tests/support/file_contents.h"
#include "tests/support/temporary_directory.h"

namespace vornapp_server {
namespace {

namespace fs = std::filesystem;
using TemporaryFolder = vornapp::testing::TemporaryDirectory;
using vornapp::testing::Files;
using vornapp::testing::files_in;
using vornapp::testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A process that has ended and been reaped: its number is free.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(ServerOwner, ThisProcessAndItsDirectoryNameReadBack) {
  const ServerOwner self = this_server("web1");
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_EQ(process_start_time(::getpid()), self.start);
  EXPECT_EQ(self.boot.size(), 36u);
  const std::string name = run_directory_name(self);
  EXPECT_EQ(name, "vornapp-server.web1." + self.boot + "." + std::to_string(self.pid) + "." +
                      std::to_string(self.start));
  EXPECT_EQ(owner_of_run_directory(name), self);

  for (const char* other : {"vornapp-session-s1-abcdef", "vornapp-server.web1.0a-1.12",
                            "vornapp-server.web.1.0a-1.12.34", "vornapp-server.web1.0a-1.0.34",
                            "vornapp-server.web1.0a-1.x.34", "vornapp-server.web1.0A.12.34",
                            "vornapp-server..0a-1.12.34"}) {
    EXPECT_EQ(owner_of_run_directory(other), std::nullopt) << other;
  }
}

TEST(ServerOwner, GoneOnlyWhenItsProcessIsNotTheOneThatMadeIt) {
  const ServerOwner self = this_server("web1");
  const pid_t parent = ::getppid();
  const std::optional<unsigned long long> parent_start = process_start_time(parent);
  ASSERT_TRUE(parent_start.has_value());
  struct Case {
    const char* what;
    ServerOwner owner;
    OwnerState state;
  };
  const Case cases[] = {
      {"this run", self, OwnerState::this_server},
      {"another server running", {"web1", self.boot, parent, *parent_start}, OwnerState::running},
      {"its number used again", {"web1", self.boot, parent, *parent_start + 1}, OwnerState::gone},
      {"ended", {"web1", self.boot, ended_process(), self.start}, OwnerState::gone},
      {"before the machine restarted",
       {"web1", "00000000-0000-0000-0000-000000000000", parent, *parent_start},
       OwnerState::gone},
      {"another instance, ended", {"web2", self.boot, ended_process(), 1}, OwnerState::elsewhere},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(owner_state(each.owner, self), each.state) << each.what;
  }
}

// A sessions folder with the directories of runs in every state.
class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() {
    fs::create_directory(sessions_);
    fs::create_directory(inbox_);
    const pid_t parent = ::getppid();
    const ServerOwner running{"web1", self_.boot, parent, process_start_time(parent).value()};
    gone_ = ServerOwner{"web1", self_.boot, ended_process(), self_.start};
    const ServerOwner elsewhere{"web2", self_.boot, ended_process(), self_.start};

    // The gone run: one application kept, one session that wrote its file, one that was
    // still writing (only the program's hidden temporary), one that wrote nothing.
    const fs::path gone = sessions_ / run_directory_name(gone_);
    fs::create_directories(gone / RunDirectory::PENDING);
    write_file(gone / RunDirectory::PENDING / KEPT, "1\r\nkept\r\n");
    fs::create_directory(gone / "vornapp-session-s5-Ab12Cd");
    write_file(gone / "vornapp-session-s5-Ab12Cd" / "Vornrule.txt", "rules");
    write_file(gone / "vornapp-session-s5-Ab12Cd" / "RAT.APP", "1\r\nrat\r\n");
    const std::time_t written = std::chrono::system_clock::to_time_t(
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9} +
        std::chrono::minutes{15});
    const utimbuf times{written, written};
    ::utime((gone / "vornapp-session-s5-Ab12Cd" / "RAT.APP").c_str(), &times);
    fs::create_directory(gone / "vornapp-session-s6-Ef34Gh");
    write_file(gone / "vornapp-session-s6-Ef34Gh" / ".RAT.APP.123-0-abcdef", "1\r\nha");
    fs::create_directory(gone / "vornapp-session-s7-Ij56Kl");

    for (const ServerOwner& untouched : {running, elsewhere}) {
      const fs::path run = sessions_ / run_directory_name(untouched);
      fs::create_directories(run / "vornapp-session-s1-Mn78Op");
      write_file(run / "vornapp-session-s1-Mn78Op" / "RAT.APP", "1\r\nlive\r\n");
      untouched_.insert(run.filename().string());
      others_.push_back(run.filename().string());
    }
    // A session directory of an earlier server that named no owner, and something else.
    fs::create_directory(sessions_ / "vornapp-session-Qr90St");
    write_file(sessions_ / "notes.txt", "mine");
    untouched_.insert({"vornapp-session-Qr90St", "notes.txt", run_directory_name(self_)});
  }

  static constexpr const char* KEPT = "20260314T081500Z-web1-s3-OLD.APP";
  const std::string delivered_rat_ = "20260314T091500Z-web1-s5-RAT.APP";
  TemporaryFolder place_;
  const fs::path sessions_ = place_.path() / "sessions";
  const fs::path inbox_ = place_.path() / "inbox";
  const ServerOwner self_ = this_server("web1");
  ServerOwner gone_;
  std::set<std::string> untouched_;
  std::vector<std::string> others_;  // the running server's and the other instance's
};

TEST_F(RecoveryTest, DeliversWhatIsCompleteRemovesTheRestLeavesOthersAlone) {
  const RunDirectory run(sessions_, self_);
  ApplicationDelivery delivery(inbox_, run.pending(), "web1");
  const Recovered recovered = recover_gone_servers(sessions_, self_, delivery);

  EXPECT_EQ(files_in(inbox_), (Files{{KEPT, "1\r\nkept\r\n"}, {delivered_rat_, "1\r\nrat\r\n"}}));
  EXPECT_EQ(names_in(sessions_), untouched_);  // the gone run's directory went whole
  for (const std::string& name : others_) {
    EXPECT_EQ(files_in(sessions_ / name / "vornapp-session-s1-Mn78Op"),
              (Files{{"RAT.APP", "1\r\nlive\r\n"}}));
  }
  EXPECT_EQ(recovered.runs, 1);
  EXPECT_EQ(recovered.delivered, 2);
  EXPECT_EQ(recovered.kept, 0);
  EXPECT_EQ(recovered.sessions_removed, 3);
  EXPECT_EQ(recovered.left_alone, 1);
  EXPECT_EQ(recovered.unowned, 1);
  EXPECT_EQ(delivery.pending(), 0u);
}

TEST_F(RecoveryTest, WhatTheInboxCannotTakeIsKeptByThisRun) {
  fs::remove(inbox_);
  const RunDirectory run(sessions_, self_);
  ApplicationDelivery delivery(inbox_, run.pending(), "web1");
  const Recovered recovered = recover_gone_servers(sessions_, self_, delivery);
  EXPECT_EQ(recovered.kept, 2);
  EXPECT_EQ(names_in(sessions_), untouched_);
  EXPECT_EQ(files_in(run.pending()),
            (Files{{KEPT, "1\r\nkept\r\n"}, {delivered_rat_, "1\r\nrat\r\n"}}));

  fs::create_directory(inbox_);
  EXPECT_EQ(delivery.retry(ApplicationDelivery::Clock::now(), /*even_if_early=*/true), 0u);
  EXPECT_EQ(files_in(inbox_), (Files{{KEPT, "1\r\nkept\r\n"}, {delivered_rat_, "1\r\nrat\r\n"}}));
}

TEST_F(RecoveryTest, ARunDirectoryGoesWhenEmptyAndStaysWithWhatIsKept) {
  fs::path made;
  {
    const RunDirectory run(sessions_, self_);
    made = run.path();
    EXPECT_TRUE(fs::is_directory(run.pending()));
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(made));
  {
    const RunDirectory run(sessions_, self_);
    write_file(run.pending() / KEPT, "1\r\nkept\r\n");
  }
  EXPECT_EQ(files_in(made / RunDirectory::PENDING), (Files{{KEPT, "1\r\nkept\r\n"}}));
}

// A run killed while it copied an application into an inbox on another file system leaves the
// hidden copy there; the next start of its instance removes it (the application itself is
// still in the run's directory, delivered from there once), and leaves everyone else's.
TEST_F(RecoveryTest, UnfinishedCopiesOfGoneRunsAreRemovedFromTheInbox) {
  const std::string gone_copy = incoming_copy_prefix(run_directory_name(gone_)) + "Ab12Cd";
  const std::string own_copy = incoming_copy_prefix(run_directory_name(self_)) + "Ef34Gh";
  const pid_t parent = ::getppid();
  const ServerOwner running{"web1", self_.boot, parent, process_start_time(parent).value()};
  const std::string running_copy = incoming_copy_prefix(run_directory_name(running)) + "Gh56Ij";
  const ServerOwner elsewhere{"web2", self_.boot, ended_process(), self_.start};
  const std::string other_copy = incoming_copy_prefix(run_directory_name(elsewhere)) + "Kl78Mn";
  const std::string unowned_copy = incoming_copy_prefix({}) + "Op90Qr";
  for (const std::string& name : {gone_copy, own_copy, running_copy, other_copy, unowned_copy}) {
    write_file(inbox_ / name, "1\r\nha");
  }
  write_file(inbox_ / ".incoming.notes", "mine");

  EXPECT_EQ(remove_unfinished_copies(inbox_, self_), 1);
  EXPECT_EQ(names_in(inbox_), (std::set<std::string>{own_copy, running_copy, other_copy,
                                                     unowned_copy, ".incoming.notes"}));
  EXPECT_EQ(run_of_incoming_copy(gone_copy), run_directory_name(gone_));
  EXPECT_EQ(run_of_incoming_copy(".incoming.notes"), std::nullopt);

  const RunDirectory run(sessions_, self_);
  ApplicationDelivery delivery(inbox_, run.pending(), "web1");
  EXPECT_EQ(recover_gone_servers(sessions_, self_, delivery).delivered, 2);
  EXPECT_EQ(files_in(inbox_).count(delivered_rat_), 1U);
}

}  // namespace
}  // namespace vornapp_server
