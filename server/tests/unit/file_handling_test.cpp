// The server's files: the asset folder keeps every request inside it, a session's
// directory comes and goes whole, and an application reaches the inbox complete, under a
// name of its own, never replacing another.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/core/inbox.h"
#include "server/core/instance_tag.h"
#include "server/core/session_directory.h"
#include "server/web/asset_folder.h"
#include "tests/support/file_contents.h"
#include "tests/support/in_child.h"
#include "tests/support/temporary_directory.h"

namespace vornapp_server {
namespace {

namespace fs = std::filesystem;
using vornapp::testing::read_file;
using vornapp::testing::write_file;

using TemporaryFolder = vornapp::testing::TemporaryDirectory;

// Checks the server's file code on real folders: what the asset folder will read, what a session's
// directory holds from its making to its removal, how a finished application is found and named,
// and how it is moved into the inbox. Most tests build a small tree in a temporary folder, make
// one call and compare contents or the full set of names. This helper gives that set: dot files
// are included, so a leftover temporary shows, and the order in which the system lists the folder
// does not matter.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(AssetFolder, ServesFilesInsideAndNothingALinkLeadsOutTo) {
  TemporaryFolder place;
  const fs::path assets = place.path() / "assets";
  fs::create_directories(assets / "licences");
  write_file(assets / "index.html", "<p>page</p>");
  write_file(assets / "licences" / "font.txt", "free");
  write_file(place.path() / "secret.txt", "private");
  // The links lead out in three ways: by an absolute path, by a relative one, and through a linked
  // directory. The alias stays inside and is served, so what counts is where a link ends, not that
  // it is a link.
  fs::create_symlink(place.path() / "secret.txt", assets / "leak.txt");
  fs::create_symlink("../secret.txt", assets / "relative.txt");
  fs::create_directory_symlink(place.path(), assets / "up");
  fs::create_symlink("index.html", assets / "alias.html");  // inside: fine

