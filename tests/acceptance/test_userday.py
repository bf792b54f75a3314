"""A user's day with the real programs: `parent-host` starts `datalogger`, which
embeds itself; three channels set up in the tree and the advanced popup, each
setting checked on the instrument; a 0.5 s interval typed into the time picker;
a run that ends by itself after 40 scans; an export with ";" checked against
what the simulator served; a run that loses its instrument and is resumed;
"exit" from the parent. A screenshot at every step goes to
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
# The data-logging page, scrolled down by nine wheel steps.
PAGE_WHEEL = ("150", "500")
PAGE_WHEEL_STEPS = 9
STOP_WITH_BUTTON = (37, 499)
# Its radio button and label, and the page's part that moves with the wheel.
STOP_WITH_BUTTON_ROW = (28, 488, 250, 22)
PAGE_BOX = (20, 60, 260, 600)
STOP_AFTER_SCANS = (37, 623)
PAGE_COVER = (170, 197)
SCAN_COUNT = (160, 648)
# The interval picker's seconds and milliseconds fields on the scrolled page.
INTERVAL_SECONDS = (148, 347)
INTERVAL_MS = (185, 347)
# The channel tree: its left edge, its column widths, the expander of slot 1's module
# row and, with that row expanded, the middle of its first channel row; rows are 34
# px apart. Scrolled fully right, the columns move left by TREE_SCROLLED px.
TREE_LEFT = 325
TREE_COLUMNS = (60, 130, 110, 160, 110, 90, 60, 60, 90, 90, 90, 90, 60)
COL_SCAN, COL_FUNCTION, COL_RANGE, COL_TEMP_UNIT, COL_MORE, COL_SCALING = 0, 3, 4, 5, 6, 7
COL_GAIN, COL_OFFSET, COL_UNIT = 9, 10, 11
EXPAND_SLOT1 = (330, 110)
FIRST_CHANNEL_Y = 137
ROW_PITCH = 34
TREE_SCROLL_BAR = ((620, 746), (1190, 746))
TREE_SCROLLED = 405
# A press outside the advanced popup closes it: the tree's header band takes none.
OUTSIDE_POPUP = (470, 58)
# The advanced popup (about 221x277) and its integration-time combo box.
POPUP_SIZE = ((150, 320), (150, 400))
POPUP_NPLC = (55, 104)
# The bottom bar with the Start button and the running label; a neutral place for the mouse.
BUTTON_BAR = (0, 760, 420, 40)
NEUTRAL = (600, 779)


def column_x(column, scrolled=0):
    """The middle of a tree column; the scaling column's check box sits at its left."""
    left = TREE_LEFT + sum(TREE_COLUMNS[:column]) - scrolled
    return left + 10 if column == COL_SCALING else left + TREE_COLUMNS[column] // 2


def row_y(channel):
    """The middle of a channel row of slot 1."""
    return FIRST_CHANNEL_Y + ROW_PITCH * (channel % 100 - 1)


