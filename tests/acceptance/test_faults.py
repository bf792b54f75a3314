"""Instrument misbehaviour in the middle of a run, each fault in a test of its own,
with the real program against the simulator: no crash, no reading stored twice,
no reading stored that the instrument did not send, and what must be dropped is
logged."""

import collections
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402


class InstrumentFaults(dlaccept.SessionCase):
    SLOTS = "1:0,2:6"
    SCAN = "101:110,201:204"

    def setUp(self):
        self.session = self.close_after(dlaccept.Session("FAULT%s" % self._testMethodName[5:13].upper(), slots=self.SLOTS,
                                        scan=self.SCAN, interval=0.5, chan_time=1))
        self.prog = self.session.start_program()
        self.wid = self.session.start_run(self.prog)
        self.assertTrue(self.session.wait_replies(3, 30))

    def alive(self):
        self.assertIsNone(self.prog.proc.poll(), "the program ended:\n" + self.prog.errors()[-3000:])
        self.assertIsNotNone(self.prog.ping("alive", 30), "the GUI thread no longer answers")

    def finish(self, may_lose=()):
        """Drains the run, ends the program and compares what was served with what was stored.
        Readings in `may_lose` (served but never received whole) may be missing; nothing else."""
        self.alive()
        self.assertTrue(self.session.drain(self.prog, 90), "the program never fetched what the instrument held")
        status, took = self.prog.exit(15)
        self.assertEqual(status, 0, self.prog.errors()[-3000:])
        served = dlaccept.served_readings(self.session.sim.log)
        stored, _ = dlaccept.stored_readings(self.session.data_dir)
        for path in dlaccept.day_files(self.session.data_dir):
            self.assertEqual(dlaccept.integrity(path), "ok")
        stored_count = collections.Counter(stored)
        dup = {r: n for r, n in stored_count.items() if n > 1}
        self.assertFalse(dup, "stored twice: %s" % list(dup.items())[:5])
        invented = set(stored_count) - set(served)
        self.assertFalse(invented, "stored but never served: %s" % sorted(invented)[:5])
        missing = set(served) - set(stored_count) - set(may_lose)
        self.assertFalse(missing, "served but not stored: %d, e.g. %s" % (len(missing), sorted(missing)[:5]))
        self.assertGreater(len(stored), 100)
        return served, stored

    def replies_between(self, t0, t1):
        """Readings of the R? replies the simulator sent between two of its log times."""
        return [r for when, _, readings in dlaccept.served_replies(self.session.sim.log) if t0 <= when <= t1
                for r in readings]

    def sim_now(self):
        return time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime()) + ".%03d" % (time.time() * 1000 % 1000)

    def test_silence(self):
        # Silent for less than the program's patience: the run goes on afterwards.
        self.session.sim.control("SIM:FAULT:SILENT ON")
        time.sleep(8)
        self.alive()
        self.session.sim.control("SIM:FAULT:SILENT OFF")
        self.assertTrue(self.session.wait_replies(4, 60), "the run did not go on after the silence")
        self.finish()

    def test_delay_beyond_timeout(self):
        # Replies come later than the 5 s the program waits: late answers must not be
        # taken for the answers of later queries.
        t0 = self.sim_now()
        self.session.sim.control("SIM:FAULT:DELAY 6500")
        time.sleep(14)
        self.session.sim.control("SIM:FAULT:DELAY 0")
        t1 = self.sim_now()
        self.assertTrue(self.session.wait_replies(4, 60), "the run did not go on after the delays")
        self.finish(may_lose=self.replies_between(t0, t1))

    def test_oversized_batch(self):
        # One R? reply longer than the program reads at once (the batch repeated).
        t0 = self.sim_now()
        self.session.sim.control("SIM:FAULT:BIGBATCH 1")
        self.assertTrue(self.session.wait_replies(4, 60))
        t1 = self.sim_now()
        self.finish(may_lose=self.replies_between(t0, t1))

    def test_malformed_fields(self):
        # A reading with a field missing, one with an unreadable value, one with an impossible date.
        for kind in ("FIELDS", "VALUE", "DATE"):
            self.session.sim.control("SIM:FAULT:MALFORMED %s,1" % kind)
            self.assertTrue(self.session.wait_replies(2, 30))
        self.finish()
        log = self.prog.errors()
        self.assertIn("存在不完整的数据记录，已忽略", log)
        self.assertIn("Invalid voltage format: +ERROR", log)
        self.assertIn("无效的日期时间格式", log)

    def test_extra_line(self):
        # One more line after each of the next replies: the answers must not slip by one.
        t0 = self.sim_now()
        self.session.sim.control("SIM:FAULT:EXTRA 3")
        self.assertTrue(self.session.wait_replies(6, 60))
        t1 = self.sim_now()
        self.finish(may_lose=self.replies_between(t0, t1))

    def test_dropped_connection(self):
        # The instrument closes the connection and takes none for a while: the program
        # notices and shows its reconnect view; a press on it connects again, which stops
        # the scan, and the run drains.
        t0 = self.sim_now()
        self.session.sim.control("SIM:FAULT:REFUSE ON")
        self.session.sim.control("SIM:FAULT:DROP")
        t1 = self.sim_now()
        deadline = time.monotonic() + 60
        while "仪器连接丢失" not in self.prog.errors() and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertIn("仪器连接丢失", self.prog.errors())
        self.alive()
        self.session.sim.control("SIM:FAULT:REFUSE OFF")
        shots = dlaccept.shot_dir("faults")
        self.assertTrue(dlaccept.wait_until(lambda: self.session.x.reconnect_view_shown(self.wid), 30),
                        "no reconnect view")
        self.session.x.shot(self.wid, os.path.join(shots, "reconnect-view.png"))
        aborts = self.session.received_count("ABOR")
        self.session.x.click(self.wid, *dlaccept.RECONNECT_BUTTON)
        # The new connection stops the scan; the program fetches what it still holds.
        self.assertTrue(self.session.wait_received("ABOR", aborts + 1, 60), "no reconnection after the press")
        self.finish(may_lose=self.replies_between(t0, t1))


if __name__ == "__main__":
    unittest.main()
