"""Hostile input to the real program: standard-input lines that are 10 MB long or
hold binary bytes and NUL, and VISA resources that try to leave /dev ("..", a
symlink, a plain path) or are very long. The program answers with a clear error,
opens nothing outside /dev (checked with strace), stays responsive and ends on
"exit"."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402


class StandardInput(dlaccept.SessionCase):
    def setUp(self):
        self.session = self.close_after(dlaccept.Session("STDIN0001", slots="1:6", scan="101:104", interval=1))

    def test_hostile_lines(self):
        prog = self.session.start_program()
        self.assertIsNotNone(prog.wait_window(120))
        self.assertIsNotNone(prog.ping("ready", 60))
        cases = [
            ("long", b"L" * (10 * 1024 * 1024)),
            ("binary", bytes(b for b in range(1, 256) if b != 0x0A)),
            ("nul", b"before\0after\0"),
            ("crlf", b"with carriage return\r"),
        ]
        for name, payload in cases:
            with prog.cond:
                start = len(prog.lines)
            t0 = time.monotonic()
            prog.send(payload)
            latency = prog.ping(name, 60)
            self.assertIsNotNone(latency, "no answer after the %s line" % name)
            self.assertIsNone(prog.proc.poll())
            echoed = prog.wait_line(lambda l: l.startswith("receive msg: ") and not l.startswith("receive msg: ping"),
                                    5, start)
            self.assertGreaterEqual(echoed, 0, "the %s line was not echoed" % name)
            print("%s line: echoed, next line answered after %.2f s" % (name, time.monotonic() - t0))
        long_echo = [l for l in prog.lines if l.startswith("receive msg: LLLL")]
        self.assertEqual(len(long_echo[0]), len("receive msg: ") + 10 * 1024 * 1024)
        self.assertIn("receive msg: with carriage return", prog.lines)
        # Lines that only look like the command do not end the program; "exit" does, at once.
        for line in (b"exit now", b" exit", b"exi\0t", b"EXIT"):
            prog.send(line)
        self.assertIsNotNone(prog.ping("still-here", 30))
        # Within a hang bound, no verdict on speed: nothing waited out, no thread
        # left to its stop timeout.
        status, took = prog.exit(15)
        print("ended %.2f s after \"exit\"" % took)
        self.assertEqual(status, 0)
        self.assertNotIn("线程未能按时结束", prog.errors())


class HostileResources(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="dlaccept-visa-")
        self.x = dlaccept.Xvfb()
        self.target = os.path.join(self.workdir, "target")
        with open(self.target, "w") as f:
            f.write("not a device\n")
        self.link = None
        if os.access("/dev", os.W_OK):
            self.link = "/dev/dlaccept-link-%d" % os.getpid()
            os.symlink(self.target, self.link)

    def tearDown(self):
        if self.link and os.path.islink(self.link):
            os.remove(self.link)
        self.x.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def opened(self, resource):
        """Runs the program on one resource under strace; its stderr and every path it opened."""
        trace = os.path.join(self.workdir, "trace.txt")
        err = os.path.join(self.workdir, "err.txt")
        with open(err, "wb") as e:
            proc = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=open,openat,creat", "-o", trace,
                                     dlaccept.program("datalogger"), resource],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=e, env=self.x.env())
            deadline = time.monotonic() + 60
            text = ""
            while time.monotonic() < deadline:
                with open(err, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                if "连接失败" in text:
                    break
                time.sleep(0.2)
            dlaccept.end_process(proc, grace=10)
        with open(trace, encoding="utf-8", errors="replace") as f:
            paths = re.findall(r'open(?:at)?\((?:[^,]*, )?"([^"]*)"', f.read())
        return text, paths

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_resources_outside_dev(self):
        long_name = "TCPIP0::" + "h" * 100000 + "::5025::SOCKET"
        cases = [
            "ASRL/dev/../" + self.target.lstrip("/") + "::INSTR",
            "ASRL/dev/" + "../" * 12 + self.target.lstrip("/") + "::INSTR",
            "ASRL" + self.target + "::INSTR",
            "USB0::0x1234::0x5678::../../" + self.target.lstrip("/") + "::INSTR",
            "ASRL" + "9" * 40 + "::INSTR",
            long_name,
            "ASRL/dev/\x01\x7f::INSTR",
        ]
        if self.link:
            cases.append("ASRL" + self.link + "::INSTR")
        real_target = os.path.realpath(self.target)
        for resource in cases:
            text, paths = self.opened(resource)
            shown = resource if len(resource) < 120 else resource[:60] + "...(%d chars)" % len(resource)
            self.assertIn("连接失败", text, "no clear error for %r" % shown)
            bad = [p for p in paths if os.path.realpath(p) == real_target or p == self.link
                   or (("/.." in p or p.startswith("..")) and "dlaccept" in p)]
            self.assertFalse(bad, "%r opened %s" % (shown, bad))
            reason = re.search(r"连接失败: ([^\n]*)", text).group(1)
            print("%s -> %s" % (shown, reason[:160]))


if __name__ == "__main__":
    unittest.main()
