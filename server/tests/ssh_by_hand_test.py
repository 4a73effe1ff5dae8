"""vornapp-server's SSH listener against clients made by hand on paramiko (Debian's
python3-paramiko): clients that ignore the channel's window, sending data packets by hand
(sixteen connections from one address with a channel and no shell, and sessions that send
past the window, leave the server's memory within a few megabytes of idle; those past the
window are ended, logged and counted, and a caller beside them keeps working), and keys sent
with the shell's request, before the program has started. Over loopback, each wait and each
load bounded. CTest passes the server and the program in VORNAPP_SERVER and VORNAPP."""

import os
import re
import signal
import socket
import time
import unittest

import paramiko
from paramiko.common import cMSG_CHANNEL_DATA
from paramiko.message import Message

from support.server_case import ServerTestCase, wait_for as wait_until

WAIT = 30  # seconds, for anything the server is to do
PACKET = 32 * 1024  # each hand-made data packet
FLOOD = 16 * 1024 * 1024  # what each hostile connection sends, far past any window
CONNECTIONS = 16  # --max-connections-per-address
# How far above idle the server's resident memory may go while the floods last.
MOST_GROWTH = 24 * 1024 * 1024


def wait_for(condition, what, wait=WAIT):
    return wait_until(condition, what, wait)


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


class Caller:
    """One SSH connection on paramiko, authenticated with "none", from `source`."""

    def __init__(self, port, source="127.0.0.1"):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=WAIT,
                                               source_address=(source, 0))
        self.transport = paramiko.Transport(self.socket)
        self.transport.start_client(timeout=WAIT)
        self.transport.auth_none("caller")
        self.channel = self.transport.open_session(timeout=WAIT)

    def shell(self):
        self.channel.get_pty("xterm", 80, 25)
        self.channel.invoke_shell()

    def flood(self, total):
        """Sends `total` bytes of keys in data packets, whatever window the server gave; False
        once the server has closed the connection."""
        payload = b"x" * PACKET
        sent = 0
        try:
            while sent < total and self.transport.is_active():
                message = Message()
                message.add_byte(cMSG_CHANNEL_DATA)
                message.add_int(self.channel.remote_chanid)
                message.add_string(payload)
                self.transport._send_user_message(message)
                sent += PACKET
        except (OSError, EOFError, paramiko.SSHException):
            return False
        return self.transport.is_active()

    def received(self, wait):
        """What the channel brought within `wait` seconds."""
        got = b""
        deadline = time.monotonic() + wait
        self.channel.settimeout(0.2)
        while time.monotonic() < deadline:
            try:
                chunk = self.channel.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            got += chunk
        return got

    def close(self):
        self.transport.close()
        self.socket.close()


class SshByHandTest(ServerTestCase):
    def setUp(self):
        # Under AddressSanitizer, what the server frees is held back in a quarantine, which its
        # resident memory would show as kept; without it, that memory is used again.
        environment = dict(os.environ)
        environment["ASAN_OPTIONS"] = ":".join(
            filter(None, [environment.get("ASAN_OPTIONS"), "quarantine_size_mb=0"]))
        self.start_server("vornapp-ssh-window-test-",
                          ["--ssh", "127.0.0.1:0", "--metrics", "127.0.0.1:0",
                           "--state", "{root}/state", "--instance", "window-test", "--threads", "2"],
                          environment)
        listening = wait_for(lambda: self.read_log() or
                             re.search(r"listening for SSH on 127\.0\.0\.1:(\d+)", self.log),
                             "the server to listen")
        self.port = int(listening.group(1))
        self.callers = []

    def tearDown(self):
        for caller in self.callers:
            caller.close()
        super().tearDown()

    def caller(self, source="127.0.0.1"):
        made = Caller(self.port, source)
        self.callers.append(made)
        return made

    def test_input_past_the_window_is_never_kept(self):
        bystander = self.caller("127.0.0.2")
        bystander.shell()
        self.assertIn(b"Press Enter!", bystander.received(5))
        idle = resident_bytes(self.server.pid)

        # Sixteen connections with a channel and no shell: their keys are not kept.
        hoarders = [self.caller() for _ in range(CONNECTIONS - 1)]
        most = idle
        for hoarder in hoarders:
            hoarder.flood(FLOOD)
            most = max(most, resident_bytes(self.server.pid))
        self.assertLess(most - idle, MOST_GROWTH, f"idle {idle}, at most {most}")
        for hoarder in hoarders:
            hoarder.close()
        self.callers = [bystander]

        # Sessions that send past the window: each ended as OpenSSH ends such a peer.
        floods = []
        for _ in range(4):
            flooder = self.caller()
            flooder.shell()
            floods.append(flooder)
        for flooder in floods:
            self.assertFalse(flooder.flood(FLOOD))
            most = max(most, resident_bytes(self.server.pid))
        self.assertLess(most - idle, MOST_GROWTH, f"idle {idle}, at most {most}")
        wait_for(lambda: self.read_log() or
                 self.log.count("channel: rcvd too much data") == len(floods),
                 "every flood's end in the log")
        wait_for(lambda: self.read_log() or
                 len(re.findall(r"ssh session \d+ end: protocol error", self.log)) == len(floods),
                 "every flooded session's end")

        # The caller beside them goes on.
        bystander.channel.send(b"\r")
        self.assertIn(b"Courier Application", bystander.received(5))
        print(f"idle {idle} bytes, at most {most} bytes during the floods")

        self.server.send_signal(signal.SIGTERM)
        self.assertEqual(self.server.wait(timeout=WAIT), 0)

    def test_keys_before_the_start_are_only_keys(self):
        caller = self.caller()
        caller.channel.get_pty("xterm", 80, 25)
        caller.channel.invoke_shell()
        caller.channel.send(b"\x03\x1c\r")  # before the program has taken its terminal
        seen = caller.received(5)
        self.assertIn(b"Courier Application", seen)  # the Enter took the title to the menu
        self.assertNotIn(b"^C", seen)
        self.assertNotIn(b"^\\", seen)
        self.assertFalse(caller.channel.closed)
        self.read_log()
        self.assertNotIn(" end: ", self.log)


if __name__ == "__main__":
    unittest.main()
