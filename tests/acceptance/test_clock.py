"""Runs across midnight and across both daylight-saving nights, with the clocks of
the real program and of the simulator moved together by libfaketime: every
served reading is stored exactly once, in the day file of its local date and the
shard table that the store's six-hour rule names, and a curve keeps its
identifier in every day file of the run."""

import collections
import datetime
import os
import sys
import time
import unittest
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402

# The variant for programs with several threads (faketime -m).
LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
BLOCK_MS = 6 * 3600 * 1000


def expected_table(curve_id, ms, zone):
    """The shard table of an instant: six-hour blocks of elapsed time from its local midnight."""
    local = datetime.datetime.fromtimestamp(ms / 1000, zone)
    midnight = int(datetime.datetime(local.year, local.month, local.day, tzinfo=zone).timestamp() * 1000)
    start = midnight + (ms - midnight) // BLOCK_MS * BLOCK_MS

    def text(t):
        return datetime.datetime.fromtimestamp(t / 1000, zone).strftime("%Y%m%d_%H%M%S")
    return "curve_%d_batch_%s_%s" % (curve_id, text(start), text(start + BLOCK_MS - 1))


@unittest.skipUnless(os.path.exists(LIBFAKETIME), "libfaketime (Debian package faketime) is not installed")
class ClockBoundaries(unittest.TestCase):
    def run_across(self, zone_name, local_start, seconds, expect_days):
        zone = zoneinfo.ZoneInfo(zone_name)
        os.environ["TZ"] = zone_name
        time.tzset()
        start = datetime.datetime.strptime(local_start, "%Y-%m-%d %H:%M:%S").replace(tzinfo=zone)
        offset = int(start.timestamp() - time.time())
        env = dict(os.environ)
        env.update({"TZ": zone_name, "LD_PRELOAD": LIBFAKETIME, "FAKETIME": "%+d" % offset,
                    # The sanitizer build's runtime must otherwise be the first library.
                    "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                           "verify_asan_link_order=0"]))})
        session = dlaccept.Session("CLOCK" + start.strftime("%m%d"), slots="1:0,2:6", scan="101:106,201:204",
                                   interval=0.5, chan_time=1, env=env)
        try:
            prog = session.start_program(env_extra={k: env[k] for k in ("TZ", "LD_PRELOAD", "FAKETIME",
                                                                        "ASAN_OPTIONS")})
            session.start_run(prog)
            end = start.timestamp() + seconds
            while time.time() + offset < end:
                self.assertIsNone(prog.proc.poll(), prog.errors()[-2000:])
                time.sleep(1)
            self.assertTrue(session.drain(prog))
            status, _ = prog.exit(15)
            self.assertEqual(status, 0, prog.errors()[-2000:])

            served = dlaccept.served_readings(session.sim.log)
            stored, files = dlaccept.stored_readings(session.data_dir)
            self.assertEqual(collections.Counter(served), collections.Counter(stored),
                             "served and stored differ")
            self.assertEqual(sorted(files), ["%s.db" % d for d in expect_days])
            # One identifier per curve in every file of the run.
            names = [files[f]["curves"] for f in sorted(files)]
            for other in names[1:]:
                self.assertEqual(other, names[0])
            # Every row sits in the file of its local date and the table of its block.
            for path in dlaccept.day_files(session.data_dir):
                self.assertEqual(dlaccept.integrity(path), "ok")
                day = os.path.basename(path)[:8]
                db = dlaccept.sqlite3.connect(path)
                try:
                    for table in files[os.path.basename(path)]["tables"]:
                        for curve_id, ms in db.execute('SELECT curve_id, timestamp FROM "%s"' % table):
                            self.assertEqual(datetime.datetime.fromtimestamp(ms / 1000, zone).strftime("%Y%m%d"),
                                             day)
                            self.assertEqual(table, expected_table(curve_id, ms, zone))
                finally:
                    db.close()
            return served, files
        finally:
            dlaccept.keep_failed(self, session)

    def test_midnight(self):
        served, files = self.run_across("Asia/Shanghai", "2026-06-30 23:59:40", 35, ["20260630", "20260701"])
        days = collections.Counter(t[:10] for _, t, _ in served)
        self.assertGreater(days["2026-06-30"], 0)
        self.assertGreater(days["2026-07-01"], 0)

    def test_spring_forward(self):
        # Europe/Berlin: 02:00 CET becomes 03:00 CEST.
        served, files = self.run_across("Europe/Berlin", "2026-03-29 01:59:40", 35, ["20260329"])
        hours = collections.Counter(t[11:13] for _, t, _ in served)
        self.assertGreater(hours["01"], 0)
        self.assertGreater(hours["03"], 0)
        self.assertEqual(hours["02"], 0)

    def test_fall_back(self):
        # Europe/Berlin: 03:00 CEST becomes 02:00 CET, the hour after 02:00 comes twice.
        served, files = self.run_across("Europe/Berlin", "2026-10-25 02:59:40", 35, ["20261025"])
        seconds = [t[11:19] for _, t, _ in served]
        self.assertTrue(any(s.startswith("02:59") for s in seconds))
        self.assertTrue(any(s.startswith("02:00") for s in seconds))


if __name__ == "__main__":
    unittest.main()
