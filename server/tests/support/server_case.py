"""A vornapp-server for a Python test: a temporary root with its sessions and files folders
(given to the unprivileged test user when run as root, as the server then drops to it), the
server started from VORNAPP_SERVER with the program in VORNAPP, and its log read as it
comes. Every wait is bounded."""

import os
import pwd
import select
import shutil
import subprocess
import tempfile
import time
import unittest

# Run as root, the server drops to this unprivileged user, whose the test's folder then is.
TEST_USER = os.environ.get("VORNAPP_TEST_USER", "nobody")


def wait_for(condition, what, wait):
    """`condition`'s first true value, asked every 50 ms for at most `wait` seconds."""
    deadline = time.monotonic() + wait
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class ServerTestCase(unittest.TestCase):
    def start_server(self, prefix, arguments, environment=None):
        """Starts the server with `arguments` (its listeners and any other option; "{root}" in
        one stands for the test's folder) beside the folders it is given here; the server is
        self.server, its log so far self.log."""
        self.root = tempfile.mkdtemp(prefix=prefix)
        arguments = [argument.format(root=self.root) for argument in arguments]
        self.sessions = os.path.join(self.root, "sessions")
        files = os.path.join(self.root, "files")
        for folder in (self.sessions, files):
            os.mkdir(folder)
        with open(os.path.join(files, "Vornrule.txt"), "w") as rules:
            rules.write("VORN RULES\r\n")
        as_user = []
        if os.geteuid() == 0:
            user = pwd.getpwnam(TEST_USER)
            for place in (self.root, self.sessions, files, os.path.join(files, "Vornrule.txt")):
                os.chown(place, user.pw_uid, user.pw_gid)
            as_user = ["--user", TEST_USER]
        self.server = subprocess.Popen(
            [os.environ["VORNAPP_SERVER"], *arguments, "--program", os.environ["VORNAPP"],
             "--files", files, "--inbox", os.path.join(self.root, "inbox"),
             "--sessions", self.sessions, *as_user],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=environment)
        self.log = ""

    def tearDown(self):
        if self.server.poll() is None:
            self.server.kill()
            self.server.wait()
        self.server.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def read_log(self):
        """What the server has logged meanwhile; never waits."""
        while select.select([self.server.stderr], [], [], 0)[0]:
            chunk = os.read(self.server.stderr.fileno(), 65536)
            if not chunk:
                break
            self.log += chunk.decode()
        return None
