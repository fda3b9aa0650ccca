"""An interrupted run leaves the terminal as it found it: Ctrl-C while the overwrite question waits
for its key (the terminal is then without echo and line mode), and Ctrl-C while a part is being
written. `stty -a` of the terminal is taken before the run and after it, and must be the same.
Usage: interrupt_test.py PATH_TO_VORNIX"""

import os
import random
import select
import sys
import time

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


def test_interrupt_while_a_part_is_written(binary, directory):
    # DATA.L02 is a named pipe that the test reads only its first bytes from: the writer then blocks
    # in the middle of the part, and Ctrl-C comes while it is being written, whatever the speed.
    with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
        f.write(random.Random(4).randbytes(1000000))  # at 8192 lines: DATA.L01 full, DATA.L02 of 430 KB
    pipe = os.path.join(directory, "DATA.L02")
    os.mkfifo(pipe)
    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
    before, argv = with_stty_before(directory, [binary, "DATA.ZIP", "-s", "8192"])
    try:
        with TmuxScreen(argv, directory, UTF8) as term:
            received = b""
            deadline = time.monotonic() + 20
            while len(received) < 77 and time.monotonic() < deadline:
                ready, _, _ = select.select([reader], [], [], 0.1)
                if ready:
                    received += os.read(reader, 77 - len(received))
            check(len(received) == 77, "the header of DATA.L02 never came")
            check(b" VORNIX 09 DATA.ZIP " in received and b" 02/02 8192 " in received,
                  "first line of DATA.L02 is not its header: %r" % received)
            time.sleep(0.3)  # the pipe fills and the writer waits inside the part
            check(not os.path.exists(os.path.join(term.state, "code")), "the encode ended before the interrupt")
            term.send("C-c", literal=False)
            code = term.wait_exit()
            check(code == SIGINT_EXIT, "Ctrl-C while writing ended with %d" % code)
            check_terminal_as_before(term, before)
    finally:
        os.close(reader)
        if os.path.exists(before):
            os.remove(before)
    with open(os.path.join(directory, "DATA.L01"), "rb") as f:
        check(len(f.read()) == 8195 * 77, "DATA.L01, finished before the interrupt, is not whole")


TESTS = [test_interrupt_at_overwrite_question, test_interrupt_while_a_part_is_written]


if __name__ == "__main__":
    sys.exit(run_tests(TESTS, "vornix-interrupt-"))
