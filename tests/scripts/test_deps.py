#!/usr/bin/env python3
"""scripts/deps.sh asks apt only for the packages that are missing.

Each case runs deps.sh with recording fakes of apt-get and sudo first on PATH
(and, where the case says so, of dpkg-query and id), then compares the apt
calls with what the case expects.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

DEPS = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "deps.sh"))

# Every call is one line in $FAKE_LOG: the tool's name and its arguments, tab-separated.
RECORD = r'''#!/bin/sh
{ printf '%s' "$(basename "$0")"; for a in "$@"; do printf '\t%s' "$a"; done; echo; } >>"$FAKE_LOG"
'''

APT_GET = RECORD + r'''exit "${FAKE_APT_STATUS:-0}"
'''

SUDO = RECORD + r'''exec "$@"
'''

ID = r'''#!/bin/sh
[ "$1" = "-u" ] && { echo 1000; exit 0; }
exec /usr/bin/id "$@"
'''

# dpkg-query -W -f=FORMAT PKG...: FORMAT with ${Package}, ${Status} and \n for each
# line of each package's status in $FAKE_DPKG (a list: one line per architecture;
# null or absent: a package dpkg does not know, as on a clean machine).
DPKG_QUERY = r'''#!/usr/bin/env python3
import json, os, sys
with open(os.environ["FAKE_LOG"], "a") as log:
    log.write("\t".join(["dpkg-query"] + sys.argv[1:]) + "\n")
statuses = json.loads(os.environ["FAKE_DPKG"])
fmt, packages, args = None, [], sys.argv[1:]
while args:
    a = args.pop(0)
    if a == "-W":
        continue
    if a.startswith("-f"):
        fmt = a[2:].lstrip("=") or args.pop(0)
    elif a.startswith("--showformat="):
        fmt = a.split("=", 1)[1]
    else:
        packages.append(a)
fmt = fmt if fmt is not None else "${Package}\t${Version}\n"
rc = 0
for p in packages:
    lines = statuses.get(p, statuses.get("*"))
    if lines is None:
        sys.stderr.write("dpkg-query: no packages found matching %s\n" % p)
        rc = 1
        continue
    for status in lines:
        sys.stdout.write(fmt.replace("${Package}", p).replace("${Status}", status).replace("\\n", "\n"))
sys.exit(rc)
'''

INSTALLED = ["install ok installed"]
INSTALL = ["apt-get", "install", "-y", "--no-install-recommends"]


class DepsScript(unittest.TestCase):
    def run_deps(self, dpkg=None, root=True, apt_status=0):
        """Runs deps.sh; answers (exit status, calls of the fakes, packages dpkg-query was asked about)."""
        with tempfile.TemporaryDirectory() as tmp:
            bin_dir = os.path.join(tmp, "bin")
            os.mkdir(bin_dir)
            tools = {"apt-get": APT_GET, "sudo": SUDO}
            if dpkg is not None:
                tools["dpkg-query"] = DPKG_QUERY
            if not root:
                tools["id"] = ID
            for name, text in tools.items():
                path = os.path.join(bin_dir, name)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, 0o755)
            log = os.path.join(tmp, "calls")
            open(log, "w").close()
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
                       FAKE_LOG=log, FAKE_DPKG=json.dumps(dpkg or {}), FAKE_APT_STATUS=str(apt_status))
            done = subprocess.run(["bash", DEPS], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=40)
            with open(log) as f:
                calls = [line.rstrip("\n").split("\t") for line in f]
        asked = [a for c in calls if c[0] == "dpkg-query" for a in c[1:] if not a.startswith("-")]
        others = [c for c in calls if c[0] != "dpkg-query"]
        return done.returncode, others, asked, done.stdout.decode(errors="replace")

    def test_this_machine_has_everything(self):
        # The real dpkg-query: scripts/test.sh ran deps.sh before the tests.
        rc, calls, _, out = self.run_deps()
        self.assertEqual(rc, 0, out)
        self.assertEqual(calls, [], "apt was asked although every package is installed:\n" + out)

    def test_cases(self):
        cases = [
            # name, dpkg statuses, root, expected apt calls (None: the whole list is installed)
            ("all installed", {"*": INSTALLED}, True, []),
            ("installed for two architectures", {"*": INSTALLED, "libqt5sql5-sqlite": INSTALLED * 2}, True, []),
            ("one unknown", {"*": INSTALLED, "xdotool": None}, True,
             [["apt-get", "update"], INSTALL + ["xdotool"]]),
            ("removed and half installed, in the script's order",
             {"*": INSTALLED, "strace": ["deinstall ok config-files"], "cmake": ["install ok half-configured"]},
             True, [["apt-get", "update"], INSTALL + ["cmake", "strace"]]),
            ("not root: through sudo", {"*": INSTALLED, "sqlite3": None}, False,
             [["sudo", "apt-get", "update"], ["apt-get", "update"],
              ["sudo"] + INSTALL + ["sqlite3"], INSTALL + ["sqlite3"]]),
            ("a clean machine", {}, True, None),
        ]
        for name, dpkg, root, expected in cases:
            with self.subTest(name):
                rc, calls, asked, out = self.run_deps(dpkg, root)
                self.assertEqual(rc, 0, out)
                self.assertGreater(len(asked), 10, out)
                if expected is None:
                    expected = [["apt-get", "update"], INSTALL + asked]
                self.assertEqual(calls, expected, out)

    def test_failed_update_stops_it(self):
        rc, calls, _, out = self.run_deps({"*": INSTALLED, "faketime": None}, apt_status=100)
        self.assertNotEqual(rc, 0, out)
        self.assertEqual(calls, [["apt-get", "update"]], out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