  const AssetFolder folder(assets);
  EXPECT_EQ(folder.read("index.html"), "<p>page</p>");
  EXPECT_EQ(folder.read("licences/font.txt"), "free");
  EXPECT_EQ(folder.read("alias.html"), "<p>page</p>");
  // A refused file gives the same answer as a missing one, so a caller cannot tell from it that
  // the file exists.
  EXPECT_EQ(folder.read("leak.txt"), std::nullopt);
  EXPECT_EQ(folder.read("relative.txt"), std::nullopt);
  EXPECT_EQ(folder.read("up/secret.txt"), std::nullopt);
  EXPECT_EQ(folder.read("../secret.txt"), std::nullopt);
  EXPECT_EQ(folder.read("licences"), std::nullopt);  // a directory
  EXPECT_EQ(folder.read("missing.js"), std::nullopt);
}

TEST(SessionDirectory, PrivateWithTheOperatorsFilesAndRemovedWhole) {
  TemporaryFolder place;
  const fs::path files = place.path() / "files";
  fs::create_directory(files);
  write_file(files / "Vornrule.txt", "Rule 1\r\n");
  // No members.ans: it is left out, not an error.
  fs::path made;
  {
    const SessionDirectory directory(place.path(), files);
    made = directory.path();
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    // Only the owner may enter: no permission bits for the group or for others, whatever else is
    // in the parent folder.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(names_in(made), std::set<std::string>{"Vornrule.txt"});
    EXPECT_EQ(read_file(made / "Vornrule.txt"), "Rule 1\r\n");
    // A non-empty subfolder, which a plain remove would fail on; the removal at the end of this
    // block has to be recursive.
    fs::create_directory(made / "left-behind");
    write_file(made / "left-behind" / "x", "x");
  }
  EXPECT_FALSE(fs::exists(made));

  const SessionDirectory other(place.path(), files);
  // The first directory is gone by now, yet its name is not used again for the next session.
  EXPECT_NE(other.path(), made);
}

// A session that cannot start reports what failed, not the clean-up's outcome: here a copy
// over the file size limit, which no permission lets a process pass.
TEST(SessionDirectory, ACopyThatFailsIsReportedWithItsOwnCauseAndLeavesNothing) {
  TemporaryFolder place;
  const fs::path files = place.path() / "files";
  const fs::path sessions = place.path() / "sessions";
  fs::create_directory(files);
  fs::create_directory(sessions);
  write_file(files / "Vornrule.txt", std::string(8192, 'r'));
  // The limit is set in a child because it holds for the whole process, and the hard limit is
  // lowered with it, so an ordinary process could not raise it again.
  const std::string report = vornapp::testing::in_child([&] {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which is the error the copy has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{1024, 1024};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("setrlimit failed");
    try {
      const SessionDirectory directory(sessions, files, 3);
    } catch (const std::system_error& failure) {
      return std::string(failure.code() == std::errc::file_too_large ? "EFBIG: " : "other: ") +
             failure.what();
    }
    return std::string("no failure");
  });
  EXPECT_EQ(report, "EFBIG: copy " + (files / "Vornrule.txt").string() + ": File too large");
  // The constructor threw, so no destructor ran for the directory; the half-made one must have
  // been removed by the constructor's own clean-up.
  EXPECT_TRUE(fs::is_empty(sessions));
}

// The operator's files in any letter case, as a DOS board names them, each copied under the
// name the program asks for; of several that match, the exact name, else the first in byte
// order, as the program picks the file it types.
TEST(SessionDirectory, FindsTheOperatorsFilesInAnyLetterCase) {
  struct Board {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, contents ("/": a folder)
    std::string rules;                                       // what the copy holds, "": none
    std::string members;
  };
  // Capitals come before small letters in byte order. Among "VORNRULE.TXT", "VornRule.Txt" and
  // "vornrule.txt" the first two differ at the second letter, where "O" sorts before "o", so the
  // all-capitals name wins. In the case with a folder that same name would win again, but it is
  // passed over for the regular file.
  const Board boards[] = {
      {"the exact names", {{"Vornrule.txt", "exact"}, {"members.ans", "art"}}, "exact", "art"},
      {"a DOS board's", {{"VORNRULE.TXT", "dos"}, {"MEMBERS.ANS", "ART"}}, "dos", "ART"},
      {"the exact name before any other",
       {{"VORNRULE.TXT", "upper"}, {"Vornrule.txt", "exact"}, {"vornrule.txt", "lower"}},
       "exact",
       ""},
      {"else the first in byte order",
       {{"vornrule.txt", "lower"}, {"VornRule.Txt", "mixed"}, {"VORNRULE.TXT", "upper"}},
       "upper",
       ""},
      {"only a regular file", {{"VORNRULE.TXT", "/"}, {"vornrule.txt", "file"}}, "file", ""},
      {"no other name",
       {{"Vornrule.txt.bak", "x"}, {"Vornrule.tx", "x"}, {"members", "x"}},
       "",
       ""},
  };
  for (const Board& board : boards) {
    SCOPED_TRACE(board.name);
    TemporaryFolder place;
    const fs::path files = place.path() / "files";
    fs::create_directory(files);
    for (const auto& [name, contents] : board.files) {
      if (contents == "/") {
        fs::create_directory(files / name);
      } else {
        write_file(files / name, contents);
      }
    }
    const SessionDirectory directory(place.path(), files);
    // The names expected are the ones the program asks for, not the board's spelling, and the
    // whole set is compared, so a second match or an unrelated file copied along would fail the
    // test.
    std::set<std::string> expected;
    if (!board.rules.empty()) expected.insert("Vornrule.txt");
    if (!board.members.empty()) expected.insert("members.ans");
    EXPECT_EQ(names_in(directory.path()), expected);
    if (!board.rules.empty()) {
      EXPECT_EQ(read_file(directory.path() / "Vornrule.txt"), board.rules);
    }
    if (!board.members.empty()) {
      EXPECT_EQ(read_file(directory.path() / "members.ans"), board.members);
    }
  }
}

TEST(SessionDirectory, ItsNameCarriesTheSessionNumber) {
  TemporaryFolder place;
  // The folder of operator's files does not exist here; the directory is still made, just without
  // them.
  const SessionDirectory numbered(place.path(), place.path() / "none", 17);
  const std::string name = numbered.path().filename().string();
  EXPECT_TRUE(name.starts_with("vornapp-session-s17-")) << name;
  EXPECT_EQ(session_of_directory(name), 17u);
  const SessionDirectory plain(place.path(), place.path() / "none");
  EXPECT_EQ(session_of_directory(plain.path().filename().string()), std::nullopt);
  // Nothing between the "s" and the dash, a letter where the number should start, no dash after
  // the number, and another prefix: none of them yields a session number.
  for (const char* other : {"vornapp-session-s-abc", "vornapp-session-sx1-abc",
                            "vornapp-session-s12", "other-s1-abc"}) {
    EXPECT_EQ(session_of_directory(other), std::nullopt) << other;
  }
}

TEST(Inbox, FindsOnlyAFinishedApplication) {
  TemporaryFolder place;
  write_file(place.path() / "Vornrule.txt", "rules");
  write_file(place.path() / ".RAT.APP.123-0-abcdef", "half");  // the program's temporary
  EXPECT_EQ(find_application(place.path()), std::nullopt);
  // Has the right ending but is a link, so it is not taken for an application. It is still there
  // when RAT.APP is written, so the search has to pass over it and not stop.
  fs::create_symlink("/etc/passwd", place.path() / "LINK.APP");
  EXPECT_EQ(find_application(place.path()), std::nullopt);
  write_file(place.path() / "RAT.APP", "1\r\n");
  EXPECT_EQ(find_application(place.path()), place.path() / "RAT.APP");
}

TEST(Inbox, NameSortsByTimeAndKeepsOnlyPlainCharacters) {
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                    std::chrono::hours{9} + std::chrono::minutes{15} + std::chrono::seconds{2};
  EXPECT_EQ(inbox_name("RAT.APP", 17, when), "20260314T091502Z-s17-RAT.APP");
  // Each space becomes an underscore. The next case replaces byte by byte: the accented letter is
  // two bytes in UTF-8 and so leaves two underscores.
  EXPECT_EQ(inbox_name("   .APP", 3, when), "20260314T091502Z-s3-___.APP");
  EXPECT_EQ(inbox_name("CAF\xC3\xA9-X.APP", 4, when), "20260314T091502Z-s4-CAF__-X.APP");
}

TEST(Inbox, NameCarriesTheInstanceTagAndStillSortsByTime) {
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} +
                    std::chrono::hours{9} + std::chrono::minutes{15} + std::chrono::seconds{2};
  EXPECT_EQ(inbox_name("RAT.APP", "web1", 17, when), "20260314T091502Z-web1-s17-RAT.APP");
  // Dots and slashes in the tag become underscores, so a tag cannot add a folder to the path or be
  // taken for an extension.
  EXPECT_EQ(inbox_name("RAT.APP", "a.b/c", 1, when), "20260314T091502Z-a_b_c-s1-RAT.APP");
  // The time comes first in the name and has a fixed width, so one second decides the order
  // although the earlier name has the later tag and the higher session number.
  EXPECT_LT(inbox_name("RAT.APP", "zeta", 99, when),
            inbox_name("AAA.APP", "alpha", 1, when + std::chrono::seconds(1)));
}

