"""Soak run: 600 channels at 1 s (or --interval) through the real binary against the simulator
for HOURS; every minute the program's resident memory and the GUI thread's
longest stall (the slowest echo of a line sent on standard input once a second);
at the end every served reading must be stored exactly once."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dlaccept  # noqa: E402


def log(out, text):
    line = "%s %s" % (time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), text)
    print(line, flush=True)
    out.write(line + "\n")
    out.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("hours", type=float, nargs="?", default=2.0)
    ap.add_argument("--workdir", required=True)
    # A shorter interval fills the plot buffers sooner, to show memory level off within a session.
    ap.add_argument("--interval", type=float, default=1.0)
    args = ap.parse_args()

    os.makedirs(args.workdir, exist_ok=True)
    out = open(os.path.join(args.workdir, "soak-figures.txt"), "a")
    slots = range(1, 16)
    session = dlaccept.Session("SOAK000600", keep=args.workdir, slots=",".join("%d:8" % s for s in slots),
                               scan=dlaccept.scan_range(slots, 40), interval=args.interval,
                               chan_time=min(1.0, args.interval * 0.4))
    try:
        t0 = time.monotonic()
        prog = session.start_program()
        wid = prog.wait_window(900)
        if wid is None:
            log(out, "FAIL window never appeared")
            return 1
        log(out, "window up after %.1f s, rss %d KiB" % (time.monotonic() - t0, prog.rss_kib() or -1))
        # Presses Start once the window answers and its busy view is gone.
        session.start_run(prog)
        # A start empties the windows' channel lists: they are chosen once the run is going.
        if not session.wait_replies(2, 120):
            log(out, "FAIL no readings fetched after the start")
            return 1
        session.x.open_graph_and_grid(wid)
        session.x.shot(wid, os.path.join(args.workdir, "soak-start.png"))
        end = time.monotonic() + args.hours * 3600
        minute = 0
        worst = 0.0
        worst_minute = 0.0
        tick = 0
        next_minute = time.monotonic() + 60
        log(out, "minute=0 rss_kib=%d generated=%s" % (prog.rss_kib() or -1, session.sim.control("SIM:GENERATED?")))
        while time.monotonic() < end:
            tick += 1
            lat = prog.ping(tick, timeout=120)
            if lat is None:
                log(out, "FAIL no echo within 120 s (status %s)" % prog.proc.poll())
                return 1
            worst_minute = max(worst_minute, lat)
            if time.monotonic() >= next_minute:
                minute += 1
                worst = max(worst, worst_minute)
                log(out, "minute=%d rss_kib=%d stall_ms=%.0f generated=%s" % (
                    minute, prog.rss_kib() or -1, worst_minute * 1000, session.sim.control("SIM:GENERATED?")))
                worst_minute = 0.0
                next_minute += 60
                if minute in (1, 10):
                    session.x.shot(wid, os.path.join(args.workdir, "soak-minute%d.png" % minute))
            time.sleep(max(0.0, 1.0 - lat))
        # The instrument stops; the program fetches what is left and ends the run by itself
        # (the Start button back in its idle look).
        if not session.drain(prog, 600) or not session.x.wait_busy_view_gone(wid, timeout=120):
            log(out, "FAIL the run did not drain and end after the instrument stopped")
            return 1
        generated = int(session.sim.control("SIM:GENERATED?"))
        session.x.shot(wid, os.path.join(args.workdir, "soak-end.png"))
        log(out, "end rss_kib=%d longest_stall_ms=%.0f generated=%d" % (prog.rss_kib() or -1, worst * 1000, generated))
        status, took = prog.exit(30)
        log(out, "exit status=%s after %.1f s" % (status, took))
        served = dlaccept.served_readings(session.sim.log)
        stored, files = dlaccept.stored_readings(session.data_dir)
        missing, extra, dup = dlaccept.compare(served, stored)
        checks = {os.path.basename(f): dlaccept.integrity(f) for f in dlaccept.day_files(session.data_dir)}
        log(out, "served=%d stored=%d missing=%d extra=%d duplicated=%d files=%s integrity=%s" % (
            len(served), len(stored), sum(missing.values()), sum(extra.values()), sum(dup.values()),
            ",".join(sorted(files)), checks))
        ok = status == 0 and not missing and not extra and not dup and len(served) == generated \
            and all(v == "ok" for v in checks.values())
        log(out, "RESULT %s" % ("PASS" if ok else "FAIL"))
        return 0 if ok else 1
    finally:
        session.close(remove=False)


if __name__ == "__main__":
    sys.exit(main())
