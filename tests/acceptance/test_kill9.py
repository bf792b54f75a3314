"""kill -9 at random moments of a run through the real program: every day file
stays sound, at most the readings of the pass being stored when the process
died are missing, nothing is stored twice or invented, and starting again works.
CI runs 120 channels at 1 s; DL_ACCEPT_FULL=1 runs
the 600 channels of the 15-slot mainframe."""

import collections
import os
import random
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402


class KillNine(dlaccept.SessionCase):
    def setUp(self):
        slots = range(1, 16) if os.environ.get("DL_ACCEPT_FULL") else range(1, 4)
        self.session = self.close_after(dlaccept.Session("KILL9", slots=",".join("%d:8" % s for s in slots),
                                        scan=dlaccept.scan_range(slots, 40), interval=1, chan_time=1))

    def test_kill_at_random_moments(self):
        rng = random.Random(int(os.environ.get("DL_ACCEPT_SEED", time.time())))
        shots = dlaccept.shot_dir("kill9")
        for round_ in range(3):
            prog = self.session.start_program()
            self.assertIsNotNone(prog.wait_window(600), prog.errors()[-2000:])
            first = len(dlaccept.served_replies(self.session.sim.log))
            self.session.start_run(prog)
            time.sleep(rng.uniform(1.0, 6.0))
            prog.kill(signal.SIGKILL)
            self.assertEqual(prog.proc.returncode, -signal.SIGKILL)

            replies = dlaccept.served_replies(self.session.sim.log)[first:]
            served = [r for _, _, readings in replies for r in readings]
            files = dlaccept.day_files(self.session.data_dir)
            self.assertTrue(files)
            for path in files:
                self.assertEqual(dlaccept.integrity(path), "ok", path)
            stored, _ = dlaccept.stored_readings(self.session.data_dir)
            counts = collections.Counter(stored)
            self.assertFalse([r for r, n in counts.items() if n > 1], "stored twice after kill %d" % round_)
            self.assertFalse(set(counts) - set(served), "stored but never served after kill %d" % round_)
            # The store commits in the order the replies came. A kill can lose what the
            # program had received and not yet committed: the replies after the last one
            # with a stored reading (several when the commit waited behind queued batches),
            # and what of that one is not stored yet. Every earlier reply is stored whole.
            committed = [i for i, (_, _, readings) in enumerate(replies) if set(readings) & set(counts)]
            first_uncommitted = committed[-1] if committed else 0
            uncommitted = {r for _, _, readings in replies[first_uncommitted:] for r in readings}
            missing = set(served) - set(counts) - uncommitted
            self.assertFalse(missing, "kill %d: %d readings of committed passes missing, e.g. %s"
                             % (round_, len(missing), sorted(missing)[:3]))
            self.assertGreater(len(stored), 0)
            print("kill %d: served %d in %d replies, stored %d, lost %d of the last %d replies" % (
                round_, len(served), len(replies), len(stored), len(set(served) - set(counts)),
                len(replies) - first_uncommitted))

        # Starting again after the last kill works: a new run stores again, and ends cleanly.
        prog = self.session.start_program()
        self.assertIsNotNone(prog.wait_window(600))
        first = len(dlaccept.served_replies(self.session.sim.log))
        wid = self.session.start_run(prog)
        self.assertTrue(self.session.wait_replies(3, 60))
        self.session.x.shot(wid, os.path.join(shots, "running-after-kills.png"))
        self.assertTrue(self.session.drain(prog))
        status, _ = prog.exit(15)
        self.assertEqual(status, 0)
        served = [r for _, _, rs in dlaccept.served_replies(self.session.sim.log)[first:] for r in rs]
        stored, _ = dlaccept.stored_readings(self.session.data_dir)
        self.assertEqual(collections.Counter(served), collections.Counter(stored))
        for path in dlaccept.day_files(self.session.data_dir):
            self.assertEqual(dlaccept.integrity(path), "ok")
            self.assertEqual(dlaccept.journal_mode(path), "delete")


if __name__ == "__main__":
    unittest.main()
