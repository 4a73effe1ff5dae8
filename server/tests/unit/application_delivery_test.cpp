// An application the inbox cannot take (read-only, full, gone) is kept, never deleted, tried
// again on a back-off and delivered once the inbox can take it, never replacing a file there;
// the session is told it was received all along.
#include "server/core/application_delivery.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "server/core/inbox.h"
#include "server/core/metrics.h"
#include "server/core/session_directory.h"
#include "tests/support/file_contents.h"
#include "tests/support/in_child.h"
#include "tests/support/temporary_directory.h"

namespace vornapp_server {
namespace {

namespace fs = std::filesystem;
using vornapp::testing::in_child;
using TemporaryFolder = vornapp::testing::TemporaryDirectory;
using Clock = ApplicationDelivery::Clock;
using vornapp::testing::Files;
using vornapp::testing::files_in;
using vornapp::testing::write_file;

// Drives ApplicationDelivery against real folders in a temporary place and compares the receipts
// it gives, the files it leaves and the time it names for its next try. An application goes from
// its session's directory to the inbox; failing that to the pending folder; failing that it stays
// where it was written, and retry moves it on from there. The time is an argument of both take and
// retry, so the back-off is checked without any sleeping. The parameterised test at the end goes
// through the same steps with real mounts in a child process.
constexpr const char* APPLICATION = "1\r\nCoder Application Form\r\nRat\r\n";
const auto RECEIVED_AT = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                         std::chrono::hours{9} + std::chrono::minutes{15} + std::chrono::seconds{2};
// The name the inbox should give: RECEIVED_AT as a UTC stamp, then the instance tag, the session
// number after an "s", and the program's own file name. It changes with RECEIVED_AT, the tag
// "web1" and the number 17 used below.
const std::string INBOX_NAME = "20260314T091502Z-web1-s17-RAT.APP";

// A session folder, an inbox beside it (made or not), and the run's pending folder.
class DeliveryTest : public ::testing::Test {
 protected:
  DeliveryTest() {
    fs::create_directory(sessions_);
    fs::create_directory(files_);
    fs::create_directory(pending_);
    // Copied into the session's directory, so it turns up beside the application in the test where
    // that directory outlives its session.
    write_file(files_ / "Vornrule.txt", "rules");
  }

  // A finished session that wrote its application.
  SessionDirectory& finished_session() {
    // emplace destroys the session held before, if any, so a second call in one test starts with a
    // new directory. The reference returned is good only until session_ is next reset or emplaced.
    session_.emplace(sessions_, files_, 17);
    write_file(session_->path() / "RAT.APP", APPLICATION);
    return *session_;
  }

