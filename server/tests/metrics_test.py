"""vornapp-server's /metrics and /healthz on the operator's listener (--metrics), read with
Debian's parser of the Prometheus text format (python3-prometheus-client): every family is
there with its type, a refused session and a session that ends are counted, and neither
answer is served on the visitors' port. Over loopback, each wait bounded. CTest passes the
server and the program in VORNAPP_SERVER and VORNAPP. /healthz answers beside a crowd of
silent connections, some of them from the probe's own address."""

import http.client
import os
import re
import resource
import select
import signal
import socket
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

from support.server_case import ServerTestCase, wait_for as wait_until

INSTANCE = "metrics-test"
WAIT = 20  # seconds, for anything the server is to do
CROWD = 1000  # silent connections on the metrics listener

FAMILIES = {
    "vornapp_sessions_open": "gauge",
    "vornapp_sessions_started": "counter",
    "vornapp_sessions_ended": "counter",
    "vornapp_sessions_refused": "counter",
    "vornapp_applications_received": "counter",
    "vornapp_applications_refused": "counter",
    "vornapp_applications_pending": "gauge",
    "vornapp_session_bytes": "counter",
    "vornapp_probes": "counter",
    "vornapp_build_info": "gauge",
    "process_start_time_seconds": "gauge",
}


def wait_for(condition, what):
    return wait_until(condition, what, WAIT)


def get(port, target, method="GET", headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
    try:
        connection.request(method, target, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read().decode()
    finally:
        connection.close()


def upgrade_request(port, origin):
    return (f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            f"Sec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n").encode()


class MetricsTest(ServerTestCase):
    def setUp(self):
        self.start_server("vornapp-metrics-test-",
                          ["--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:0",
                           "--instance", INSTANCE])
        listening = wait_for(lambda: self.read_log() or
                             re.search(r"listening on 127\.0\.0\.1:(\d+)", self.log),
                             "the server to listen")
        self.port = int(listening.group(1))
        self.metrics_port = int(re.search(r"metrics on 127\.0\.0\.1:(\d+)", self.log).group(1))

    def samples(self):
        """Each sample of /metrics by name and labels, after checking each family's type."""
        status, content_type, body = get(self.metrics_port, "/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(content_type, "text/plain; version=0.0.4; charset=utf-8")
        found = {}
        types = {}
        for family in text_string_to_metric_families(body):
            types[family.name] = family.type
            for sample in family.samples:
                found[(sample.name, tuple(sorted(sample.labels.items())))] = sample.value
        self.assertEqual(types, FAMILIES)
        return found

    def samples_when(self, condition, what):
        """The samples of /metrics once `condition` holds for them."""
        deadline = time.monotonic() + WAIT
        while True:
            now = self.samples()
            if condition(now):
                return now
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}")
            time.sleep(0.05)

    def test_families_refusals_and_a_session(self):
        self.assertEqual(get(self.metrics_port, "/healthz"), (200, "text/plain; charset=utf-8",
                                                              "ok\n"))
        self.assertEqual(get(self.metrics_port, "/")[0], 404)
        self.assertEqual(get(self.metrics_port, "/metrics", method="POST")[0], 405)
        self.assertEqual(get(self.metrics_port, "/metrics", method="HEAD")[0], 200)
        for target in ("/metrics", "/healthz"):  # not on the visitors' port
            self.assertEqual(get(self.port, target)[0], 404, target)

        refused = get(self.port, "/ws", headers={
            "Upgrade": "websocket", "Connection": "Upgrade", "Origin": "http://elsewhere.example",
            "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version": "13"})
        self.assertEqual(refused[0], 403)

        before = self.samples()
        web = (("listener", "web"),)
        self.assertEqual(before[("vornapp_sessions_open", web)], 0)
        self.assertEqual(before[("vornapp_sessions_started_total", web)], 0)
        self.assertEqual(before[("vornapp_sessions_refused_total",
                                 (("reason", "origin_not_allowed"),))], 1)
        self.assertEqual(before[("vornapp_sessions_refused_total",
                                 (("reason", "all_places_taken"),))], 0)
        self.assertEqual(before[("vornapp_applications_pending", ())], 0)
        self.assertEqual(before[("vornapp_applications_received_total", ())], 0)
        # Which server this is, and since when: a restart or another version shows.
        builds = [key for key in before if key[0] == "vornapp_build_info"]
        self.assertEqual(len(builds), 1)
        self.assertEqual(dict(builds[0][1])["instance"], INSTANCE)
        self.assertRegex(dict(builds[0][1])["version"], r"^\d+\.\d+")
        self.assertEqual(before[builds[0]], 1)
        started = before[("process_start_time_seconds", ())]
        self.assertLessEqual(abs(started - time.time()), WAIT)
        # Eight causes for each of the three listeners.
        self.assertEqual(len([key for key in before if key[0] == "vornapp_sessions_ended_total"]), 24)

        # A session that starts, shows its title screen and is left.
        visitor = socket.create_connection(("127.0.0.1", self.port), timeout=WAIT)
        visitor.sendall(upgrade_request(self.port, f"http://127.0.0.1:{self.port}"))
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += visitor.recv(4096)
        self.assertTrue(answer.startswith(b"HTTP/1.1 101"), answer)
        out = ("vornapp_session_bytes_total", (("direction", "out"), ("listener", "web")))
        running = self.samples_when(
            lambda now: now[("vornapp_sessions_open", web)] == 1 and now[out] > 0,
            "the session's start and its title screen")
        self.assertEqual(running[("vornapp_sessions_started_total", web)], 1)
        visitor.close()
        ended = self.samples_when(lambda now: now[("vornapp_sessions_open", web)] == 0,
                                  "the session's end")
        self.assertEqual(ended[("vornapp_sessions_ended_total",
                                (("cause", "caller_left"), ("listener", "web")))], 1)
        self.assertEqual(sum(value for key, value in ended.items()
                             if key[0] == "vornapp_sessions_ended_total"), 1)

        self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(timeout=WAIT), 0)
        self.read_log()
        self.assertEqual(os.listdir(self.sessions), [])  # the run's directory went with it
        lines = self.log.splitlines()
        self.assertTrue(lines)
        for line in lines:
            self.assertRegex(line, rf"^\d{{4}}-\d\d-\d\dT\d\d:\d\d:\d\dZ {INSTANCE} ")

    def test_healthz_answers_under_a_crowd_of_silent_connections(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        crowd = []
        try:
            # Half from the probe's own address, half from a hundred others.
            for at in range(CROWD):
                source = "127.0.0.1" if at % 2 == 0 else f"127.0.0.{2 + at % 100}"
                crowd.append(socket.create_connection(("127.0.0.1", self.metrics_port),
                                                      timeout=WAIT, source_address=(source, 0)))
            for _ in range(5):
                started = time.monotonic()
                self.assertEqual(get(self.metrics_port, "/healthz")[0], 200)
                print(f"/healthz beside {CROWD} silent connections: "
                      f"{(time.monotonic() - started) * 1000:.1f} ms")
            # The crowd is closed once its header time is over.
            wait_for(lambda: all(select.select([member], [], [], 0)[0] for member in crowd),
                     "the crowd's close")
            self.assertEqual(get(self.metrics_port, "/metrics")[0], 200)
        finally:
            for member in crowd:
                member.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


if __name__ == "__main__":
    unittest.main()
