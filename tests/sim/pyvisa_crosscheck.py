#!/usr/bin/python3
"""Cross-check of instrument-sim with an independent VISA implementation
(Debian's pyvisa + pyvisa-py) over TCPIP0::127.0.0.1::<port>::SOCKET."""

import datetime
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import pyvisa


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    sim_path = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "sim.log")
        sim = subprocess.Popen(
            [sim_path, "--port", "0", "--idn", "PYCHECK,LGX6085E,PY0001,9.9",
             "--slots", "1:8,3:2", "--chan-time", "2", "--log", log_path],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            first = sim.stdout.readline().strip()
            m = re.fullmatch(r"LISTENING (\d+)", first)
            if not m:
                fail("unexpected first line %r" % first)
            resource = "TCPIP0::127.0.0.1::%s::SOCKET" % m.group(1)
            check(resource)
        finally:
            sim.send_signal(signal.SIGTERM)
            try:
                code = sim.wait(timeout=10)
            except subprocess.TimeoutExpired:
                sim.kill()
                fail("instrument-sim ignored SIGTERM")
        if code != 0:
            fail("instrument-sim exited with %d" % code)
        with open(log_path, encoding="utf-8") as f:
            received = [l.rstrip("\n").split("\t")[3] for l in f if "\tRX\t" in l]
        if "R? 6" not in received:
            fail("log lacks the fetch: %r" % received)
    print("PASS")


def check(resource):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource, read_termination="\n", write_termination="\n", timeout=5000)
    try:
        idn = inst.query("*IDN?")
        if idn != "PYCHECK,LGX6085E,PY0001,9.9":
            fail("*IDN? answered %r" % idn)
        inst.write("*CLS")
        inst.write("ROUT:SCAN (@101,102,301)")
        scan = inst.query("ROUT:SCAN?")
        if scan != "#214(@101,102,301)":
            fail("ROUT:SCAN? answered %r" % scan)
        inst.write("TRIG:SOUR IMM")
        inst.write("TRIG:COUN 2")
        inst.write("INIT")
        for cmd in ("FORM:READ:ALAR ON", "FORM:READ:CHAN ON", "FORM:READ:TIME ON",
                    "FORM:READ:TIME:TYPE ABS", "FORM:READ:UNIT ON"):
            inst.write(cmd)
        deadline = time.monotonic() + 10
        while inst.query("STAT:OPER:COND?") != "+256":
            if time.monotonic() > deadline:
                fail("scan did not finish")
            time.sleep(0.01)
        points = inst.query("DATA:POIN?")
        if points != "+6":
            fail("DATA:POIN? answered %r" % points)

        inst.write("R? %d" % int(points))
        raw = inst.read_raw()
        if not raw.endswith(b"\n") or raw[:1] != b"#":
            fail("R? reply is not a definite-length block: %r" % raw[:40])
        digits = int(raw[1:2])
        length = int(raw[2:2 + digits])
        data = raw[2 + digits:-1]
        if len(data) != length:
            fail("block header says %d bytes, %d came" % (length, len(data)))
        fields = data.decode("ascii").split(",")
        if len(fields) != 6 * 9:
            fail("expected 54 fields, got %d" % len(fields))
        channels = []
        for i in range(6):
            f = fields[i * 9:(i + 1) * 9]
            value, unit = f[0].rsplit(" ", 1)
            v = float(value)
            if unit != "VDC" or not (0.5 < v < 5):
                fail("implausible reading %r" % f[0])
            seconds, _, frac = f[6].partition(".")
            datetime.datetime(int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5]), int(seconds),
                              int(frac.ljust(6, "0")[:6]))
            if len(frac) != 3:
                fail("seconds field %r lacks milliseconds" % f[6])
            channels.append(int(f[7]))
            if int(f[8]) != 0:
                fail("alarm field %r" % f[8])
        if channels != [101, 102, 301, 101, 102, 301]:
            fail("channels %r" % channels)
        if inst.query("DATA:POIN?") != "+0":
            fail("memory not emptied by R?")
        err = inst.query("SYST:ERR?")
        if err != '+0,"No error"':
            fail("SYST:ERR? answered %r" % err)
    finally:
        inst.close()
        rm.close()


if __name__ == "__main__":
    main()