TEST(InstanceTag, PlainCharactersOnly) {
  EXPECT_EQ(instance_tag("web-1_A"), "web-1_A");
  // instance_tag refuses what it does not like and changes nothing: an empty text, a dot, a space,
  // one character too many. The longest length allowed is still accepted.
  for (const std::string& bad : {std::string(), std::string("web1.example.org"), std::string("a b"),
                                 std::string(INSTANCE_TAG_MOST + 1, 'w')}) {
    EXPECT_EQ(instance_tag(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(instance_tag(std::string(INSTANCE_TAG_MOST, 'w')), std::string(INSTANCE_TAG_MOST, 'w'));

  // The sanitized form never refuses: it replaces characters, cuts to the longest length and falls
  // back on a fixed tag for an empty text. What the host's name yields must therefore pass
  // instance_tag unchanged.
  EXPECT_EQ(sanitized_instance_tag("web1.example.org"), "web1_example_org");
  EXPECT_EQ(sanitized_instance_tag(""), "vornapp");
  EXPECT_EQ(sanitized_instance_tag(std::string(100, 'h')), std::string(INSTANCE_TAG_MOST, 'h'));
  const std::string host = host_instance_tag();
  EXPECT_EQ(instance_tag(host), host);
}

TEST(Inbox, DeliversWholeWithoutReplacingAnything) {
  TemporaryFolder place;
  const fs::path inbox = place.path() / "inbox";
  fs::create_directory(inbox);
  write_file(inbox / "A.APP", "earlier");
  write_file(place.path() / "first", "1\r\nfirst\r\n");
  write_file(place.path() / "second", "1\r\nsecond\r\n");

  // The name is taken, so numbering starts at 2 before the extension; the next delivery finds that
  // one taken too and gets 3. The return value is the name actually used, not the one asked for.
  EXPECT_EQ(deliver_application(place.path() / "first", inbox, "A.APP"), "A-2.APP");
  EXPECT_EQ(deliver_application(place.path() / "second", inbox, "A.APP"), "A-3.APP");
  EXPECT_EQ(read_file(inbox / "A.APP"), "earlier");
  EXPECT_EQ(read_file(inbox / "A-2.APP"), "1\r\nfirst\r\n");
  EXPECT_EQ(read_file(inbox / "A-3.APP"), "1\r\nsecond\r\n");
  EXPECT_FALSE(fs::exists(place.path() / "first"));
  // A source that is not there gives no name instead of an exception.
  EXPECT_EQ(deliver_application(place.path() / "gone", inbox, "B.APP"), std::nullopt);
}

// /dev/shm is a file system of its own on Linux: the copy, sync and rename path.
TEST(Inbox, DeliversAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  std::string shm_name = "/dev/shm/vornapp-server-test-XXXXXX";
  // mkdtemp writes the unique ending into the string itself, so the path can be built only after
  // this call.
  ASSERT_NE(::mkdtemp(shm_name.data()), nullptr);
  const fs::path session = shm_name;
  TemporaryFolder place;
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(session.c_str(), &a), 0);
  ASSERT_EQ(::stat(place.path().c_str(), &b), 0);
  // On a single file system a plain rename would do and the copy would go untested, so the test is
  // skipped instead of passing for nothing.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(session);
    GTEST_SKIP() << "one file system";
  }
  write_file(session / "RAT.APP", "1\r\nCoder Application Form\r\nRat\r\n");
  EXPECT_EQ(deliver_application(session / "RAT.APP", place.path(), "X-RAT.APP"), "X-RAT.APP");
  EXPECT_EQ(read_file(place.path() / "X-RAT.APP"), "1\r\nCoder Application Form\r\nRat\r\n");
  EXPECT_EQ(names_in(place.path()), std::set<std::string>{"X-RAT.APP"});  // no temporary left
  EXPECT_FALSE(fs::exists(session / "RAT.APP"));
  // This folder is not a TemporaryFolder, so it has to be removed by hand, here and before the
  // skip above.
  fs::remove_all(session);
}

}  // namespace
}  // namespace vornapp_server
