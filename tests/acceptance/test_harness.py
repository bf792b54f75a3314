"""The harness itself. Its X servers: a burst of them started at once on two busy
cores gives as many live servers, each on its own display, and a client holding one
server's cookie cannot reach another server. Its test cases: a failed one keeps its
folder and ends its message with the program's last words, however it failed."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402

SERVERS = 20
BUSY_CORES = 2


def xdpyinfo(env):
    return subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)


class XServerBurst(unittest.TestCase):
    def setUp(self):
        # This process and all it starts (servers, xauth, probes) share two cores, each
        # kept busy by a spinning process, as on a small CI machine beside a build.
        self.cores = sorted(os.sched_getaffinity(0))[:BUSY_CORES]
        os.sched_setaffinity(0, self.cores)
        self.spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in self.cores]
        self.servers = []

    def tearDown(self):
        for spinner in self.spinners:
            dlaccept.end_process(spinner)
        for server in self.servers:
            server.close()

    def test_burst_gives_own_servers(self):
        barrier = threading.Barrier(SERVERS)
        started = [None] * SERVERS
        errors = []

        def start(i):
            barrier.wait()
            try:
                started[i] = dlaccept.Xvfb()
            except (RuntimeError, OSError, subprocess.SubprocessError) as e:
                errors.append("server %d: %s" % (i, e))

        threads = [threading.Thread(target=start, args=(i,)) for i in range(SERVERS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.servers = [s for s in started if s is not None]
        self.assertFalse(errors, errors)
        self.assertEqual(len(self.servers), SERVERS)

        displays = [s.display for s in self.servers]
        self.assertEqual(len(set(displays)), SERVERS, "servers share a display: %s" % sorted(displays))
        for s in self.servers:
            self.assertIsNone(s.proc.poll(), "the server of %s has ended" % s.display)
            answer = s.run("xdpyinfo")
            self.assertEqual(answer.returncode, 0, "%s: %s" % (s.display, answer.stderr.decode()[-300:]))
            self.assertRegex(answer.stdout.decode(), r"name of display:\s+%s\b" % s.display)

        # Each one's cookie opens no other server; no cookie at all opens none.
        for i, own in enumerate(self.servers):
            other = self.servers[(i + 1) % SERVERS]
            env = own.env({"DISPLAY": other.display})
            self.assertNotEqual(xdpyinfo(env).returncode, 0,
                                "a client with the cookie of %s reached %s" % (own.display, other.display))
            env = own.env({"XAUTHORITY": os.devnull})
            self.assertNotEqual(xdpyinfo(env).returncode, 0, "a client without a cookie reached %s" % own.display)
        # No start was lost on the way: a server ends by itself when its number is read
        # before the newline that follows it.
        ended = [f for s in self.servers for f in s.failures if "ended" in f]
        self.assertFalse(ended, "servers ended while starting: %s" % ended)
        print("%d servers on cores %s: %s" % (SERVERS, self.cores, " ".join(displays)))


class FakeSession:
    """What SessionCase needs of a session: a folder with a program's standard error."""

    def __init__(self):
        self.workdir = tempfile.mkdtemp(prefix="dlaccept-harness-")
        with open(os.path.join(self.workdir, "program-1.err"), "w") as f:
            f.write("early lines\n" * 2000 + "the program's last words\n")
        self.closed = []

    def close(self, remove=True):
        self.closed.append(remove)
        if remove:
            shutil.rmtree(self.workdir, ignore_errors=True)


class KeptOnFailure(unittest.TestCase):
    # Where the inner test fails (None: nowhere), and how: an assertion or an error.
    CASES = [(None, None), ("setUp", "assert"), ("test", "assert"), ("test", "error"), ("tearDown", "assert"),
             ("test", "subtest")]

    def test_failed_case_keeps_folder(self):
        for where, how in self.CASES:
            with self.subTest(where=where, how=how):
                session = FakeSession()
                self.addCleanup(shutil.rmtree, session.workdir, True)

                class Inner(dlaccept.SessionCase):
                    def trip(inner, part):
                        if where != part:
                            return
                        if how == "error":
                            raise RuntimeError("broken in %s" % part)
                        if how == "subtest":
                            with inner.subTest(row=1):
                                inner.fail("failed in %s" % part)
                            return
                        inner.fail("failed in %s" % part)

                    def setUp(inner):
                        inner.close_after(session)
                        inner.trip("setUp")

                    def tearDown(inner):
                        inner.trip("tearDown")

                    def test_it(inner):
                        inner.trip("test")

                result = unittest.TestResult()
                Inner("test_it").run(result)
                failed = where is not None
                self.assertEqual(len(result.failures) + len(result.errors), int(failed))
                self.assertEqual(session.closed, [not failed])
                self.assertEqual(os.path.isdir(session.workdir), failed)
                if failed:
                    message = (result.failures + result.errors)[0][1]
                    self.assertIn("kept for a look: %s" % session.workdir, message)
                    self.assertIn("the program's last words", message)
                    self.assertLess(message.count("early lines"), 2000)


if __name__ == "__main__":
    unittest.main()
