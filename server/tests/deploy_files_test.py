"""The deployment files of server/deploy/ checked by the tools that read them: HAProxy's
configuration by haproxy -c, the Prometheus scrape configuration and the alert rules by
promtool (the rules against series that should raise them), the systemd unit by
systemd-analyze verify; and the server's manual points to each. A tool that is not
installed has its check skipped; CTest passes the ones it found."""
import os
import pathlib
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
DEPLOY = SOURCE / "server/deploy"
TESTS = SOURCE / "server/tests/deploy"


def tool(name):
    path = os.environ.get(name, "")
    if not path or path.endswith("-NOTFOUND"):
        raise unittest.SkipTest(f"{name} is not installed")
    return path


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, check=False)


class DeploymentFiles(unittest.TestCase):
    def assert_clean(self, result):
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_haproxy_configuration(self):
        result = run(tool("VORNAPP_HAPROXY"), "-c", "-f", str(DEPLOY / "haproxy.cfg"))
        self.assert_clean(result)
        self.assertNotIn("WARNING", result.stdout + result.stderr)

    def test_prometheus_configuration_and_alerts(self):
        promtool = tool("VORNAPP_PROMTOOL")
        self.assert_clean(run(promtool, "check", "config", str(DEPLOY / "prometheus.yml")))
        self.assert_clean(run(promtool, "check", "rules", str(DEPLOY / "vornapp-alerts.yml")))
        self.assert_clean(run(promtool, "test", "rules", str(TESTS / "vornapp_alerts_test.yml")))

    def test_systemd_unit(self):
        # The unit as shipped, but starting the built server: verify wants an executable.
        unit = (DEPLOY / "vornapp-server.service").read_text()
        self.assertIn("ExecStart=/usr/local/bin/vornapp-server ", unit)
        with tempfile.TemporaryDirectory() as folder:
            copy = pathlib.Path(folder) / "vornapp-server.service"
            copy.write_text(unit.replace("/usr/local/bin/vornapp-server",
                                         os.environ["VORNAPP_SERVER"]))
            result = run(tool("VORNAPP_SYSTEMD_ANALYZE"), "verify", str(copy))
        self.assert_clean(result)
        self.assertEqual(result.stderr.strip(), "", result.stderr)

    def test_the_manual_points_to_each(self):
        manual = (SOURCE / "docs/server.md").read_text()
        for name in ("haproxy.cfg", "nginx.conf", "prometheus.yml", "vornapp-alerts.yml",
                     "vornapp-server.service"):
            self.assertIn(f"server/deploy/{name}", manual, name)


if __name__ == "__main__":
    unittest.main()
