"""An interrupted run leaves the terminal as it found it: Ctrl-C while the overwrite question waits
for its key (the terminal is then without echo and line mode), also while a restored file is being
written. `stty -a` of the terminal is taken before the run and after it, and must be the same.
Usage: interrupt_test.py PATH_TO_VORNIX"""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_screen import TmuxScreen, run_tests  # noqa: E402

UTF8 = {"LC_ALL": "C.UTF-8"}
SIGINT_EXIT = 128 + 2


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def with_stty_before(directory, argv):
    """The command line that notes `stty -a` in BEFORE, then runs argv in the same terminal."""
    before = os.path.join(directory, "stty-before")
    return before, ["sh", "-c", 'stty -a > "$0" 2>&1; exec "$@"', before] + argv


def read_text(path):
    with open(path) as f:
        return f.read()


def check_terminal_as_before(term, before_path):
    before, after = read_text(before_path), term.stty()
    check(before.strip() != "", "no stty output before the run")
    check(after == before, "terminal changed by the interrupted run:\nbefore:\n%s\nafter:\n%s" % (before, after))


def test_interrupt_at_overwrite_question(binary, directory):
    with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
        f.write(random.Random(3).randbytes(20000))
    with open(os.path.join(directory, "DATA.L01"), "w") as f:
        f.write("old part\n")
    before, argv = with_stty_before(directory, [binary, "DATA.ZIP"])
    try:
        with TmuxScreen(argv, directory, UTF8) as term:
            term.wait_for("[y/n]")
            waiting = set(term.live_stty().replace(";", " ").split())
            check("-echo" in waiting and "-icanon" in waiting, "the question does not wait in raw mode")
            term.send("C-c", literal=False)
            code = term.wait_exit()
            check(code == SIGINT_EXIT, "Ctrl-C at the question ended with %d" % code)
            check_terminal_as_before(term, before)
    finally:
        if os.path.exists(before):
            os.remove(before)
    check(read_text(os.path.join(directory, "DATA.L01")) == "old part\n", "DATA.L01 changed")
    check(sorted(os.listdir(directory)) == ["DATA.L01", "DATA.ZIP"],
          "files after the interrupted question: %r" % sorted(os.listdir(directory)))


def test_interrupt_while_the_restored_file_is_written(binary, directory):
    # A decode that meets a gap (DATA.L02 lost) with DATA.ZIP and DATA.ERR both there: "y" lets
    # DATA.ZIP be replaced, and Ctrl-C comes at the question about DATA.ERR, while the blocks before
    # the gap wait in the restored file's temporary. The user's files stay as they were.
    with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
        f.write(random.Random(4).randbytes(20000))
    subprocess.run([binary, "DATA.ZIP"], cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   check=True)
    os.remove(os.path.join(directory, "DATA.L02"))
    kept = {"DATA.ZIP": b"the user's own file\n", "DATA.ERR": b"an earlier request\n"}
    for name, content in kept.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    before, argv = with_stty_before(directory, [binary, "DATA"])
    try:
        with TmuxScreen(argv, directory, UTF8) as term:
            term.wait_for("'DATA.ZIP' already exists")
            term.send("y")
            term.wait_for("'DATA.ERR' already exists")
            names = sorted(set(os.listdir(directory)) - {"stty-before"})
            check(len(names) == 4, "no temporary beside %r while the question waits" % names)
            term.send("C-c", literal=False)
            code = term.wait_exit()
            check(code == SIGINT_EXIT, "Ctrl-C at the second question ended with %d" % code)
            check_terminal_as_before(term, before)
    finally:
        if os.path.exists(before):
            os.remove(before)
    for name, content in kept.items():
        with open(os.path.join(directory, name), "rb") as f:
            check(f.read() == content, "%s changed" % name)
    check(sorted(os.listdir(directory)) == ["DATA.ERR", "DATA.L01", "DATA.ZIP"],
          "files after the interrupted decode: %r" % sorted(os.listdir(directory)))


TESTS = [test_interrupt_at_overwrite_question, test_interrupt_while_the_restored_file_is_written]


if __name__ == "__main__":
    sys.exit(run_tests(TESTS, "vornix-interrupt-"))
