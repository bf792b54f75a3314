"""A full disk under the real program: its directory (where its day files live)
is a small tmpfs that fills up in the middle of a run. The program must not
crash, must log the failed writes, must keep every reading it had already
stored, sound and exact, must store nothing twice or invented, and must store
again once space is back."""

import collections
import csv
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402


FAILED_WRITE = "批量插入失败|database or disk is full"


def fill(path):
    """Writes a file until the disk refuses more."""
    with open(path, "wb") as f:
        block = b"\0" * 65536
        try:
            while True:
                f.write(block)
                f.flush()
        except OSError:
            pass
        try:
            f.close()
        except OSError:
            pass


class FullDisk(dlaccept.SessionCase):
    def setUp(self):
        self.session = dlaccept.Session("FULLDISK", slots="1:8,2:8,3:8",
                                        scan=dlaccept.scan_range(range(1, 4), 40), interval=0.1, chan_time=0)
        self.mount = os.path.join(self.session.workdir, "app")
        os.makedirs(self.mount, exist_ok=True)
        size_kib = os.path.getsize(dlaccept.program("datalogger")) // 1024 + 8192
        if os.getuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size_kib, "tmpfs",
                                               self.mount]).returncode != 0:
            self.session.close()
            self.skipTest("a tmpfs cannot be mounted here (needs root)")
        self.close_after(self.session)

    def tearDown(self):
        for p in self.session.programs:
            p.stop()
        subprocess.run(["umount", "-l", self.mount])

    def test_disk_fills_during_run(self):
        prog = self.session.start_program()
        wid = self.session.start_run(prog)
        shots = dlaccept.shot_dir("fulldisk")
        self.assertTrue(self.session.wait_replies(2, 30))
        before, _ = dlaccept.stored_readings(self.session.data_dir)
        self.assertGreater(len(before), 0)

        filler = os.path.join(self.mount, "filler")
        fill(filler)
        self.assertLess(os.statvfs(self.mount).f_bavail, 2)
        # The day file and its WAL reuse the pages they have; the failures come once they must grow.
        deadline = time.monotonic() + 120
        while not re.search(FAILED_WRITE, prog.errors()) and time.monotonic() < deadline:
            self.assertIsNone(prog.proc.poll(), prog.errors()[-3000:])
            time.sleep(1)
        self.assertTrue(self.session.wait_replies(5, 60), "the run stopped on a full disk")
        self.assertIsNone(prog.proc.poll(), prog.errors()[-3000:])
        self.assertIsNotNone(prog.ping("full", 30))
        self.session.x.shot(wid, os.path.join(shots, "run-on-full-disk.png"))
        self.assertRegex(prog.errors(), FAILED_WRITE, "the failed writes are not logged")

        # Space comes back: the run stores again.
        os.remove(filler)
        first_after = len(dlaccept.served_replies(self.session.sim.log))
        self.assertTrue(self.session.wait_replies(6, 60))
        self.assertTrue(self.session.drain(prog))
        status, _ = prog.exit(20)
        self.assertEqual(status, 0, prog.errors()[-3000:])

        replies = dlaccept.served_replies(self.session.sim.log)
        served = [r for _, _, rs in replies for r in rs]
        later = [r for _, _, rs in replies[first_after + 1:] for r in rs]
        stored, _ = dlaccept.stored_readings(self.session.data_dir)
        for path in dlaccept.day_files(self.session.data_dir):
            self.assertEqual(dlaccept.integrity(path), "ok")
        counts = collections.Counter(stored)
        self.assertFalse([r for r, n in counts.items() if n > 1], "stored twice")
        self.assertFalse(set(counts) - set(served), "stored but never served")
        self.assertFalse(set(before) - set(counts), "readings stored before the disk filled are gone")
        self.assertFalse(set(later) - set(counts), "readings after space came back are not stored")
        print("served %d stored %d (before the disk filled %d)" % (len(served), len(stored), len(before)))
        print("failed writes logged: %d" % len(re.findall(FAILED_WRITE, prog.errors())))

    def test_disk_full_during_export(self):
        prog = self.session.start_program()
        wid = self.session.start_run(prog)
        shots = dlaccept.shot_dir("fulldisk")
        self.assertTrue(self.session.wait_replies(4, 30))
        self.assertTrue(self.session.drain(prog))
        served = dlaccept.served_readings(self.session.sim.log)
        before, _ = self.session.wait_stored(served)
        self.assertEqual(collections.Counter(before), collections.Counter(served))
        self.assertGreater(len(before), 0)

        # The export goes to the program's own directory, which is now full.
        filler = os.path.join(self.mount, "filler")
        fill(filler)
        self.assertIsNotNone(self.session.x.open_export(wid), "the export dialog did not open")
        self.assertTrue(self.session.x.export_click(dlaccept.EXPORT_TO_FILE))
        # The export's end shows as the program's passing message.
        self.assertIsNotNone(dlaccept.wait_until(self.session.x.message_window, 60),
                             "no message at the end of the export")
        self.session.x.shot_screen(os.path.join(shots, "export-on-full-disk.png"))
        self.assertIsNone(prog.proc.poll(), prog.errors()[-3000:])
        self.assertIsNotNone(prog.ping("after-export", 30))
        # The export thread removes what it wrote once it has failed.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and [n for n in os.listdir(self.mount) if n.endswith(".csv")]:
            time.sleep(0.5)
        self.assertEqual([n for n in os.listdir(self.mount) if n.endswith(".csv")], [],
                         "a failed export left a part behind")
        after, _ = dlaccept.stored_readings(self.session.data_dir)
        self.assertEqual(collections.Counter(after), collections.Counter(before))
        for path in dlaccept.day_files(self.session.data_dir):
            self.assertEqual(dlaccept.integrity(path), "ok")

        # With space back the same export writes the CSV, holding every stored reading.
        os.remove(filler)
        # The failure message goes by itself.
        self.assertTrue(dlaccept.wait_until(lambda: self.session.x.message_window() is None, 30),
                        "the failure message stays")
        self.assertIsNotNone(self.session.x.open_export(wid), "the export dialog did not open again")
        self.assertTrue(self.session.x.export_click(dlaccept.EXPORT_TO_FILE))
        deadline = time.monotonic() + 60
        csvs = []
        while not csvs and time.monotonic() < deadline:
            time.sleep(1)
            csvs = [n for n in os.listdir(self.mount) if n.endswith(".csv")]
        self.assertTrue(csvs, "no CSV once space was back")
        # Row k holds the k-th reading of every channel.
        rows_due = max(collections.Counter(channel for channel, _, _ in before).values())
        self.assertEqual(dlaccept.wait_csv_rows(os.path.join(self.mount, csvs[0]), rows_due), rows_due)
        self.session.x.shot_screen(os.path.join(shots, "export-after-space-back.png"))
        with open(os.path.join(self.mount, csvs[0]), encoding="utf-8-sig", newline="") as f:
            rows = list(csv.reader(f))
        self.assertGreater(len(rows), 10)
        status, _ = prog.exit(20)
        self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main()
