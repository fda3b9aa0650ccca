"""A command in a real terminal: a detached 80x25 tmux window on a server of its own (or narrower,
with width=).

    with TmuxScreen([binary, "-h"], cwd=directory, env={"LC_ALL": "C.UTF-8"}) as term:
        term.wait_for("Hit any key")
        term.send("x")
        rows = term.screen()          # 25 strings, trailing blanks cut
        code = term.wait_exit()       # the command's exit code (128 + n after signal n)
        modes = term.stty()           # `stty -a` of the terminal after the command ended
        now = term.live_stty()        # `stty -a` of the terminal while the command runs

A script that cannot find tmux calls require_tmux(), which exits with 77 (skipped in ctest).
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

WIDTH = 80
HEIGHT = 25

# Runs the command, then notes its exit code and the terminal's modes, and keeps the window open so
# that the last screen can still be read.
_WRAPPER = """\
trap : INT QUIT
"$@"
code=$?
stty -a > "$STATE/stty" 2>&1
echo "$code" > "$STATE/code.tmp" && mv "$STATE/code.tmp" "$STATE/code"
exec sleep 100000
"""


def require_tmux():
    if shutil.which("tmux") is None:
        print("tmux not found: terminal test skipped")
        sys.exit(77)


class TmuxScreen:
    def __init__(self, argv, cwd, env=None, width=WIDTH):
        self.width = width
        self.state = tempfile.mkdtemp(prefix="vornix-tmux-")
        self.socket = "vornix-%d-%s" % (os.getpid(), os.path.basename(self.state))
        wrapper = os.path.join(self.state, "run.sh")
        with open(wrapper, "w") as f:
            f.write(_WRAPPER)
        variables = {"STATE": self.state, "TERM": "tmux-256color"}
        variables.update(env or {})
        command = "env " + " ".join(shlex.quote("%s=%s" % kv) for kv in variables.items())
        command += " sh " + shlex.quote(wrapper) + " " + " ".join(shlex.quote(str(a)) for a in argv)
        self._tmux("new-session", "-d", "-s", "main", "-x", str(width), "-y", str(HEIGHT),
                   "-c", str(cwd), command)

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-L", self.socket] + list(args),
                              check=True, capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8")).stdout

    def send(self, keys, literal=True):
        """Types `keys`; with literal=False they are tmux key names such as Enter or C-c."""
        self._tmux("send-keys", "-t", "main", *(["-l", keys] if literal else [keys]))

    def screen(self):
        text = self._tmux("capture-pane", "-p", "-t", "main")
        rows = [row.rstrip() for row in text.split("\n")[:HEIGHT]]
        return rows + [""] * (HEIGHT - len(rows))

    def cursor(self):
        """(column, row), both counted from 0."""
        x, y = self._tmux("display-message", "-p", "-t", "main", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_for(self, text, timeout=10.0):
        """Waits until `text` is on the screen and returns the screen; raises on timeout."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if any(text in row for row in rows):
                return rows
            if time.monotonic() > deadline:
                raise AssertionError("%r never appeared; screen:\n%s" % (text, "\n".join(rows)))
            time.sleep(0.05)

    def wait_exit(self, timeout=20.0):
        deadline = time.monotonic() + timeout
        path = os.path.join(self.state, "code")
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise AssertionError("command did not end; screen:\n" + "\n".join(self.screen()))
            time.sleep(0.05)
        with open(path) as f:
            return int(f.read())

    def live_stty(self):
        tty = self._tmux("display-message", "-p", "-t", "main", "#{pane_tty}").strip()
        return subprocess.run(["stty", "-a", "-F", tty], check=True, capture_output=True, text=True).stdout

    def stty(self):
        self.wait_exit()
        with open(os.path.join(self.state, "stty")) as f:
            return f.read()

    def close(self):
        subprocess.run(["tmux", "-f", "/dev/null", "-L", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.state, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run_tests(tests, prefix):
    """Runs each test(binary, directory) in a fresh directory; the binary is the first argument.
    Prints a line per test and the counts, and returns the process's exit code."""
    require_tmux()
    if len(sys.argv) < 2:
        print("usage: %s PATH_TO_VORNIX" % os.path.basename(sys.argv[0]))
        return 2
    binary = os.path.abspath(sys.argv[1])
    passed = failed = 0
    for test in tests:
        with tempfile.TemporaryDirectory(prefix=prefix) as directory:
            try:
                test(binary, directory)
                passed += 1
                print("ok   " + test.__name__)
            except Exception:
                failed += 1
                print("FAIL " + test.__name__)
                traceback.print_exc(file=sys.stdout)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