class UserDay(dlaccept.SessionCase):
    def setUp(self):
        # Modules of 20, 40 and 4 channels. The instrument scans only channel 113, every
        # 2 s, and holds °F on channel 102: the user's choices must change all of these.
        self.session = self.close_after(dlaccept.Session("USERDAY01", slots="1:0,2:8,3:6", scan="113", interval=2,
                                                         count="INF", extra_exec=("UNIT:TEMP F,(@102)",)))
        self.shots = dlaccept.shot_dir("userday")
        self.parent = None

    def tearDown(self):
        if self.parent:
            self.parent.stop()

    def shot(self, name):
        self.session.x.shot_screen(os.path.join(self.shots, name))

    def wait_sim(self, query, accept, timeout=15):
        """Asks the simulator until accept(answer) holds; the last answer."""
        deadline = time.monotonic() + timeout
        while True:
            answer = self.session.sim.control(query)
            if accept(answer) or time.monotonic() > deadline:
                return answer
            time.sleep(0.2)

    def settled(self, channel, action):
        """Runs a user's action on a channel row and waits for the row's read-back to end."""
        last_query = "CALC:SCAL:DB:REF? (@%d)" % channel
        count = self.session.received_count(last_query)
        action()
        self.assertTrue(self.session.wait_received(last_query, count + 1, 20), "no read-back of %d" % channel)

    def holds(self, query, answer):
        """A probe: whether the instrument answers `query` with `answer`."""
        return lambda: self.session.sim.control(query) == answer

    def number(self, query):
        return float(self.session.sim.control(query))

    def configure_channels(self, child):
        """Step 2: three channels of different functions, a range, scaling with gain and
        offset, and an advanced setting, all through the tree and its popup."""
        s = self.session
        x = s.x
        self.assertEqual(dlaccept.scan_list(s.sim.control("ROUT:SCAN?")), [113])
        x.click_and_see(child, EXPAND_SLOT1, (TREE_LEFT, FIRST_CHANNEL_Y - 10, 400, 50), "slot 1's channel rows")
        for channel in (101, 102):
            x.click(child, column_x(COL_SCAN), row_y(channel))
            self.assertIn(channel, dlaccept.scan_list(self.wait_sim(
                "ROUT:SCAN?", lambda a: channel in dlaccept.scan_list(a))), "%d not in the scan" % channel)
        self.assertEqual(dlaccept.scan_list(self.wait_sim("ROUT:SCAN?", lambda a: dlaccept.scan_list(a) == [
            101, 102, 113])), [101, 102, 113])
        # A type K thermocouple (tenth function of the list) in °C.
        self.settled(102, lambda: x.choose(child, column_x(COL_FUNCTION), row_y(102), 9,
                                           self.holds("FUNC? (@102)", '"TEMP:TC"')))
        self.settled(102, lambda: x.choose(child, column_x(COL_TEMP_UNIT), row_y(102), -1,
                                           self.holds("UNIT:TEMP? (@102)", "C")))
        # A 4-wire resistance on 103 takes its partner 113 out of the scan.
        self.settled(103, lambda: x.choose(child, column_x(COL_FUNCTION), row_y(103), 5,
                                           self.holds("FUNC? (@103)", '"FRES"')))
        self.assertEqual(dlaccept.scan_list(s.sim.control("ROUT:SCAN?")), [101, 102])
        x.click(child, column_x(COL_SCAN), row_y(103))
        self.assertEqual(dlaccept.scan_list(self.wait_sim("ROUT:SCAN?", lambda a: dlaccept.scan_list(a) == [
            101, 102, 103])), [101, 102, 103])
        # DC voltage on 101: the ±10 V range, then 10 power-line cycles in its popup.
        self.settled(101, lambda: x.choose(child, column_x(COL_RANGE), row_y(101), 3,
                                           lambda: self.number("VOLT:DC:RANG? (@101)") == 10.0))
        x.click(child, column_x(COL_MORE), row_y(101))
        popup = None
        deadline = time.monotonic() + 10
        while popup is None and time.monotonic() < deadline:
            time.sleep(0.3)
            popup = x.popup(*POPUP_SIZE)
        self.assertIsNotNone(popup, "the advanced popup did not open")
        self.settled(101, lambda: x.choose(popup, *POPUP_NPLC, 1,
                                           lambda: self.number("VOLT:DC:NPLC? (@101)") == 10.0))
        self.shot("2-advanced-popup.png")
        x.click(child, *OUTSIDE_POPUP)
        deadline = time.monotonic() + 10
        while x.popup(*POPUP_SIZE) is not None and time.monotonic() < deadline:
            time.sleep(0.3)
        self.assertIsNone(x.popup(*POPUP_SIZE), "the advanced popup stayed open")
        # Scaling on, gain 2.5, offset -1.25 and the unit "Vdc" (two below "无"), in the
        # columns right of the view.
        self.settled(101, lambda: x.click(child, column_x(COL_SCALING), row_y(101)))
        x.drag_and_see(child, *TREE_SCROLL_BAR, (TREE_LEFT, 80, 860, 18), "the tree's columns scrolled")
        for column, text in ((COL_GAIN, "2.5"), (COL_OFFSET, "-1.25")):
            def edit():
                cell = (column_x(column, TREE_SCROLLED), row_y(101))
                x.click_and_see(child, cell, (cell[0] - 35, cell[1] - 12, 70, 24), "the cell's editor")
                x.key("ctrl+a")
                x.run("xdotool", "type", "--", text)
                x.key("Return")
            self.settled(101, edit)
        self.settled(101, lambda: x.choose(child, column_x(COL_UNIT, TREE_SCROLLED), row_y(101), 2,
                                           self.holds("CALC:SCAL:UNIT? (@101)", '"Vdc"')))
        self.shot("2-channels-set.png")

        # The instrument holds every one of them.
        self.assertEqual(dlaccept.scan_list(s.sim.control("ROUT:SCAN?")), [101, 102, 103])
        self.assertEqual(s.sim.control("FUNC? (@101)"), '"VOLT"')
        self.assertEqual(s.sim.control("VOLT:DC:RANG:AUTO? (@101)"), "0")
        self.assertEqual(self.number("VOLT:DC:RANG? (@101)"), 10.0)
        self.assertEqual(self.number("VOLT:DC:NPLC? (@101)"), 10.0)
        self.assertEqual(s.sim.control("CALC:SCAL:STAT? (@101)"), "1")
        self.assertEqual(self.number("CALC:SCAL:GAIN? (@101)"), 2.5)
        self.assertEqual(self.number("CALC:SCAL:OFFS? (@101)"), -1.25)
        self.assertEqual(s.sim.control("CALC:SCAL:UNIT? (@101)"), '"Vdc"')
        self.assertEqual(s.sim.control("FUNC? (@102)"), '"TEMP:TC"')
        self.assertEqual(s.sim.control("TEMP:TRAN:TC:TYPE? (@102)"), "K")
        self.assertEqual(s.sim.control("UNIT:TEMP? (@102)"), "C")
        self.assertEqual(s.sim.control("FUNC? (@103)"), '"FRES"')

    def scroll_page(self, child):
        """The data-logging page scrolled down by the wheel, from its top."""
        x = self.session.x
        x.see(child, PAGE_BOX, "the logging page scrolled", lambda: x.run(
            "xdotool", "mousemove", "--window", str(child), *PAGE_WHEEL, *(["click", "5"] * PAGE_WHEEL_STEPS)))

    def set_interval(self, child):
        """Step 3's interval typed into the picker: its fields overwrite from the cursor,
        so each field is entered from its start (Home), milliseconds first."""
        s = self.session
        # The instrument's 2 s become 2.5 s, then 0.5 s; a field shows its arrows once it has the focus.
        for place, digits, seconds in ((INTERVAL_MS, "500", 2.5), (INTERVAL_SECONDS, "00", 0.5)):
            s.x.click_and_see(child, place, (place[0] - 14, place[1] - 30, 28, 56), "the focus in the field")
            s.x.key("Home", *digits)
            self.assertEqual(float(self.wait_sim("TRIG:TIM?", lambda a: float(a or "nan") == seconds)), seconds)
        self.assertGreaterEqual(s.received_count("TRIG:TIM 0.5"), 1)
        self.assertEqual(s.sim.control("TRIG:SOUR?"), "TIM")

    def button_bar(self, child, path):
        self.session.x.run("xdotool", "mousemove", "--window", str(child), *map(str, NEUTRAL))
        # The pointer's leaving repaints what it was over: two pictures in a row alike.
        self.assertTrue(self.session.x.grab_settled(child, BUTTON_BAR, path), "the button bar keeps changing")
        return path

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
        self.assertIsNotNone(parent_window, "the parent's window never appeared")
        s.x.run("xdotool", "windowmove", str(parent_window), "0", "0")
        s.x.run("xdotool", "windowsize", str(parent_window), str(PARENT_SIZE[0]), str(PARENT_SIZE[1]))
        # The parent lays its child out at the working size.
        deadline = time.monotonic() + 20
        while s.x.geometry(child)[2:] != dlaccept.MAIN_SIZE and time.monotonic() < deadline:
            time.sleep(0.3)
        cx, cy, cw, ch = s.x.geometry(child)
        self.assertEqual((cw, ch), dlaccept.MAIN_SIZE)
        self.assertTrue(s.x.wait_busy_view_gone(child), "the busy view stays")
        self.shot("1-embedded-three-modules.png")
        for slot in (1, 2, 3):
            self.assertGreaterEqual(int(s.sim.control("SIM:MODULE? %d" % slot)), 0)

        # 2. Channels set up in the tree; the instrument holds every setting.
        self.configure_channels(child)
        idle_bar = self.button_bar(child, os.path.join(s.workdir, "bar-idle.png"))

        # The data-logging page: an interval of 0.5 s and a stop after 40 scans; the
        # instrument holds both.
        self.scroll_page(child)
        self.set_interval(child)
        s.x.click(child, *STOP_AFTER_SCANS)
        self.assertNotEqual(self.wait_sim("TRIG:COUN?", lambda a: a != "+9.9E+37"), "+9.9E+37",
                            "no count after the stop after scans was chosen")
        # The page scrolled down, as step 5 finds it again.
        stop_row = os.path.join(s.workdir, "stop-with-button-row.png")
        self.assertTrue(s.x.grab(child, STOP_WITH_BUTTON_ROW, stop_row))
        s.x.click_and_see(child, SCAN_COUNT, (40, SCAN_COUNT[1] - 12, 200, 24), "the focus in the scan count")
        s.x.key("ctrl+a")
        s.x.run("xdotool", "type", "40")
        s.x.key("Return")
        self.assertEqual(self.wait_sim("TRIG:COUN?", lambda a: a == "+40"), "+40")
        self.shot("3-logging-page-interval-40-scans.png")

        # 3. Start; a graph window and a data grid show the channels live.
        first = len(dlaccept.served_replies(s.sim.log))
        s.x.click(child, *dlaccept.START_BUTTON)
        self.assertTrue(s.wait_replies(2, 60))
        s.x.open_graph_and_grid(child)
        # Readings for the windows to show: two more replies, or the whole run when the
        # windows took longer to open than its 40 scans (20 s) on a busy machine.
        replies = len(dlaccept.served_replies(s.sim.log))
        self.assertTrue(dlaccept.wait_until(
            lambda: len(dlaccept.served_replies(s.sim.log)) >= replies + 2
            or int(s.sim.control("SIM:SWEEPS?")) >= 40, 60), "no readings after the windows opened")
        self.shot("3-running-graph-and-grid.png")

        # 4. The run ends by itself after 40 scans (20 s).
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and s.sim.control("DATA:POIN?").lstrip("+") != "0" \
                or int(s.sim.control("SIM:SWEEPS?")) < 40:
            time.sleep(1)
        self.shot("4-run-ended.png")
        served = self.served_since(first)
        self.assertEqual(len(served), 40 * 3)
        stored, files = s.wait_stored(served)
        self.assertEqual(collections.Counter(stored), collections.Counter(served))

        # Export with ";" into the program's directory.
        dialog = s.x.open_export(child)
        self.assertIsNotNone(dialog, "the export dialog did not open")
        self.shot("4-export-open.png")
        # The combo box's text (its frame changes with the focus alone).
        separator = (dlaccept.EXPORT_SEPARATOR[0] - 34, dlaccept.EXPORT_SEPARATOR[1] - 7, 40, 14)
        shown = os.path.join(s.workdir, "separator.png")
        self.assertTrue(s.x.grab(dialog, separator, shown))
        s.x.choose(dialog, *dlaccept.EXPORT_SEPARATOR, 1, lambda: s.x.wait_changed(dialog, separator, shown, 0))
        self.shot("4-export-dialog.png")
        self.assertTrue(s.x.export_click(dlaccept.EXPORT_TO_FILE))
        deadline = time.monotonic() + 60
        csvs = []
        while not csvs and time.monotonic() < deadline:
            time.sleep(1)
            csvs = sorted(n for n in os.listdir(appdir) if n.endswith(".csv"))
        self.assertTrue(csvs, "no CSV written")
        self.assertEqual(dlaccept.wait_csv_rows(os.path.join(appdir, csvs[0]), 40), 40)
        self.shot("4-exported.png")
        with open(os.path.join(appdir, csvs[0]), encoding="utf-8-sig", newline="") as f:
            text = f.read()
        self.assertIn("\r\n", text)
        rows = list(csv.reader(text.splitlines(), delimiter=";"))
        self.check_csv(rows, served)

        # 5. Again with no end; the instrument is lost after 3 s, the reconnect view
        # comes, a press resumes. The resume reads every setting back, and that read-back
        # stops a running scan ("ABOR"): the run drains and ends by itself, the Start
        # button back in its idle look, so there is no Stop left to press. Every served
        # reading is stored once.
        # The run's lock screen goes with a held press; then the logging page, scrolled
        # down again, says: stop with the button. One lock screen serves every panel, laid
        # over the one the pointer enters (the logging page here: the channel page is
        # behind the graphics page). Once the press has unlocked it, it is hidden and the
        # program tells the instrument to stop (ABOR); the presses below on the logging
        # page would take no effect under it.
        aborts = s.received_count("ABOR")
        self.assertTrue(s.x.hold(child, PAGE_COVER, lambda: s.received_count("ABOR") > aborts),
                        "the held press did not unlock")
        # The pointer leaves the row afterwards, as it had when the row's picture was taken.
        s.x.run("xdotool", "mousemove", "--window", str(child), *PAGE_WHEEL, *(["click", "5"] * PAGE_WHEEL_STEPS),
                "mousemove", "--window", str(child), *map(str, NEUTRAL))
        now = os.path.join(s.workdir, "stop-with-button-row-now.png")
        self.assertTrue(dlaccept.wait_until(lambda: s.x.grab(child, STOP_WITH_BUTTON_ROW, now) and dlaccept.same_picture(
            now, stop_row), 20), "the logging page is not scrolled down")
        s.x.click(child, *STOP_WITH_BUTTON)
        self.assertEqual(self.wait_sim("TRIG:COUN?", lambda a: a == "+9.9E+37"), "+9.9E+37")
        self.shot("5-unlocked-stop-with-button.png")
        first = len(dlaccept.served_replies(s.sim.log))
        s.x.click(child, *dlaccept.START_BUTTON)
        # A few seconds of the run before the fault.
        self.assertTrue(s.wait_replies(6, 60))
        s.sim.control("SIM:FAULT:EVEN2048 1")
        app_log = self.parent
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and "仪器连接丢失" not in app_log.errors():
            time.sleep(0.5)
        self.assertIn("仪器连接丢失", app_log.errors())
        self.assertTrue(dlaccept.wait_until(lambda: s.x.reconnect_view_shown(child), 30), "no reconnect view")
        self.shot("5-reconnect-view.png")
        aborts = s.received_count("ABOR")
        s.x.click(child, *dlaccept.RECONNECT_BUTTON)
        self.assertTrue(s.wait_received("ABOR", aborts + 1, 60), "no reconnection after the press")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and s.sim.control("DATA:POIN?").lstrip("+") != "0":
            time.sleep(0.5)
        bar = os.path.join(s.workdir, "bar-after-resume.png")
        deadline = time.monotonic() + 30
        while not dlaccept.same_picture(self.button_bar(child, bar), idle_bar) and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertTrue(dlaccept.same_picture(bar, idle_bar), "the run did not end after the resume")
        self.shot("5-resumed-and-drained.png")
        served = self.served_since(first)
        stored, _ = s.wait_stored(served)
        self.assertGreater(len(served), 0)
        self.assertEqual(collections.Counter(stored), collections.Counter(served))

        # 6. "exit" from the parent: the child ends with status 0 (within a hang bound,
        # leaving no thread to its stop timeout); the day files are back in DELETE
        # journal mode and sound.
        self.parent.type_line(s.x, "exit")
        echo = self.parent.wait_line(lambda l: l == "receive msg: exit", 10)
        self.assertGreaterEqual(echo, 0, "the child did not get the line")
        i = self.parent.wait_line(lambda l: l.startswith("parent-host: child exited"), 30)
        took = self.parent.times[i] - self.parent.times[echo] if i >= 0 else -1
        print("child ended %.2f s after it took the exit line" % took)
        self.assertGreaterEqual(i, 0, "the child did not end")
        self.assertEqual(self.parent.lines[i], "parent-host: child exited, status 0")
        self.assertNotIn("线程未能按时结束", self.parent.errors())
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

    def window(self, x, timeout=30):
        """The parent's window, once it is there."""
        deadline = time.monotonic() + timeout
        while True:
            out = x.run("xdotool", "search", "--name", "^parent-host$").stdout.decode().split()
            if out or time.monotonic() > deadline:
                return int(out[0]) if out else None
            time.sleep(0.3)

    def type_line(self, x, text):
        window = self.window(x)
        # The line edit shows its caret once it has the focus.
        x.click_and_see(window, (PARENT_SIZE[0] // 2, PARENT_SIZE[1] - 20), (12, PARENT_SIZE[1] - 32, 300, 24),
                        "the focus in the parent's line edit")
        x.run("xdotool", "type", "--window", str(window), text)
        x.run("xdotool", "key", "--window", str(window), "Return")

    def stop(self):
        dlaccept.end_process(self.proc)
        self.reader.join(5)
        self.proc.stdout.close()
        self.err.close()


if __name__ == "__main__":
    unittest.main()