  // Declared first because the paths below are built from it, and destroyed last, so session_ can
  // still clean up its directory inside it.
  TemporaryFolder place_;
  const fs::path sessions_ = place_.path() / "sessions";
  const fs::path files_ = place_.path() / "files";
  const fs::path inbox_ = place_.path() / "inbox";
  const fs::path pending_ = place_.path() / "pending";
  std::optional<SessionDirectory> session_;
  // An arbitrary fixed origin: the tests only ever add to it and never read the real clock.
  const Clock::time_point start_{};
};

TEST_F(DeliveryTest, AWorkingInboxTakesItAtOnce) {
  fs::create_directory(inbox_);
  ApplicationDelivery delivery(inbox_, pending_, "web1");
  EXPECT_EQ(delivery.take(finished_session(), 17, RECEIVED_AT, start_), Receipt::delivered);
  EXPECT_EQ(files_in(inbox_), (Files{{INBOX_NAME, APPLICATION}}));
  EXPECT_EQ(delivery.pending(), 0u);
  EXPECT_EQ(delivery.next_try(), std::nullopt);

  // Replacing session 17 destroys its directory; the new one holds no application, which has a
  // receipt of its own and is neither delivered nor kept.
  session_.emplace(sessions_, files_, 18);  // wrote none
  EXPECT_EQ(delivery.take(*session_, 18, RECEIVED_AT, start_), Receipt::none);
}

TEST_F(DeliveryTest, AMissingInboxKeepsItTriedOnABackOffUntilTheInboxIsThere) {
  Metrics metrics;
  ApplicationDelivery delivery(inbox_, pending_, "web1", &metrics);
  int wakes = 0;
  // Counts the calls that would wake a timer: one when the first application is kept, none for the
  // failed retries after it.
  delivery.on_first_kept([&wakes] { ++wakes; });

  EXPECT_EQ(delivery.take(finished_session(), 17, RECEIVED_AT, start_), Receipt::kept);
  const fs::path session = session_->path();
  // Ends the session while its application is still undelivered. The pending folder must hold it
  // by now, since the session's directory goes with the session.
  session_.reset();
  EXPECT_FALSE(fs::exists(session));  // the application was moved out first
  EXPECT_EQ(files_in(pending_), (Files{{INBOX_NAME, APPLICATION}}));
  EXPECT_EQ(delivery.pending(), 1u);
  EXPECT_EQ(wakes, 1);
  // The newline on each side pins the whole line, so a value such as 10 cannot pass for 1. The
  // application counts as received although it is only kept.
  EXPECT_NE(metrics.exposition().find("\nvornapp_applications_pending 1\n"), std::string::npos);
  EXPECT_NE(metrics.exposition().find("\nvornapp_applications_received_total 1\n"),
            std::string::npos);

  // Not yet due: nothing is tried.
  EXPECT_EQ(delivery.next_try(), start_ + std::chrono::seconds(1));
  // One millisecond early, retry only reports how many are pending. Had it tried and failed, the
  // wait would have doubled and the next try would no longer be at one second.
  EXPECT_EQ(delivery.retry(start_ + std::chrono::milliseconds(999)), 1u);
  EXPECT_EQ(delivery.next_try(), start_ + std::chrono::seconds(1));

  // Each failed try doubles the wait, up to a minute.
  std::vector<long> waits;
  Clock::time_point now = *delivery.next_try();
  // Each retry comes exactly when it is due, so next minus now is the new wait. The first wait was
  // 1 second, so the rounds give 2, 4, 8, 16 and 32; the sixth would give 64 and is held at 60,
  // where it stays.
  for (int round = 0; round < 8; ++round) {
    EXPECT_EQ(delivery.retry(now), 1u);
    const Clock::time_point next = *delivery.next_try();
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(next - now).count());
    now = next;
  }
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60}));
  EXPECT_EQ(files_in(pending_), (Files{{INBOX_NAME, APPLICATION}}));

  fs::create_directory(inbox_);
  EXPECT_EQ(delivery.retry(now), 0u);
  EXPECT_EQ(files_in(inbox_), (Files{{INBOX_NAME, APPLICATION}}));
  EXPECT_EQ(files_in(pending_), Files{});
  EXPECT_EQ(delivery.next_try(), std::nullopt);
  EXPECT_NE(metrics.exposition().find("\nvornapp_applications_pending 0\n"), std::string::npos);

  // The next one kept starts the back-off afresh, and wakes the timer again.
  EXPECT_EQ(wakes, 1);
  // The inbox has to be emptied first, as fs::remove refuses a folder that still has something in
  // it.
  fs::remove(inbox_ / INBOX_NAME);
  fs::remove(inbox_);
  EXPECT_EQ(delivery.take(finished_session(), 17, RECEIVED_AT, now), Receipt::kept);
  // One second again, not the 60 reached before: emptying the pending list reset the wait.
  EXPECT_EQ(delivery.next_try(), now + std::chrono::seconds(1));
  EXPECT_EQ(wakes, 2);
}

TEST_F(DeliveryTest, WithNoPendingFolderEitherItStaysInItsSessionDirectory) {
  // With both folders missing there is nowhere to move the application to, so the session's
  // directory is the only place left for it.
  fs::remove(pending_);
  ApplicationDelivery delivery(inbox_, pending_, "web1");
  EXPECT_EQ(delivery.take(finished_session(), 17, RECEIVED_AT, start_), Receipt::kept);
  const fs::path session = session_->path();
  session_.reset();  // told to keep itself
  EXPECT_EQ(files_in(session), (Files{{"RAT.APP", APPLICATION}, {"Vornrule.txt", "rules"}}));
  // This try is due and fails, which doubles the wait to 2 seconds and puts the next one at second
  // 3, the time used below.
  EXPECT_EQ(delivery.retry(start_ + std::chrono::seconds(1)), 1u);
  EXPECT_TRUE(fs::exists(session / "RAT.APP"));

  fs::create_directory(inbox_);
  EXPECT_EQ(delivery.retry(start_ + std::chrono::seconds(3)), 0u);
  EXPECT_EQ(files_in(inbox_), (Files{{INBOX_NAME, APPLICATION}}));
  EXPECT_FALSE(fs::exists(session));  // removed once the application was out
}

