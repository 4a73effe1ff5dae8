// The server's metrics in the Prometheus text format: every family and series, zeros
// included, label values and help texts escaped, the counts exact however many threads
// update them; and the operator listener's answers.
#include "server/core/metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "server/core/exposition_format.h"
#include "server/core/metrics_answer.h"

namespace vornapp_server {
namespace {

// The whole text is compared as one string, so the order of families and series, the help wording
// and each zero are fixed here. A new listener kind, cause or refusal reason that adds a series
// needs its lines added below. The calls go straight to Metrics, with no listener or program
// running.
TEST(Metrics, TheWholeTextAfterAFewSessions) {
  Metrics metrics;
  metrics.session_started(ListenerKind::web);
  metrics.session_started(ListenerKind::web);
  metrics.session_started(ListenerKind::web);
  // Two of the three web sessions end, each by its own cause. The open gauge therefore reads 3 - 2
  // = 1, the started counter stays at 3, and the two causes get 1 each.
  metrics.session_ended(ListenerKind::web, SessionCause::program_ended);
  metrics.session_ended(ListenerKind::web, SessionCause::idle);
  // A refusal names no listener: it shows only under its reason, and the started and ended counts
  // stay as they were.
  metrics.session_refused(Refusal::all_places_taken);
  // The two amounts differ so that a mix-up of the in and out directions would show in the text.
  metrics.bytes_in(ListenerKind::web, 412);
  metrics.bytes_out(ListenerKind::web, 61237);
  metrics.application_received();
  // The pending gauge is handed its level outright, while application_received takes no amount and
  // adds one to its counter.
  metrics.set_applications_pending(1);
  // The probe is counted for ssh alone. The ssh lines for started and ended sessions stay at zero,
  // so a probe is not a session.
  metrics.probe(ListenerKind::ssh);
  // Version and instance become labels on a gauge whose value is 1, while the start time is itself
  // a value. This has to come before exposition(), which renders what is set at that moment.
  metrics.set_identity("1.0", "web1", 1773479700);
  // The compiler joins neighbouring literals, so a help text split over two source lines is still
  // one line of output. Only a \n ends a line.
  EXPECT_EQ(metrics.exposition(),
            "# HELP vornapp_sessions_open Sessions running now.\n"
            "# TYPE vornapp_sessions_open gauge\n"
            "vornapp_sessions_open{listener=\"web\"} 1\n"
            "vornapp_sessions_open{listener=\"telnet\"} 0\n"
            "vornapp_sessions_open{listener=\"ssh\"} 0\n"
            "# HELP vornapp_sessions_started_total Sessions started.\n"
            "# TYPE vornapp_sessions_started_total counter\n"
            "vornapp_sessions_started_total{listener=\"web\"} 3\n"
            "vornapp_sessions_started_total{listener=\"telnet\"} 0\n"
            "vornapp_sessions_started_total{listener=\"ssh\"} 0\n"
            "# HELP vornapp_sessions_ended_total Sessions ended, by how they ended.\n"
            "# TYPE vornapp_sessions_ended_total counter\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"program_ended\"} 1\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"caller_left\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"idle\"} 1\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"protocol_error\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"stopped\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"start_failed\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"time_limit\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"web\",cause=\"sessions_full\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"program_ended\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"caller_left\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"idle\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"protocol_error\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"stopped\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"start_failed\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"time_limit\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"telnet\",cause=\"sessions_full\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"program_ended\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"caller_left\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"idle\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"protocol_error\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"stopped\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"start_failed\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"time_limit\"} 0\n"
            "vornapp_sessions_ended_total{listener=\"ssh\",cause=\"sessions_full\"} 0\n"
            "# HELP vornapp_sessions_refused_total Sessions refused before they started, by "
            "reason.\n"
            "# TYPE vornapp_sessions_refused_total counter\n"
            "vornapp_sessions_refused_total{reason=\"origin_not_allowed\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"all_places_taken\"} 1\n"
            "vornapp_sessions_refused_total{reason=\"handshake_failed\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"address_connections\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"address_sessions\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"address_applications\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"too_many_connections\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"no_descriptors\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"proxy_header_missing\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"proxy_header_malformed\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"proxy_header_truncated\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"proxy_header_untrusted\"} 0\n"
            "vornapp_sessions_refused_total{reason=\"proxy_header_unexpected\"} 0\n"
            "# HELP vornapp_probes_total Connections closed before they sent anything (health "
            "checks), not logged.\n"
            "# TYPE vornapp_probes_total counter\n"
            "vornapp_probes_total{listener=\"web\"} 0\n"
            "vornapp_probes_total{listener=\"telnet\"} 0\n"
            "vornapp_probes_total{listener=\"ssh\"} 1\n"
            "# HELP vornapp_applications_received_total Applications sessions handed in, "
            "delivered to the inbox or kept for it.\n"
            "# TYPE vornapp_applications_received_total counter\n"
            "vornapp_applications_received_total 1\n"
            "# HELP vornapp_applications_refused_total Applications not accepted, their address "
            "having handed in its most for the hour.\n"
            "# TYPE vornapp_applications_refused_total counter\n"
            "vornapp_applications_refused_total 0\n"
            "# HELP vornapp_applications_pending Applications kept until the inbox can take "
            "them.\n"
            "# TYPE vornapp_applications_pending gauge\n"
            "vornapp_applications_pending 1\n"
            "# HELP vornapp_session_bytes_total Bytes from callers to their programs (in) and "
            "back (out).\n"
            "# TYPE vornapp_session_bytes_total counter\n"
            "vornapp_session_bytes_total{listener=\"web\",direction=\"in\"} 412\n"
            "vornapp_session_bytes_total{listener=\"web\",direction=\"out\"} 61237\n"
            "vornapp_session_bytes_total{listener=\"telnet\",direction=\"in\"} 0\n"
            "vornapp_session_bytes_total{listener=\"telnet\",direction=\"out\"} 0\n"
            "vornapp_session_bytes_total{listener=\"ssh\",direction=\"in\"} 0\n"
            "vornapp_session_bytes_total{listener=\"ssh\",direction=\"out\"} 0\n"
            "# HELP vornapp_build_info The server's version and instance tag, as labels; always "
            "1.\n"
            "# TYPE vornapp_build_info gauge\n"
            "vornapp_build_info{version=\"1.0\",instance=\"web1\"} 1\n"
            "# HELP process_start_time_seconds When the server started, in seconds since the "
            "epoch.\n"
            "# TYPE process_start_time_seconds gauge\n"
            "process_start_time_seconds 1773479700\n");
}

// The helpers are called without a Metrics object. A label value stands between double quotes, so
// a quote inside it has to be escaped; a help text runs to the end of its line, so only
// backslashes and newlines matter there.
TEST(Metrics, LabelValuesAndHelpAreEscaped) {
  EXPECT_EQ(escaped_label_value("plain"), "plain");
  // Once C++ has read the literal, the input is seven characters: a, backslash, b, quote, c,
  // newline, d. The three special ones become two characters each, which gives ten.
  EXPECT_EQ(escaped_label_value("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
  // The same seven characters give nine here, since the quote is left alone.
  EXPECT_EQ(escaped_help("a\\b\"c\nd"), "a\\\\b\"c\\nd");  // quotes stay in help

  std::string out;
  // Both writers append to the same string, so the family's HELP and TYPE lines must be written
  // before its samples.
  write_metric_family(out, "x_total", "counter", "Line one\nline two.");
  // The path has a backslash directly before a quote, which must come out as three backslashes and
  // a quote. Escaping quotes first and backslashes afterwards would double the added backslash
  // too. The empty label value is still written, as n="".
  write_metric_sample(out, "x_total", {{"path", "C:\\VORN\\\"x\""}, {"n", ""}},
                      18446744073709551615u);
  // The sample's value is 2^64 - 1, the largest an unsigned 64-bit integer holds. Passing through
  // a signed type or a double would change the digits.
  EXPECT_EQ(out,
            "# HELP x_total Line one\\nline two.\n"
            "# TYPE x_total counter\n"
            "x_total{path=\"C:\\\\VORN\\\\\\\"x\\\"\",n=\"\"} 18446744073709551615\n");
}

// Eight threads update the same web series at once, so an increment that was not atomic could lose
// counts and miss the exact totals.
TEST(Metrics, CountsFromManyThreadsAddUpExactly) {
  Metrics metrics;
  constexpr int THREADS = 8;
  constexpr int SESSIONS = 2000;
  std::vector<std::thread> threads;
  threads.reserve(THREADS);
  for (int thread = 0; thread < THREADS; ++thread) {
    // The threads share one Metrics by reference, so it has to outlive them; the joins below see
    // to that.
    threads.emplace_back([&metrics] {
      for (int session = 0; session < SESSIONS; ++session) {
        // Each thread starts a session before ending it, so at no moment have more sessions ended
        // than started.
        metrics.session_started(ListenerKind::web);
        metrics.bytes_out(ListenerKind::web, 3);
        metrics.session_ended(ListenerKind::web, SessionCause::caller_left);
      }
    });
  }
  // Joining makes every thread's updates visible here before the text is rendered. A std::thread
  // destroyed while still joinable would end the whole test process.
  for (std::thread& thread : threads) thread.join();
  const std::string text = metrics.exposition();
  const std::string sessions = std::to_string(THREADS * SESSIONS);
  EXPECT_NE(text.find("vornapp_sessions_open{listener=\"web\"} 0\n"), std::string::npos);
  // The expected count is 8 * 2000 = 16000. The newline closes the number, since without it 160001
  // would match as well.
  EXPECT_NE(text.find("vornapp_sessions_started_total{listener=\"web\"} " + sessions + "\n"),
            std::string::npos);
  // The family name is left out: the pair of listener and cause labels occurs only in the ended
  // counter.
  EXPECT_NE(text.find("{listener=\"web\",cause=\"caller_left\"} " + sessions + "\n"),
            std::string::npos);
  // Each session sent 3 bytes, so the total is 3 * 8 * 2000 = 48000.
  EXPECT_NE(
      text.find("{listener=\"web\",direction=\"out\"} " + std::to_string(3 * THREADS * SESSIONS)),
      std::string::npos);
}

TEST(MetricsAnswer, EachTarget) {
  Metrics metrics;
  struct Case {
    const char* target;
    unsigned status;
    std::string_view content_type;
  };
  // A query string does not affect which path is matched, but the path itself must match whole: a
  // trailing slash or one extra letter gives 404.
  const Case cases[] = {
      {"/metrics", 200, EXPOSITION_CONTENT_TYPE},
      {"/metrics?name[]=vornapp_sessions_open", 200, EXPOSITION_CONTENT_TYPE},
      {"/healthz", 200, "text/plain; charset=utf-8"},
      {"/", 404, "text/plain; charset=utf-8"},
      {"/metrics/", 404, "text/plain; charset=utf-8"},
      {"/metricsx", 404, "text/plain; charset=utf-8"},
      {"/ws", 404, "text/plain; charset=utf-8"},
  };
  for (const Case& each : cases) {
    const MetricsAnswer answer = answer_metrics_request(each.target, metrics);
    // All rows share these expectations, so the target is printed to tell which row failed.
    EXPECT_EQ(answer.status, each.status) << each.target;
    EXPECT_EQ(answer.content_type, each.content_type) << each.target;
  }
  // Nothing updates the metrics between the two calls, so the body must equal the exposition byte
  // for byte.
  EXPECT_EQ(answer_metrics_request("/metrics", metrics).body, metrics.exposition());
  // No health function has been set yet, and the answer is then ok.
  EXPECT_EQ(answer_metrics_request("/healthz", metrics).body, "ok\n");

  // The server's own word for why callers cannot be served turns it to 503.
  std::string unwell = "draining";
  // The function is kept and asked again on each request. It captures unwell by reference, so the
  // later change is seen without a second set_health, and unwell must live as long as requests are
  // answered.
  metrics.set_health([&] { return unwell; });
  const MetricsAnswer draining = answer_metrics_request("/healthz", metrics);
  EXPECT_EQ(draining.status, 503U);
  // The reason itself is the body, with a newline added.
  EXPECT_EQ(draining.body, "draining\n");
  // An empty reason means healthy, so the status goes back to 200.
  unwell.clear();
  EXPECT_EQ(answer_metrics_request("/healthz", metrics).status, 200U);
}

}  // namespace
}  // namespace vornapp_server
