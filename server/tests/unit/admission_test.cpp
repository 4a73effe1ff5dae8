// Who may come in, on virtual time: the caps per client address (an IPv6 client counted by
// its /64), the server's own places and descriptors, the hour's applications, the table
// that forgets what no longer counts, the stop that waits for the last place; and the
// refusals' log lines, one of each kind in a while.
#include "server/core/admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "server/core/refusal_log.h"

namespace vornapp_server {
namespace {

namespace ip = boost::asio::ip;
using Clock = Admission::Clock;

const ip::address FIRST = ip::make_address("192.0.2.1");
const ip::address SECOND = ip::make_address("192.0.2.2");

std::shared_ptr<Admission> admission(AdmissionLimits limits) {
  return std::make_shared<Admission>(limits);
}

bool admitted(const Admission::Admitted& result) {
  return std::holds_alternative<AdmissionTicket>(result);
}

Refusal refusal(const Admission::Admitted& result) {
  return std::get<Refusal>(result);
}

TEST(Admission, EachAddressHasItsOwnCapOnConnections) {
  const auto table = admission({.connections_per_address = 2});
  const Clock::time_point now{};
  std::vector<Admission::Admitted> held;
  held.push_back(table->admit_connection(FIRST, 1, true, now));
  held.push_back(table->admit_connection(FIRST, 1, true, now));
  ASSERT_TRUE(admitted(held[0]) && admitted(held[1]));
  EXPECT_EQ(refusal(table->admit_connection(FIRST, 1, true, now)), Refusal::address_connections);
  // Another address still comes in, and a trusted proxy's connections are not capped so.
  EXPECT_TRUE(admitted(table->admit_connection(SECOND, 1, true, now)));
  std::vector<Admission::Admitted> proxied;
  proxied.reserve(5);
  for (int at = 0; at < 5; ++at) proxied.push_back(table->admit_connection(FIRST, 1, false, now));
  EXPECT_TRUE(std::ranges::all_of(proxied, admitted));
  held.pop_back();  // one goes: its place is free again
  EXPECT_TRUE(admitted(table->admit_connection(FIRST, 1, true, now)));
}

TEST(Admission, AnIpv6ClientIsCountedByItsSlash64AndMappedIpv4AsIpv4) {
  const auto table = admission({.connections_per_address = 1});
  const Clock::time_point now{};
  const auto held = table->admit_connection(ip::make_address("2001:db8:1:2::1"), 1, true, now);
  ASSERT_TRUE(admitted(held));
  EXPECT_EQ(
      refusal(table->admit_connection(ip::make_address("2001:db8:1:2:ffff::9"), 1, true, now)),
      Refusal::address_connections);
  EXPECT_TRUE(admitted(table->admit_connection(ip::make_address("2001:db8:1:3::1"), 1, true, now)));

  const auto mapped = table->admit_connection(ip::make_address("::ffff:192.0.2.1"), 1, true, now);
  ASSERT_TRUE(admitted(mapped));
  EXPECT_EQ(std::get<AdmissionTicket>(mapped).client(), FIRST);
  EXPECT_EQ(refusal(table->admit_connection(FIRST, 1, true, now)), Refusal::address_connections);
  // 192.0.2.1 and the network c000:201::/64 are not the same client.
  EXPECT_TRUE(admitted(table->admit_connection(ip::make_address("c000:201::"), 1, true, now)));
}

TEST(Admission, ConnectionsStopShortOfTheDescriptorsTheSessionsNeed) {
  EXPECT_EQ(descriptor_budget(1024, 20), 1024 - RESERVED_DESCRIPTORS - 20 * SESSION_DESCRIPTORS);
  EXPECT_EQ(descriptor_budget(100, 20), 20u);  // a limit too low still lets each session in
  const auto table = admission({.connections_per_address = 100, .connection_descriptors = 5});
  std::vector<Admission::Admitted> held;
  held.push_back(table->admit_connection(FIRST, 2, true));  // an SSH connection holds two
  held.push_back(table->admit_connection(SECOND, 1, false));
  held.push_back(table->admit_connection(SECOND, 2, true));
  ASSERT_TRUE(std::ranges::all_of(held, admitted));
  EXPECT_EQ(refusal(table->admit_connection(SECOND, 1, true)), Refusal::too_many_connections);
  held.erase(held.begin());
  EXPECT_TRUE(admitted(table->admit_connection(SECOND, 2, true)));
}

TEST(Admission, SessionsAreCappedForTheServerAndForEachAddress) {
  const auto table = admission({.sessions = 3, .sessions_per_address = 2});
  const Clock::time_point now{};
  std::vector<Admission::Admitted> held;
  held.push_back(table->admit_session(FIRST, now));
  held.push_back(table->admit_session(FIRST, now));
  EXPECT_EQ(refusal(table->admit_session(FIRST, now)), Refusal::address_sessions);
  held.push_back(table->admit_session(SECOND, now));
  ASSERT_TRUE(std::ranges::all_of(held, admitted));
  EXPECT_TRUE(table->full());
  EXPECT_EQ(refusal(table->admit_session(ip::make_address("192.0.2.3"), now)),
            Refusal::all_places_taken);
  held.clear();
  EXPECT_EQ(table->sessions(), 0);
  EXPECT_EQ(table->addresses(), 0u);  // nothing held, nothing kept
}

TEST(Admission, ApplicationsAreCountedOverTheLastHour) {
  const auto table = admission({.applications_per_address_hour = 2});
  const Clock::time_point start{};
  EXPECT_TRUE(table->accept_application(FIRST, start));
  EXPECT_TRUE(table->accept_application(FIRST, start + std::chrono::minutes(30)));
  EXPECT_FALSE(table->may_apply(FIRST, start + std::chrono::minutes(31)));
  EXPECT_FALSE(table->accept_application(FIRST, start + std::chrono::minutes(31)));
  EXPECT_EQ(refusal(table->admit_session(FIRST, start + std::chrono::minutes(31))),
            Refusal::address_applications);
  EXPECT_TRUE(table->may_apply(SECOND, start + std::chrono::minutes(31)));
  // An hour after the first, one place is free again; the refused one took none.
  const Clock::time_point later = start + std::chrono::minutes(60);
  EXPECT_TRUE(admitted(table->admit_session(FIRST, later)));
  EXPECT_TRUE(table->accept_application(FIRST, later));
  EXPECT_FALSE(table->accept_application(FIRST, later));
}

TEST(Admission, TheTableForgetsWhatNoLongerCounts) {
  const auto table = admission({});
  const Clock::time_point start{};
  for (int client = 1; client <= 50; ++client) {
    const ip::address address = ip::make_address_v4(0xC0000200U + static_cast<unsigned>(client));
    ASSERT_TRUE(table->accept_application(address, start));
    const auto connection = table->admit_connection(address, 1, true, start);
  }
  EXPECT_EQ(table->addresses(), 50u);  // each has an application within the hour
  EXPECT_TRUE(admitted(table->admit_connection(FIRST, 1, true, start + std::chrono::hours(2))));
  EXPECT_EQ(table->addresses(), 0u);  // swept, and the one connection gone at once
}

TEST(Admission, TheStopWaitsForTheLastPlaceAndTicketsMayOutliveIt) {
  auto table = admission({});
  std::optional<Admission::Admitted> first = table->admit_session(FIRST);
  std::optional<Admission::Admitted> second = table->admit_session(SECOND);
  int told = 0;
  table->close([&told] { ++told; });
  EXPECT_EQ(refusal(table->admit_session(ip::make_address("192.0.2.3"))),
            Refusal::all_places_taken);
  first.reset();
  EXPECT_EQ(told, 0);
  AdmissionTicket moved = std::get<AdmissionTicket>(std::move(*second));
  second.reset();
  EXPECT_EQ(told, 0);  // a moved ticket still holds its place
  table.reset();       // the server goes first ...
  { const AdmissionTicket going = std::move(moved); }
  EXPECT_EQ(told, 1);  // ... and the place is given back to the counts it came from

  int at_once = 0;
  admission({})->close([&at_once] { ++at_once; });
  EXPECT_EQ(at_once, 1);
}

TEST(Admission, CountsFromManyThreadsComeOutEven) {
  const auto table =
      admission({.sessions = 1000, .connections_per_address = 1000, .sessions_per_address = 1000});
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&table, thread] {
      const ip::address address =
          ip::make_address_v4(0xC0000200U + static_cast<unsigned>(thread % 3));
      for (int round = 0; round < 2000; ++round) {
        const auto connection = table->admit_connection(address, 1, true);
        const auto session = table->admit_session(address);
        ASSERT_TRUE(admitted(connection) && admitted(session));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(table->sessions(), 0);
  EXPECT_EQ(table->addresses(), 0u);
}

TEST(RefusalLog, OneLineOfEachKindInAWhileAndTheRestCounted) {
  RefusalLog log;
  const RefusalLog::Clock::time_point start{};
  const std::chrono::system_clock::time_point wall{};
  EXPECT_EQ(log.line(Refusal::address_connections, "first", start, wall), "first");
  for (int more = 0; more < 311; ++more) {
    EXPECT_EQ(log.line(Refusal::address_connections, "again", start + std::chrono::seconds(9)),
              std::nullopt);
  }
  // Another kind has a window of its own.
  EXPECT_EQ(log.line(Refusal::all_places_taken, "full", start + std::chrono::seconds(9)), "full");
  EXPECT_EQ(log.line(Refusal::address_connections, "later", start + RefusalLog::WINDOW, wall),
            "later; 311 more refused since 1970-01-01T00:00:00Z for the same reason");
  EXPECT_EQ(log.line(Refusal::address_connections, "x", start + RefusalLog::WINDOW), std::nullopt);
  EXPECT_EQ(log.summary(), std::vector<std::string>{"1 more refused since 1970-01-01T00:00:00Z: "
                                                    "address_connections"});
  EXPECT_TRUE(log.summary().empty());
}

}  // namespace
}  // namespace vornapp_server
