"""Shared tools for the acceptance tests and the soak script: the real
`datalogger` on a private Xvfb display against `instrument-sim` over loopback,
what the simulator served (from its log) and what the store kept (from the day
files, read with Python's own sqlite3)."""

import collections
import datetime
import glob
import os
import re
import secrets
import select
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD_DIR = os.environ.get("DL_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


def program(name):
    folder = {"datalogger": "app", "datalogger-9slot": "app", "parent-host": "parent", "instrument-sim": "sim"}[name]
    return os.path.join(BUILD_DIR, folder, name)


def end_process(proc, grace=5):
    """SIGTERM, then SIGKILL if it has not ended within grace seconds."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def shot_dir(test):
    path = os.path.join(BUILD_DIR, "acceptance-shots", test)
    os.makedirs(path, exist_ok=True)
    return path


# Window-relative places for clicks, once arrange() has put the main window
# at 0,0 in 1200x800.
MAIN_SIZE = (1200, 800)
START_BUTTON = (47, 779)
EXPORT_BUTTON = (1150, 779)
CHANNEL_TAB = (380, 17)
GRAPHICS_TAB = (495, 17)
TOOL_SIDE_BAR = (333, 65)
GRAPH_BUTTON = (362, 98)
GRID_BUTTON = (362, 164)
GRAPH_GRIP = (876, 249)
GRAPH_GRIP_TO = (1190, 520)
# The splitter between the plot and its channel table, moved up to show three table rows.
GRAPH_SPLITTER = (806, 407)
GRAPH_SPLITTER_TO = (806, 330)
GRAPH_FIRST_CHANNEL = (643, 403)
GRID_FIRST_CHANNEL = (515, 620)
RECONNECT_BUTTON = (600, 416)
# Places in the export dialog, relative to its own window (negative: from the right or
# bottom edge; the dialog widens with the path it shows).
EXPORT_SEPARATOR = (131, 60)
EXPORT_TO_FILE = (-112, -22)
EXPORT_CLOSE = (-35, -22)


def wait_until(probe, timeout, every=0.2):
    """probe()'s first true answer within timeout seconds, or its last (false) one."""
    deadline = time.monotonic() + timeout
    while True:
        answer = probe()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(every)


class Xvfb:
    """A private X server. It takes a free display number itself (-displayfd) and lets in
    only clients holding its own cookie (XAUTHORITY in env()), so no test's clicks and
    keys can land on another test's server, even one that took a number this one gave up."""

    def __init__(self, size="1280x1024x24"):
        self.proc = None
        self.display = None
        self.auth_dir = tempfile.mkdtemp(prefix="dlxauth-")
        self.authority = os.path.join(self.auth_dir, "Xauthority")
        self.failures = []
        for attempt in range(10):
            if self._start(size):
                return
            time.sleep(0.3 * (attempt + 1))
        shutil.rmtree(self.auth_dir, ignore_errors=True)
        raise RuntimeError("Xvfb did not start: " + "; ".join(self.failures[-3:]))

    def _xauth(self, display, cookie):
        return subprocess.run(["xauth", "-q", "-f", self.authority, "add", display, ".", cookie],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=20).returncode == 0

    def _start(self, size):
        self.display = None
        cookie = secrets.token_hex(16)
        if os.path.exists(self.authority):
            os.remove(self.authority)
        # The server loads every cookie of the file, whatever its display number: one for
        # :0 now, the same one for the number it takes once it says which.
        if not self._xauth(":0", cookie):
            self.failures.append("xauth could not write %s" % self.authority)
            return False
        rfd, wfd = os.pipe()
        # -noreset: the server would reset (refusing connections meanwhile) each time its
        # last client goes, the readiness probe below first of all.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-auth", self.authority, "-screen", "0", size,
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(wfd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wfd)
        # The number and its newline may come in two writes; a server whose pipe is closed
        # before the second one ends.
        data = b""
        deadline = time.monotonic() + 15
        try:
            while b"\n" not in data:
                left = deadline - time.monotonic()
                ready = select.select([rfd], [], [], left)[0] if left > 0 else []
                chunk = os.read(rfd, 64) if ready else b""
                if not chunk:
                    break
                data += chunk
        finally:
            os.close(rfd)
        number = data.decode(errors="replace").strip()
        if b"\n" not in data or not number.isdigit():
            self.failures.append("no display number (%r)" % data)
            self.stop()
            return False
        self.display = ":" + number
        if not self._xauth(self.display, cookie):
            self.failures.append("xauth could not add %s" % self.display)
            self.stop()
            return False
        deadline = time.monotonic() + 10
        while self.proc.poll() is None and time.monotonic() < deadline:
            if self.run("xdpyinfo").returncode == 0:
                # The answer must have come from this server, and it must still be there.
                if self.proc.poll() is None:
                    return True
                break
            time.sleep(0.2)
        self.failures.append("%s: server %s, no xdpyinfo answer" % (
            self.display, "ended" if self.proc.poll() is not None else "running"))
        self.stop()
        return False

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"DISPLAY": self.display, "XAUTHORITY": self.authority, "QT_QPA_PLATFORM": "xcb",
                    "XDG_RUNTIME_DIR": env.get("XDG_RUNTIME_DIR", "/tmp/runtime-%d" % os.getuid())})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        if extra:
            env.update(extra)
        return env

    def run(self, *args, timeout=20):
        return subprocess.run(list(args), env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout)

    def click(self, window, x, y):
        return self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1").returncode

    def click_screen(self, x, y):
        return self.run("xdotool", "mousemove", str(x), str(y), "click", "1").returncode

    def shot_screen(self, path):
        return self.run("import", "-window", "root", path, timeout=30).returncode == 0

    def geometry(self, window):
        """x, y, width, height of a window; None once it is gone."""
        out = self.run("xwininfo", "-id", str(window)).stdout.decode()
        found = [re.search(pattern, out) for pattern in (
            r"Absolute upper-left X:\s+(-?\d+)", r"Absolute upper-left Y:\s+(-?\d+)",
            r"Width:\s+(\d+)", r"Height:\s+(\d+)")]
        return tuple(int(m.group(1)) for m in found) if all(found) else None

    def export_dialog(self):
        """The export dialog's window: the program's visible top-level window of its size."""
        return self.popup((300, 700), (200, 300))

    def pixel(self, window, x, y):
        """The colour of one pixel of a window as (r, g, b), or None."""
        out = self.run("import", "-window", str(window), "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-",
                       timeout=30).stdout.decode()
        m = re.search(r"#([0-9A-Fa-f]{6})\b", out)
        return tuple(int(m.group(1)[i:i + 2], 16) for i in (0, 2, 4)) if m else None

    def wait_busy_view_gone(self, window, height=MAIN_SIZE[1], timeout=60):
        """The busy view dims the main window for its first two seconds: true once the
        Start button's green disc (bottom left) shows at full strength."""
        deadline = time.monotonic() + timeout
        while True:
            c = self.pixel(window, 40, height - 20)
            if c and c[1] > 130 and c[1] > c[0] + 60:
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.3)

    def reconnect_view_shown(self, window, height=MAIN_SIZE[1]):
        """Whether the reconnect view covers the window: the Start button's disc dimmed
        and the view's grey button where RECONNECT_BUTTON points."""
        disc = self.pixel(window, 40, height - 20)
        button = self.pixel(window, RECONNECT_BUTTON[0] - 15, RECONNECT_BUTTON[1] - 11)
        return bool(disc and button and max(disc) < 0x80 and all(abs(c - 0x33) <= 6 for c in button))

    def open_export(self, window, timeout=30):
        """Presses Export once it takes a press (the run has ended: the Start button is back
        in its green idle look, which comes with Export enabled) and waits for its dialog;
        the dialog's window, or None when either never came."""
        if not self.wait_busy_view_gone(window, timeout=timeout):
            return None
        self.click(window, *EXPORT_BUTTON)
        return wait_until(self.export_dialog, timeout)

    def message_window(self):
        """The program's passing message (its 200x50 window), or None."""
        return self.popup((190, 210), (40, 60))

    def export_click(self, place, timeout=20):
        """Clicks at `place` in the export dialog once it is up; False when it never came."""
        deadline = time.monotonic() + timeout
        dialog = self.export_dialog()
        while dialog is None and time.monotonic() < deadline:
            time.sleep(0.3)
            dialog = self.export_dialog()
        g = self.geometry(dialog) if dialog is not None else None
        if g is None:
            return False
        _, _, w, h = g
        x = place[0] + w if place[0] < 0 else place[0]
        y = place[1] + h if place[1] < 0 else place[1]
        return self.click(dialog, x, y) == 0

    def key(self, *keys):
        return self.run("xdotool", "key", *keys).returncode

    def drag(self, window, frm, to):
        """Press, two moves and release, each move once the server has the pointer there
        (--sync); the program takes the events in the order they came."""
        mid = ((frm[0] + to[0]) // 2, (frm[1] + to[1]) // 2)
        self.run("xdotool", "mousemove", "--sync", "--window", str(window), str(frm[0]), str(frm[1]), "mousedown", "1")
        for point in (mid, to):
            self.run("xdotool", "mousemove", "--sync", "--window", str(window), str(point[0]), str(point[1]))
        return self.run("xdotool", "mouseup", "1").returncode

    def arrange(self, window, timeout=30):
        """The main window at 0,0 in MAIN_SIZE (there is no window manager to do it); false
        when the server never showed it there."""
        self.run("xdotool", "windowmove", str(window), "0", "0")
        self.run("xdotool", "windowsize", str(window), str(MAIN_SIZE[0]), str(MAIN_SIZE[1]))
        return wait_until(lambda: self.geometry(window) == (0, 0) + MAIN_SIZE, timeout)

    def visible_windows(self):
        """The program's top-level windows that are mapped (its popups among them)."""
        out = self.run("xdotool", "search", "--onlyvisible", "--class", "datalogger").stdout.decode().split()
        return {int(w) for w in out}

    def new_window(self, before, timeout=20):
        """The largest of the program's windows mapped since `before` was listed, once there
        is one; None when none came."""
        def largest():
            shown = {w: self.geometry(w) for w in self.visible_windows() - before}
            sizes = {w: g[2] * g[3] for w, g in shown.items() if g}
            return max(sizes, key=sizes.get) if sizes else None
        return wait_until(largest, timeout)

    def choose(self, window, x, y, downs, until=None, timeout=20):
        """Opens the combo box at x,y and takes the entry `downs` below the current one
        (above it when negative), with the keys sent to its popup once that is mapped; then
        waits until the popup has gone and until() holds (the instrument holds the new
        value). An AssertionError when any of it never comes."""
        before = self.visible_windows()
        self.click(window, x, y)
        popup = self.new_window(before, timeout)
        if popup is None:
            raise AssertionError("no popup opened at %d,%d" % (x, y))
        keys = ["Down"] * downs if downs >= 0 else ["Up"] * -downs
        self.run("xdotool", "key", "--window", str(popup), *keys + ["Return"])
        if not wait_until(lambda: popup not in self.visible_windows(), timeout):
            raise AssertionError("the popup opened at %d,%d stays open" % (x, y))
        if until is not None and not wait_until(until, timeout):
            raise AssertionError("the choice at %d,%d did not take" % (x, y))

    def hold(self, window, place, until, timeout=30):
        """Presses at `place` and keeps the button down until until() holds (a press-and-hold
        has done its work); false when it never did."""
        self.run("xdotool", "mousemove", "--window", str(window), str(place[0]), str(place[1]), "mousedown", "1")
        try:
            return bool(wait_until(until, timeout))
        finally:
            self.run("xdotool", "mouseup", "1")

    def open_graph_and_grid(self, window, rows=3):
        """Graphics page: a graph window (enlarged) and a data grid, each showing the
        first channels of the scan on its first rows (a row's list starts with "无").
        Each step waits until the part of the window it changes has changed; an
        AssertionError when one never does."""
        self.click_and_see(window, GRAPHICS_TAB, (445, 2, 100, 30), "the graphics tab")
        self.click_and_see(window, TOOL_SIDE_BAR, (330, 60, 70, 140), "the tool bar's buttons")
        self.click_and_see(window, GRAPH_BUTTON, (410, 45, 200, 30), "a graph window")
        self.drag_and_see(window, GRAPH_GRIP, GRAPH_GRIP_TO, (1100, 500, 90, 35), "the graph window enlarged")
        self.drag_and_see(window, GRAPH_SPLITTER, GRAPH_SPLITTER_TO, (425, 360, 75, 50),
                          "the graph's channel table raised")
        for row in range(rows):
            self.choose(window, GRAPH_FIRST_CHANNEL[0], GRAPH_FIRST_CHANNEL[1] + 31 * row, 1 + row)
        self.click_and_see(window, GRID_BUTTON, (410, 535, 200, 30), "a data grid")
        for row in range(rows):
            self.choose(window, GRID_FIRST_CHANNEL[0], GRID_FIRST_CHANNEL[1] + 31 * row, 1 + row)

    def wait_changed(self, window, box, before, timeout=20):
        """Whether the part `box` of a window comes to differ from the picture `before`
        within timeout seconds."""
        now = os.path.join(self.auth_dir, "now.png")
        return bool(wait_until(lambda: self.grab(window, box, now) and pictures_differ(before, now),
                               timeout))

    def see(self, window, box, what, act, timeout=20):
        """Runs act() and waits until the part `box` (x, y, w, h) of the window has
        changed; an AssertionError naming `what` when it never does."""
        before = os.path.join(self.auth_dir, "before.png")
        if not self.grab(window, box, before):
            raise AssertionError("no picture of the window %s before %s" % (window, what))
        act()
        if not self.wait_changed(window, box, before, timeout):
            raise AssertionError("%s never showed (no change at %s)" % (what, box))

    def grab_settled(self, window, box, path, timeout=20):
        """The part `box` of a window into `path` once two pictures of it in a row are
        alike (a repaint under way has ended); False when it never settles."""
        last = path + ".last.png"
        if not self.grab(window, box, path):
            return False

        def settled():
            if not self.grab(window, box, last):
                return False
            if pictures_differ(path, last):
                shutil.copyfile(last, path)
                return False
            return True
        return bool(wait_until(settled, timeout))

    def click_and_see(self, window, spot, box, what, timeout=20):
        """Clicks at `spot` and waits until the part `box` (x, y, w, h) of the window has
        changed; an AssertionError naming `what` when it never does."""
        self.see(window, box, what, lambda: self.click(window, *spot), timeout)

    def drag_and_see(self, window, frm, to, box, what, timeout=20):
        """A drag, then a wait as in click_and_see()."""
        self.see(window, box, what, lambda: self.drag(window, frm, to), timeout)

    def shot(self, window, path):
        return self.run("import", "-window", str(window), path, timeout=30).returncode == 0

    def grab(self, window, box, path):
        """The part x, y, w, h of a window, as a PNG file."""
        x, y, w, h = box
        return self.run("import", "-window", str(window), "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path,
                        timeout=30).returncode == 0

    def popup(self, width_range, height_range):
        """A visible top-level window of the program of about this size (a popup), or None."""
        out = self.run("xdotool", "search", "--onlyvisible", "--class", "datalogger").stdout.decode().split()
        for window in out:
            g = self.geometry(window)
            if g is None:
                continue
            _, _, w, h = g
            if width_range[0] <= w <= width_range[1] and height_range[0] <= h <= height_range[1]:
                return int(window)
        return None

    def stop(self):
        if self.proc is not None:
            end_process(self.proc)

    def close(self):
        """Ends the server and removes its cookie."""
        self.stop()
        shutil.rmtree(self.auth_dir, ignore_errors=True)


class Simulator:
    """instrument-sim on a free port; control() talks on a fault-exempt connection."""

    def __init__(self, workdir, serial, slots="1:8", scan=None, interval=1, count="INF", chan_time=1,
                 extra_exec=(), env=None, prefix=()):
        self.log = os.path.join(workdir, "sim.log")
        args = list(prefix) + [program("instrument-sim"), "--port", "0", "--idn", "LGX,LGX6085E,%s,1.0" % serial,
                               "--slots", slots, "--chan-time", str(chan_time), "--log", self.log]
        if scan:
            args += ["--exec", "ROUT:SCAN (@%s)" % scan]
        args += ["--exec", "TRIG:SOUR TIM;TRIG:TIM %s;TRIG:COUN %s" % (interval, count)]
        for line in extra_exec:
            args += ["--exec", line]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        first = self.proc.stdout.readline().decode()
        if not first.startswith("LISTENING "):
            raise RuntimeError("simulator did not start: %r" % first)
        self.port = int(first.split()[1])
        self.sock = None
        self.buffer = b""

    @property
    def resource(self):
        return "TCPIP0::127.0.0.1::%d::SOCKET" % self.port

    def control(self, line, timeout=10):
        if self.sock is None:
            self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
            self.sock.sendall(b"SIM:CONTROL?\n")
            self._line(timeout)
        self.sock.sendall(line.encode() + b"\n")
        if "?" in line:
            return self._line(timeout)
        self.sock.sendall(b"SIM:SYNC?\n")
        self._line(timeout)
        return None

    def _line(self, timeout):
        self.sock.settimeout(timeout)
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("simulator closed the control connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode().strip()

    def stop(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        end_process(self.proc)
        self.proc.stdout.close()


class Program:
    """The real binary, copied into its own directory: the program keeps its
    data beside itself, so every test has a data directory of its own."""

    def __init__(self, workdir, x, resource, name="datalogger", env_extra=None, prefix=(), copy=True):
        self.dir = os.path.join(workdir, "app")
        os.makedirs(self.dir, exist_ok=True)
        self.path = os.path.join(self.dir, name)
        if copy and not os.path.exists(self.path):
            shutil.copy2(program(name), self.path)
        self.err_path = os.path.join(workdir, "program-%d.err" % int(time.time() * 1000))
        self.err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(list(prefix) + [self.path, resource], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.err, env=x.env(env_extra))
        self.lines = []
        self.times = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wid = None

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.cond:
                self.lines.append(line)
                self.times.append(time.monotonic())
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, match, timeout, start=0):
        """Index of the first line from `start` on for which match(line) holds, -1 on timeout or exit."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if match(self.lines[i]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    return -1
                self.cond.wait(min(left, 0.5))

    def wait_window(self, timeout=300):
        i = self.wait_line(lambda l: re.match(r"^WID:\d+;COLOR:#2b2b2b$", l), timeout)
        if i < 0:
            return None
        self.wid = int(re.match(r"^WID:(\d+)", self.lines[i]).group(1))
        return self.wid

    def send(self, line):
        data = line.encode() if isinstance(line, str) else line
        self.proc.stdin.write(data + b"\n")
        self.proc.stdin.flush()

    def ping(self, tag, timeout=60):
        """Round trip of one line through the GUI thread (its echo), in seconds; None when it never came."""
        with self.cond:
            start = len(self.lines)
        sent = time.monotonic()
        self.send("ping %s" % tag)
        i = self.wait_line(lambda l: l == "receive msg: ping %s" % tag, timeout, start)
        if i < 0:
            return None
        return self.times[i] - sent

    def rss_kib(self):
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def exit(self, timeout=10):
        """Sends "exit"; the exit status, None when it did not end in time."""
        t0 = time.monotonic()
        self.send("exit")
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None, time.monotonic() - t0
        return status, time.monotonic() - t0

    def errors(self):
        self.err.flush()
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def kill(self, sig=9):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, sig)
            self.proc.wait()

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.exit(5)
            except OSError:
                pass
        if self.proc.poll() is None:
            self.kill()
        self.reader.join(5)
        for pipe in (self.proc.stdin, self.proc.stdout):
            try:
                pipe.close()
            except OSError:
                pass
        self.err.close()


READING = re.compile(r"([^,]+),(\d+),(\d+),(\d+),(\d+),(\d+),([\d.]+),(\d+),(\d+)")


def parse_reply(text):
    """Readings of one R? reply as (channel, local time text, value); malformed ones are left out."""
    if text.startswith("#") and len(text) > 2 and text[1].isdigit():
        text = text[2 + int(text[1]):]
    fields = text.split(",")
    out = []
    for i in range(0, len(fields) - len(fields) % 9, 9):
        f = fields[i:i + 9]
        try:
            number, unit = f[0].strip().rsplit(" ", 1)
            value = float(number)
            sec, _, frac = f[6].partition(".")
            ms = int((frac + "000")[:3]) if frac else 0
            stamp = datetime.datetime(int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5]), int(sec), ms * 1000)
        except ValueError:
            continue
        out.append((int(f[7]), stamp.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3], value))
    return out


def served_replies(log_path):
    """Every R? reply the simulator sent, in order, as (log time text, connection, readings).
    A reply sent on a connection that was closed before the client read it still counts."""
    asked = {}
    out = []
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t", 3)
            if len(parts) < 4:
                continue
            when, conn, direction, text = parts
            if direction == "RX":
                asked[conn] = text.startswith("R? ")
            elif direction == "TX" and asked.get(conn):
                asked[conn] = False
                out.append((when, conn, parse_reply(text)))
    return out


def served_readings(log_path):
    """Every reading the simulator sent in answer to an R? query, in order."""
    return [r for _, _, readings in served_replies(log_path) for r in readings]


def day_files(data_dir):
    if not os.path.isdir(data_dir):
        return []
    return sorted(os.path.join(data_dir, n) for n in os.listdir(data_dir) if re.match(r"^\d{8}\.db$", n))


def local_text(ms):
    return datetime.datetime.fromtimestamp(ms / 1000.0).strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]


def stored_readings(data_dir, instants=False):
    """Every stored reading as (channel, local time text, value), over all day files,
    plus per file its curve names by id and its shard table names. With instants, the
    time is the stored epoch milliseconds instead: in the hour a zone repeats, a local
    text stands for two of them."""
    out = []
    files = {}
    for path in day_files(data_dir):
        db = sqlite3.connect(path, timeout=30)
        try:
            curves = dict(db.execute("SELECT curve_id, name FROM curve_info"))
            tables = [r[0] for r in db.execute("SELECT table_name FROM batch_metadata")]
            for table in tables:
                if not re.match(r"^curve_\d+_batch_\d{8}_\d{6}_\d{8}_\d{6}$", table):
                    raise AssertionError("unexpected table name %r" % table)
                for curve_id, ms, value in db.execute('SELECT curve_id, timestamp, value FROM "%s"' % table):
                    name = curves.get(curve_id, "")
                    out.append((int(name.split("(")[0]) if name[:1].isdigit() else -1,
                                ms if instants else local_text(ms), value))
            files[os.path.basename(path)] = {"curves": curves, "tables": tables}
        finally:
            db.close()
    return out, files


def wait_csv_rows(path, rows, timeout=60):
    """Waits until the CSV part holds `rows` whole sample rows (numbered lines ended by
    CR LF); the count it reached."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            data = b""
        whole = data[:data.rfind(b"\r\n") + 2] if b"\r\n" in data else b""
        count = sum(1 for line in whole.split(b"\r\n") if line[:1].isdigit())
        if count >= rows or time.monotonic() > deadline:
            return count
        time.sleep(0.5)


def integrity(path):
    db = sqlite3.connect(path, timeout=30)
    try:
        return db.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        db.close()


def journal_mode(path):
    db = sqlite3.connect(path, timeout=30)
    try:
        return db.execute("PRAGMA journal_mode").fetchone()[0]
    finally:
        db.close()


def compare(served, stored):
    """(missing, extra, duplicated) multisets between served and stored readings."""
    s = collections.Counter(served)
    k = collections.Counter(stored)
    missing = s - k
    extra = k - s
    dup = collections.Counter({r: n - 1 for r, n in k.items() if n > 1})
    return missing, extra, dup


def pictures_differ(a, b, fuzz="1%"):
    """True when two PNG files of one size differ in some pixel beyond the colour fuzz;
    false when they do not, or cannot be compared."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, "null:"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        return out.returncode == 1 and float(out.stderr.decode().split()[0]) > 0
    except (IndexError, ValueError):
        return False


def same_picture(a, b, fuzz="10%"):
    """True when two PNG files differ in no pixel beyond the colour fuzz."""
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, a, b, "null:"], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        return float(out.stderr.decode().split()[0]) == 0
    except (IndexError, ValueError):
        return False


def scan_list(answer):
    """The channel numbers of a "ROUT:SCAN?" answer such as #214(@101,102,103) or #211(@101:103)."""
    text = answer.split("@", 1)[1].rstrip(")") if "@" in answer else ""
    channels = []
    for element in filter(None, text.split(",")):
        first, _, last = element.partition(":")
        channels.extend(range(int(first), int(last or first) + 1))
    return sorted(channels)


def scan_range(slots, channels):
    return ",".join("%d01:%d%02d" % (s, s, channels) for s in slots)


class Session:
    """Xvfb + simulator + program in a temporary directory; everything ends with close()."""

    def __init__(self, serial, keep=None, **sim_options):
        self.workdir = keep or tempfile.mkdtemp(prefix="dlaccept-")
        os.makedirs(self.workdir, exist_ok=True)
        self.serial = serial
        self.programs = []
        self.x = Xvfb()
        try:
            self.sim = Simulator(self.workdir, serial, **sim_options)
        except BaseException:
            self.x.close()
            raise

    @property
    def data_dir(self):
        return os.path.join(self.workdir, "app", self.serial + "_Data")

    def start_program(self, **options):
        p = Program(self.workdir, self.x, self.sim.resource, **options)
        self.programs.append(p)
        return p

    def close(self, remove=True):
        for p in self.programs:
            p.stop()
        self.sim.stop()
        self.x.close()
        if remove:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def start_run(self, prog, shots=None):
        """Main window arranged, Start pressed; returns once the program has fetched readings."""
        wid = prog.wid or prog.wait_window(300)
        if wid is None:
            raise AssertionError("the program's window never appeared:\n" + prog.errors()[-3000:])
        if not self.x.arrange(wid):
            raise AssertionError("the main window was not moved to 0,0 in %dx%d" % MAIN_SIZE)
        # The window answers once its connection step is over, and takes a press once its
        # busy view is gone.
        if prog.ping("before-start", 120) is None:
            raise AssertionError("the GUI thread does not answer:\n" + prog.errors()[-3000:])
        if not self.x.wait_busy_view_gone(wid):
            raise AssertionError("the busy view stays:\n" + prog.errors()[-3000:])
        if shots:
            self.x.shot(wid, os.path.join(shots, "before-start.png"))
        # One press: Start is a toggle, a second press would end the run it began.
        inits = self.received_count("INIT")
        self.x.click(wid, *START_BUTTON)
        if not self.wait_received("INIT", inits + 1, 60):
            raise AssertionError("no INIT after Start was pressed:\n" + prog.errors()[-3000:])
        if not self.wait_replies(1, 60):
            raise AssertionError("no R? after Start:\n" + prog.errors()[-3000:])
        return wid

    def wait_received(self, text, count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.received_count(text) >= count:
                return True
            time.sleep(0.25)
        return False

    def received_count(self, text):
        """How often client connections sent exactly this line."""
        n = 0
        with open(self.sim.log, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t", 3)
                if len(parts) == 4 and parts[2] == "RX" and parts[3] == text:
                    n += 1
        return n

    def wait_replies(self, count, timeout):
        """Waits until the simulator has answered `count` more R? queries."""
        start = len(served_replies(self.sim.log))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if len(served_replies(self.sim.log)) >= start + count:
                return True
            time.sleep(0.25)
        return False

    def drain(self, prog, timeout=60):
        """The instrument stops; true once the program has fetched everything it still held
        and its GUI thread has taken the readings to the store."""
        self.sim.control("ABOR")
        deadline = time.monotonic() + timeout
        while self.sim.control("DATA:POIN?").lstrip("+") != "0":
            if time.monotonic() > deadline:
                return False
            time.sleep(0.25)
        # The last "R?" has been read, and its readings handed to the GUI thread, once
        # the program asks anything after it; a line through the GUI thread then
        # comes after them.
        while not self.asked_after_last_fetch():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.25)
        return prog.ping("drained", max(1.0, deadline - time.monotonic())) is not None

    def asked_after_last_fetch(self):
        """Whether a client connection sent anything after the last "R?" in the log."""
        last_fetch = None
        after = False
        with open(self.sim.log, encoding="utf-8", errors="replace") as f:
            for line in f:
                parts = line.rstrip("\n").split("\t", 3)
                if len(parts) == 4 and parts[1].startswith("c") and parts[2] == "RX":
                    if parts[3].startswith("R? "):
                        last_fetch, after = parts[1], False
                    elif parts[1] == last_fetch:
                        after = True
        return after

    def wait_stored(self, served, timeout=60):
        """The day files' readings once they are exactly `served` (or at the timeout)."""
        deadline = time.monotonic() + timeout
        while True:
            stored, files = stored_readings(self.data_dir)
            if collections.Counter(stored) == collections.Counter(served) or time.monotonic() > deadline:
                return stored, files
            time.sleep(0.5)


class SessionCase(unittest.TestCase):
    """A test case whose sessions end once its result is known, however it ended (in
    setUp, the test or tearDown): a failed test keeps its folder for a look, and its
    failure message ends with the tail of each program's standard error."""

    ERR_TAIL = 3000

    def close_after(self, session):
        """Ends `session` after the test; returns it."""
        self.__sessions.append(session)
        return session

    def run(self, result=None):
        self.__sessions = []
        result = super().run(result)
        entries = [(kind, i) for kind in (result.failures, result.errors)
                   for i, (test, _) in enumerate(kind) if getattr(test, "test_case", test) is self]
        failed = bool(entries)
        notes = []
        for session in self.__sessions:
            try:
                session.close(remove=not failed)
            except Exception as e:  # noqa: BLE001 - a failed close must not hide the test's result
                notes.append("closing the session failed: %r" % e)
                failed = True
            if failed:
                notes.append("kept for a look: %s" % session.workdir)
                notes.extend(err_tails(session.workdir, self.ERR_TAIL))
        if notes:
            print("\n".join(notes), file=sys.stderr)
        for kind, i in entries:
            test, text = kind[i]
            kind[i] = (test, text + "\n" + "\n".join(notes))
        return result


def err_tails(workdir, size):
    """The last `size` characters of each standard-error file in a session's folder."""
    out = []
    paths = glob.glob(os.path.join(workdir, "*.err"))
    for path in sorted(paths, key=os.path.getmtime):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        out.append("--- end of %s:\n%s" % (os.path.basename(path), text[-size:]))
    return out
