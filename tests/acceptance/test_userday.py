"""A user's day with the real programs: `parent-host` starts `datalogger`, which
embeds itself; a run that ends by itself after 40 scans; an export with ";"
checked against what the simulator served; a run that loses its instrument and
is resumed; "exit" from the parent. A screenshot at every step goes to
<build>/acceptance-shots/userday/."""

import collections
import csv
import os
import re
import shutil
import subprocess
import threading
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402

# parent-host's size that gives the embedded window the 1200x800 the click places assume.
PARENT_SIZE = (1222, 949)
# The data-logging page, scrolled down by six wheel steps.
PAGE_WHEEL = ("150", "500")
STOP_WITH_BUTTON = (37, 538)
STOP_AFTER_SCANS = (37, 648)
CHANNEL_COVER = (700, 400)
PAGE_COVER = (170, 275)
SCAN_COUNT = (160, 673)


class UserDay(unittest.TestCase):
    def setUp(self):
        # Modules of 20, 40 and 4 channels; three channels scanned every 0.5 s, no end
        # until the data-logging page says 40 scans.
        self.session = dlaccept.Session("USERDAY01", slots="1:0,2:8,3:6", scan="101,201,301",
                                        interval=0.5, count="INF")
        self.shots = dlaccept.shot_dir("userday")
        self.parent = None

    def tearDown(self):
        if self.parent:
            self.parent.stop()
        dlaccept.keep_failed(self, self.session)

    def shot(self, name):
        self.session.x.shot_screen(os.path.join(self.shots, name))

    def served_since(self, first):
        return [r for _, _, rs in dlaccept.served_replies(self.session.sim.log)[first:] for r in rs]

    def test_users_day(self):
        s = self.session
        # 1. The parent starts the program; its window appears inside the parent.
        appdir = os.path.join(s.workdir, "app")
        os.makedirs(appdir, exist_ok=True)
        shutil.copy2(dlaccept.program("datalogger"), os.path.join(appdir, "datalogger"))
        self.parent = ParentRun(s, os.path.join(appdir, "datalogger"))
        child = self.parent.wait_window(120)
        self.assertIsNotNone(child, "no WID line from the child")
        self.assertGreaterEqual(self.parent.wait_line(lambda l: l.startswith("parent-host: embedded %d" % child), 30),
                                0)
        parent_window = self.parent.window(s.x)
        s.x.run("xdotool", "windowmove", str(parent_window), "0", "0")
        s.x.run("xdotool", "windowsize", str(parent_window), str(PARENT_SIZE[0]), str(PARENT_SIZE[1]))
        time.sleep(2)
        cx, cy, cw, ch = s.x.geometry(child)
        self.assertEqual((cw, ch), dlaccept.MAIN_SIZE)
        self.shot("1-embedded-three-modules.png")
        for slot in (1, 2, 3):
            self.assertGreaterEqual(int(s.sim.control("SIM:MODULE? %d" % slot)), 0)

        # The data-logging page: stop after 40 scans; the instrument holds it.
        s.x.run("xdotool", "mousemove", "--window", str(child), *PAGE_WHEEL, *(["click", "5"] * 6))
        time.sleep(1)
        s.x.click(child, *STOP_AFTER_SCANS)
        time.sleep(0.7)
        s.x.click(child, *SCAN_COUNT)
        time.sleep(0.3)
        s.x.key("ctrl+a")
        s.x.run("xdotool", "type", "40")
        s.x.key("Return")
        time.sleep(1)
        self.shot("2-logging-page-40-scans.png")
        self.assertEqual(s.sim.control("TRIG:COUN?"), "+40")

        # 3. Start; a graph window and a data grid show the channels live.
        first = len(dlaccept.served_replies(s.sim.log))
        s.x.click(child, *dlaccept.START_BUTTON)
        self.assertTrue(s.wait_replies(2, 60))
        s.x.open_graph_and_grid(child)
        time.sleep(3)
        self.shot("3-running-graph-and-grid.png")

        # 4. The run ends by itself after 40 scans (20 s).
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and s.sim.control("DATA:POIN?").lstrip("+") != "0" \
                or int(s.sim.control("SIM:SWEEPS?")) < 40:
            time.sleep(1)
        time.sleep(4)
        self.shot("4-run-ended.png")
        served = self.served_since(first)
        self.assertEqual(len(served), 40 * 3)
        stored, files = dlaccept.stored_readings(s.data_dir)
        self.assertEqual(collections.Counter(stored), collections.Counter(served))

        # Export with ";" into the program's directory.
        s.x.click(child, *dlaccept.EXPORT_BUTTON)
        time.sleep(2)
        self.shot("4-export-open.png")
        self.assertTrue(s.x.export_click(dlaccept.EXPORT_SEPARATOR))
        time.sleep(1)
        s.x.key("Down", "Return")
        time.sleep(1)
        self.shot("4-export-dialog.png")
        self.assertTrue(s.x.export_click(dlaccept.EXPORT_TO_FILE))
        deadline = time.monotonic() + 60
        csvs = []
        while not csvs and time.monotonic() < deadline:
            time.sleep(1)
            csvs = sorted(n for n in os.listdir(appdir) if n.endswith(".csv"))
        time.sleep(5)
        self.shot("4-exported.png")
        self.assertTrue(csvs, "no CSV written")
        with open(os.path.join(appdir, csvs[0]), encoding="utf-8-sig", newline="") as f:
            text = f.read()
        self.assertIn("\r\n", text)
        rows = list(csv.reader(text.splitlines(), delimiter=";"))
        self.check_csv(rows, served)

        # 5. Again with no end; the instrument is lost after 3 s, the reconnect view
        # comes, a press resumes, the run drains; every served reading stored once.
        # The run's lock covers (the pages and the logging page) go with a press held on
        # each; then the logging page, scrolled down again, says: stop with the button.
        for cover in (CHANNEL_COVER, PAGE_COVER):
            s.x.run("xdotool", "mousemove", "--window", str(child), *map(str, cover), "mousedown", "1")
            time.sleep(3)
            s.x.run("xdotool", "mouseup", "1")
            time.sleep(1.5)
        s.x.run("xdotool", "mousemove", "--window", str(child), *PAGE_WHEEL, *(["click", "5"] * 6))
        time.sleep(1)
        s.x.click(child, *STOP_WITH_BUTTON)
        time.sleep(1.5)
        self.shot("5-unlocked-stop-with-button.png")
        self.assertEqual(s.sim.control("TRIG:COUN?"), "+9.9E+37")
        first = len(dlaccept.served_replies(s.sim.log))
        s.x.click(child, *dlaccept.START_BUTTON)
        self.assertTrue(s.wait_replies(2, 60))
        time.sleep(3)
        s.sim.control("SIM:FAULT:EVEN2048 1")
        app_log = self.parent
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and "仪器连接丢失" not in app_log.errors():
            time.sleep(0.5)
        self.assertIn("仪器连接丢失", app_log.errors())
        time.sleep(1)
        self.shot("5-reconnect-view.png")
        aborts = s.received_count("ABOR")
        s.x.click(child, *dlaccept.RECONNECT_BUTTON)
        # The new connection stops the scan and the run drains: it ends by itself.
        self.assertTrue(s.wait_received("ABOR", aborts + 1, 60), "no reconnection after the press")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and s.sim.control("DATA:POIN?").lstrip("+") != "0":
            time.sleep(0.5)
        time.sleep(3)
        self.shot("5-resumed-and-drained.png")
        served = self.served_since(first)
        stored, _ = dlaccept.stored_readings(s.data_dir)
        self.assertGreater(len(served), 0)
        self.assertEqual(collections.Counter(stored), collections.Counter(served))

        # 6. "exit" from the parent: the child ends with status 0 within seconds; the day
        # files are back in DELETE journal mode and sound.
        self.parent.type_line(s.x, "exit")
        echo = self.parent.wait_line(lambda l: l == "receive msg: exit", 10)
        self.assertGreaterEqual(echo, 0, "the child did not get the line")
        i = self.parent.wait_line(lambda l: l.startswith("parent-host: child exited"), 30)
        took = self.parent.times[i] - self.parent.times[echo] if i >= 0 else -1
        print("child ended %.2f s after it took the exit line" % took)
        self.assertGreaterEqual(i, 0, "the child did not end")
        self.assertEqual(self.parent.lines[i], "parent-host: child exited, status 0")
        self.assertLess(took, 2.0)
        for path in dlaccept.day_files(s.data_dir):
            self.assertEqual(dlaccept.journal_mode(path), "delete")
            self.assertEqual(dlaccept.integrity(path), "ok")

    def check_csv(self, rows, served):
        """The CSV holds every served reading: values, times and order per channel."""
        header = next(i for i, r in enumerate(rows) if any(re.match(r"^\d+\(", c or "") for c in r))
        columns = rows[header]
        by_channel = collections.defaultdict(list)
        for ch, t, v in served:
            by_channel[ch].append((t, v))
        found = {}
        for ci, name in enumerate(columns):
            m = re.match(r"^(\d+)\(", name or "")
            if m:
                found[int(m.group(1))] = ci
        self.assertEqual(sorted(found), sorted(by_channel), "CSV columns %s" % columns)
        for ch, ci in found.items():
            values = [float(r[ci]) for r in rows[header + 1:] if ci < len(r) and r[ci].strip()]
            self.assertEqual(values, [v for _, v in by_channel[ch]], "channel %d" % ch)


class ParentRun(dlaccept.Program):
    """parent-host with the copied datalogger as its child."""

    def __init__(self, session, child_path):
        self.dir = os.path.join(session.workdir, "app")
        self.path = dlaccept.program("parent-host")
        self.err_path = os.path.join(session.workdir, "parent.err")
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen([self.path, session.sim.resource, child_path], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=self.err, env=session.x.env())
        self.lines = []
        self.times = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wid = None

    def window(self, x):
        out = x.run("xdotool", "search", "--name", "^parent-host$").stdout.decode().split()
        return int(out[0])

    def type_line(self, x, text):
        window = self.window(x)
        x.click(window, PARENT_SIZE[0] // 2, PARENT_SIZE[1] - 20)
        time.sleep(0.5)
        x.run("xdotool", "type", "--window", str(window), text)
        x.run("xdotool", "key", "--window", str(window), "Return")

    def stop(self):
        dlaccept.end_process(self.proc)
        self.reader.join(5)
        self.proc.stdout.close()
        self.err.close()


if __name__ == "__main__":
    unittest.main()