// The inbox made unable to take the application in a mount namespace of a child's own, then
// able again; skipped where this process may not mount.
struct UnwillingInbox {
  // Also becomes the test's name through unwilling_name, so it must hold only characters
  // GoogleTest accepts there: letters, digits and underscores.
  const char* label;
  // Mounts over the inbox; its undoing.
  bool (*refuse)(const fs::path& inbox);
  bool (*allow)(const fs::path& inbox);
};

void PrintTo(const UnwillingInbox& inbox, std::ostream* out) {
  *out << inbox.label;
}

class UnwillingInboxTest : public DeliveryTest,
                           public ::testing::WithParamInterface<UnwillingInbox> {};

TEST_P(UnwillingInboxTest, KeptThenDeliveredNeverReplacingNeverDeleted) {
  fs::create_directory(inbox_);
  // The child returns its findings as a string for the parent to check. The mounts belong to the
  // child's namespace and go away with it, so the temporary folder can be removed as usual.
  const std::string report = in_child([this]() -> std::string {
    // The order matters. The namespace is unshared first, then every mount in it is made private,
    // since mounts that are still shared would carry the changes below back to the parent's
    // namespace; only then is the inbox mounted over.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !GetParam().refuse(inbox_)) {
      return "cannot mount";
    }
    std::string outcome;
    auto note = [&outcome](bool good, const char* what) {
      if (!good) outcome += std::string(what) + "; ";
    };
    ApplicationDelivery delivery(inbox_, pending_, "web1");
    note(delivery.take(finished_session(), 17, RECEIVED_AT, start_) == Receipt::kept, "not kept");
    session_.reset();
    note(files_in(pending_) == Files{{INBOX_NAME, APPLICATION}}, "not in pending");
    note(delivery.retry(start_ + std::chrono::seconds(1)) == 1, "not kept on retry");
    note(files_in(pending_) == Files{{INBOX_NAME, APPLICATION}}, "not in pending after retry");

    if (!GetParam().allow(inbox_)) return "cannot undo the mount";
    // Takes the name while the application waits, so the delivery must pick a free one: "-2" goes
    // before the extension and the other file keeps its contents.
    write_file(inbox_ / INBOX_NAME, "another server's");  // the same name, taken meanwhile
    note(delivery.retry(start_ + std::chrono::seconds(3)) == 0, "not delivered");
    const std::string numbered = "20260314T091502Z-web1-s17-RAT-2.APP";
    note(files_in(inbox_) == Files{{INBOX_NAME, "another server's"}, {numbered, APPLICATION}},
         "inbox wrong");
    note(files_in(pending_).empty(), "left in pending");
    return outcome.empty() ? "kept, then delivered" : outcome;
  });
  if (report == "cannot mount") GTEST_SKIP() << "no permission to mount a file system";
  EXPECT_EQ(report, "kept, then delivered");
}

std::string unwilling_name(const ::testing::TestParamInfo<UnwillingInbox>& param_info) {
  return param_info.param.label;
}

INSTANTIATE_TEST_SUITE_P(
    EachWayOfRefusing, UnwillingInboxTest,
    ::testing::Values(
        UnwillingInbox{
            "ReadOnly",
            [](const fs::path& inbox) {
              // Two calls are needed: a bind mount ignores the read-only flag when it is made, so
              // the folder is first bound onto itself and that mount is then remounted read-only.
              // The rest of the file system stays writable.
              return ::mount(inbox.c_str(), inbox.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                     ::mount(nullptr, inbox.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                             nullptr) == 0;
            },
            [](const fs::path& inbox) {
              return ::mount(nullptr, inbox.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0;
            }},
        // A file system of two pages, filled: room is made by removing the filler.
        UnwillingInbox{"Full",
                       [](const fs::path& inbox) {
                         if (::mount("vornapp-test", inbox.c_str(), "tmpfs", 0, "size=8k") != 0) {
                           return false;
                         }
                         // Uses up all 8192 bytes, and the size check confirms that the filler was
                         // written whole. Once it is removed, the two pages are just enough for
                         // the two small files the test expects, one page each.
                         write_file(inbox / ".filler", std::string(8192, 'x'));
                         return fs::file_size(inbox / ".filler") == 8192;
                       },
                       [](const fs::path& inbox) { return fs::remove(inbox / ".filler"); }}),
    unwilling_name);

}  // namespace
}  // namespace vornapp_server
