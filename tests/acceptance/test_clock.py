"""Runs across midnight and across both daylight-saving nights, with the clocks of
the real program and of the simulator moved together by libfaketime: every
served reading is stored exactly once, at its true instant, in time order, in the
day file of its local date and the shard table that the store's six-hour rule
names, and a curve keeps its identifier in every day file of the run."""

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


def true_instant(text, zone, first_ms, last_ms):
    """Epoch ms of a served reading's local time text. In the hour a zone repeats the
    text stands for two instants an hour apart; only one lies within the run."""
    naive = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")
    candidates = {round(naive.replace(tzinfo=zone, fold=fold).timestamp() * 1000) for fold in (0, 1)}
    inside = [ms for ms in candidates if first_ms <= ms <= last_ms]
    if len(inside) != 1:
        raise AssertionError("%s: instants %s, run from %d to %d" % (text, sorted(candidates), first_ms, last_ms))
    return inside[0]


def expected_table(curve_id, ms, zone):
    """The shard table of an instant: six-hour blocks of elapsed time from its local midnight."""
    local = datetime.datetime.fromtimestamp(ms / 1000, zone)
    midnight = int(datetime.datetime(local.year, local.month, local.day, tzinfo=zone).timestamp() * 1000)
    start = midnight + (ms - midnight) // BLOCK_MS * BLOCK_MS

    def text(t):
        return datetime.datetime.fromtimestamp(t / 1000, zone).strftime("%Y%m%d_%H%M%S")
    return "curve_%d_batch_%s_%s" % (curve_id, text(start), text(start + BLOCK_MS - 1))


@unittest.skipUnless(os.path.exists(LIBFAKETIME), "libfaketime (Debian package faketime) is not installed")
class ClockBoundaries(dlaccept.SessionCase):
    # Seconds of the fake clock from the programs' start to the boundary: a start that
    # comes later than MARGIN before it gives the run no readings on the first side, and
    # the next try starts further ahead.
    LEADS = (45, 120, 300)
    MARGIN = 8

    def start_before(self, zone_name, boundary, lead):
        """Simulator and program on clocks that read `lead` s before `boundary` now, a run
        started; (session, program, clock offset), or None when the run came less than
        MARGIN s before the boundary."""
        offset = int(boundary.timestamp() - lead - time.time())
        env = dict(os.environ)
        env.update({"TZ": zone_name, "LD_PRELOAD": LIBFAKETIME, "FAKETIME": "%+d" % offset,
                    # The sanitizer build's runtime must otherwise be the first library.
                    "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                           "verify_asan_link_order=0"]))})
        session = self.close_after(dlaccept.Session("CLOCK" + boundary.strftime("%m%d"), slots="1:0,2:6",
                                                    scan="101:106,201:204", interval=0.5, chan_time=1, env=env))
        prog = session.start_program(env_extra={k: env[k] for k in ("TZ", "LD_PRELOAD", "FAKETIME", "ASAN_OPTIONS")})
        session.start_run(prog)
        # The simulator has taken INIT and served readings by now.
        left = boundary.timestamp() - (time.time() + offset)
        if left >= self.MARGIN:
            return session, prog, offset
        print("the run started %.1f s before the boundary, %d s after the programs: again further ahead"
              % (left, lead - left))
        session.close()
        return None

    def run_across(self, zone_name, boundary_utc, after, expect_days):
        """A run from before the boundary (an ISO time in UTC) to `after` s beyond it."""
        zone = zoneinfo.ZoneInfo(zone_name)
        os.environ["TZ"] = zone_name
        time.tzset()
        boundary = datetime.datetime.fromisoformat(boundary_utc + "+00:00")
        started = None
        for lead in self.LEADS:
            started = self.start_before(zone_name, boundary, lead)
            if started:
                break
        self.assertIsNotNone(started, "no run started %d s before the boundary" % self.MARGIN)
        session, prog, offset = started
        start_ms = (boundary.timestamp() - lead) * 1000
        end = boundary.timestamp() + after
        while time.time() + offset < end:
            self.assertIsNone(prog.proc.poll(), prog.errors()[-2000:])
            time.sleep(1)
        self.assertTrue(session.drain(prog))
        status, _ = prog.exit(15)
        self.assertEqual(status, 0, prog.errors()[-2000:])

        served = dlaccept.served_readings(session.sim.log)
        stored, files = dlaccept.stored_readings(session.data_dir, instants=True)
        # The readings were taken between the start and the drain, a minute either side at most.
        first_ms, last_ms = start_ms - 60000, (time.time() + offset + 60) * 1000
        truth = [(channel, true_instant(text, zone, first_ms, last_ms), value) for channel, text, value in served]
        missing, extra, dup = dlaccept.compare(truth, stored)
        if missing or extra or dup:
            self.fail("served and stored differ: %d missing %s, %d not served %s, %d twice %s"
                      % (len(missing), sorted(missing)[:5], len(extra), sorted(extra)[:5], len(dup),
                         sorted(dup)[:5]))
        self.assertEqual(sorted(files), ["%s.db" % d for d in expect_days])
        # One identifier per curve in every file of the run.
        names = [files[f]["curves"] for f in sorted(files)]
        for other in names[1:]:
            self.assertEqual(other, names[0])
        # Every row sits in the file of its local date and the table of its block, and
        # each curve's rows were written in time order.
        last_written = {}
        for path in dlaccept.day_files(session.data_dir):
            self.assertEqual(dlaccept.integrity(path), "ok")
            day = os.path.basename(path)[:8]
            db = dlaccept.sqlite3.connect(path)
            try:
                tables = files[os.path.basename(path)]["tables"]
                for table in sorted(tables, key=lambda t: t.split("_batch_")[1]):
                    for curve_id, ms in db.execute('SELECT curve_id, timestamp FROM "%s" ORDER BY id' % table):
                        self.assertEqual(datetime.datetime.fromtimestamp(ms / 1000, zone).strftime("%Y%m%d"),
                                         day)
                        self.assertEqual(table, expected_table(curve_id, ms, zone))
                        self.assertGreater(ms, last_written.get(curve_id, -1), "%s out of order" % table)
                        last_written[curve_id] = ms
            finally:
                db.close()
        return served, files

    def test_midnight(self):
        served, files = self.run_across("Asia/Shanghai", "2026-06-30T16:00:00", 15, ["20260630", "20260701"])
        days = collections.Counter(t[:10] for _, t, _ in served)
        self.assertGreater(days["2026-06-30"], 0)
        self.assertGreater(days["2026-07-01"], 0)

    def test_spring_forward(self):
        # Europe/Berlin: 02:00 CET becomes 03:00 CEST.
        served, files = self.run_across("Europe/Berlin", "2026-03-29T01:00:00", 15, ["20260329"])
        hours = collections.Counter(t[11:13] for _, t, _ in served)
        self.assertGreater(hours["01"], 0)
        self.assertGreater(hours["03"], 0)
        self.assertEqual(hours["02"], 0)

    def test_fall_back(self):
        # Europe/Berlin: 03:00 CEST becomes 02:00 CET, the hour after 02:00 comes twice:
        # the readings after the change are stored just after those of 02:59 CEST, not
        # an hour before them.
        served, files = self.run_across("Europe/Berlin", "2026-10-25T01:00:00", 15, ["20261025"])
        seconds = [t[11:19] for _, t, _ in served]
        self.assertTrue(any(s.startswith("02:59") for s in seconds))
        self.assertTrue(any(s.startswith("02:00") for s in seconds))


if __name__ == "__main__":
    unittest.main()
