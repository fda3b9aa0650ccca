"""What a Linux user sees in a real terminal (tmux, 80x25, and a narrow one): "yes" typed at the
overwrite question leaves nothing for the shell, the help piped into a pager or cat returns without a
key and leaves the terminal as it was, a question asked while the output goes to a file leaves the
terminal's modes alone, dots stop at the end of their row, progress shows while a run goes on, the
frame is ASCII under LANG=C, and the panel shows block numbers above 65535 whole.
Usage: front_door_test.py PATH_TO_VORNIX"""

import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_screen import TmuxScreen, run_tests  # noqa: E402

UTF8 = {"LC_ALL": "C.UTF-8"}


def check(condition, message, rows=None):
    if not condition:
        if rows is not None:
            message += "\nscreen:\n" + "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows))
        raise AssertionError(message)


def modes(stty_output):
    return set(stty_output.replace(";", " ").split())


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def read(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def stty_first(directory, script, *argv):
    """The command line that notes `stty -a` in a file, then runs `script` (sh) with argv in the same
    terminal. Returns the file's path and the command line."""
    before = os.path.join(directory, "stty-before")
    return before, ["sh", "-c", 'stty -a > "$0" 2>&1; ' + script, before] + list(argv)


def check_terminal_as_before(term, before_path):
    with open(before_path) as f:
        before = f.read()
    after = term.stty()
    check(before.strip() != "" and after == before,
          "terminal changed by the run:\nbefore:\n%s\nafter:\n%s" % (before, after))


def test_yes_typed_with_enter_leaves_nothing_for_the_shell(binary, directory):
    write(directory, "DATA.ZIP", random.Random(5).randbytes(20000))
    write(directory, "DATA.L01", b"old part\n")
    # After the run, whatever is still waiting in the terminal's input is read and shown.
    script = '"$@"; echo "LEFT[$(timeout --foreground 1 dd bs=64 count=1 2>/dev/null)]"'
    with TmuxScreen(["sh", "-c", script, "sh", binary, "DATA.ZIP"], directory, UTF8) as term:
        term.wait_for("[y/n]")
        term.send("yes")
        term.send("Enter", literal=False)
        rows = term.wait_for("LEFT[")
        check(term.wait_exit() == 0, "the run did not end with 0", rows)
        check("   File 'DATA.L01' already exists, overwrite ? [y/n]  yes" in rows, "answer not shown as yes", rows)
        check("LEFT[]" in rows, "keys typed with the answer were left over", rows)


def test_help_into_a_pipe_returns_and_leaves_the_terminal(binary, directory):
    before, argv = stty_first(directory, '"$@" | cat', binary, "-h")
    with TmuxScreen(argv, directory, UTF8) as term:
        check(term.wait_exit() == 0, "help into a pipe did not end by itself")
        rows = term.screen()
        check("at most 255 parts of at most 8192 data lines each. Files of any size merge." in rows, "page 3 not shown", rows)
        check(not any("Hit any key" in r for r in rows), "a prompt was shown", rows)
        check_terminal_as_before(term, before)
    if shutil.which("less"):
        before, argv = stty_first(directory, '"$@" | less', binary, "-h")
        with TmuxScreen(argv, directory, dict(UTF8, LESS="")) as term:
            term.wait_for("Quill Block Transfer")
            time.sleep(0.3)
            term.send("q")
            check(term.wait_exit() == 0, "vornix -h | less did not end with 0")
            check_terminal_as_before(term, before)


def test_question_with_output_into_a_file_keeps_the_modes(binary, directory):
    write(directory, "DATA.ZIP", random.Random(6).randbytes(20000))
    write(directory, "DATA.L01", b"old part\n")
    before, argv = stty_first(directory, '"$@" > out.txt', binary, "DATA.ZIP")
    with TmuxScreen(argv, directory, UTF8) as term:
        rows = term.wait_for("[y/n]")
        waiting = modes(term.live_stty())
        check("echo" in waiting and "icanon" in waiting, "modes changed while the question waits", rows)
        term.send("y")
        term.send("Enter", literal=False)
        check(term.wait_exit() == 0, "the run did not end with 0", term.screen())
        check_terminal_as_before(term, before)
    check(b"writing  'DATA.L02'" in read(directory, "out.txt"), "no progress in out.txt")


def dots_row(binary, directory, width):
    write(directory, "BIG.BIN", random.Random(7).randbytes(8192 * 72))  # one part of 8192 lines: 512 dots
    with TmuxScreen([binary, "BIG.BIN", "-s", "8192"], directory, UTF8, width=width) as term:
        check(term.wait_exit() == 0, "encoding did not end with 0", term.screen())
        rows = term.screen()
    at = [i for i, r in enumerate(rows) if r.startswith("writing  'BIG.L01'")]
    check(len(at) == 1, "no single writing row", rows)
    prefix = "writing  'BIG.L01'  "
    check(rows[at[0]] == prefix + "." * (width - len(prefix)), "dots do not end at the row's end", rows)
    check(rows[at[0] + 1] == "   File  'BIG.BIN'  encoded.", "the closing message does not follow", rows)


def test_dots_stop_at_the_end_of_the_row(binary, directory):
    dots_row(binary, directory, 80)


def test_dots_stop_at_the_end_of_a_narrow_row(binary, directory):
    dots_row(binary, directory, 50)


def test_progress_shows_while_the_run_goes_on(binary, directory):
    if not shutil.which("strace"):
        print("strace not found: progress timing not checked")
        return
    # A part is written under a temporary name and renamed when complete: every rename after the
    # first (the empty D.L00's) is held up for over half a second, so the run is still going when
    # the first part's line must already be on the screen.
    write(directory, "D.BIN", random.Random(8).randbytes(40000))
    renames = "rename,renameat,renameat2"
    argv = ["strace", "-f", "-o", "/dev/null", "-e", "trace=" + renames,
            "-e", "inject=%s:delay_enter=700000:when=2+" % renames, binary, "D.BIN"]
    # The leak check of a sanitizer build cannot work under strace.
    with TmuxScreen(argv, directory, dict(UTF8, ASAN_OPTIONS="detect_leaks=0")) as term:
        rows = term.wait_for("writing  'D.L01'")
        running = not os.path.exists(os.path.join(term.state, "code"))
        check(running and not any("encoded." in r for r in rows), "progress appeared only at the end", rows)
        check(term.wait_exit() == 0, "the run did not end with 0", term.screen())


def test_ascii_frame_in_the_plain_locale(binary, directory):
    with TmuxScreen([binary], directory, {"LC_ALL": "C"}) as term:
        check(term.wait_exit() == 0, "usage run did not end with 0")
        rows = term.screen()
    rule = "+" + "=" * 56 + "+"
    check(rows[1:4] == [rule, "|  Quill Block Transfer Encoding/Decoding 0.9 by TOLAM   |", rule],
          "frame not in ASCII", rows)


def test_panel_shows_block_numbers_above_65535(binary, directory):
    write(directory, "BIG.BIN", random.Random(9).randbytes(65537 * 72))
    subprocess.run([binary, "BIG.BIN", "-s", "8192"], cwd=directory, check=True, capture_output=True,
                   stdin=subprocess.DEVNULL)
    os.remove(os.path.join(directory, "BIG.BIN"))
    with TmuxScreen([binary, "BIG"], directory, UTF8) as term:
        check(term.wait_exit(timeout=60) == 0, "decode did not end with 0", term.screen())
        rows = term.screen()
    check(rows[5] == "Decoding from:   BIG.L09           Line:  65536 of  65536", "row 6 wrong", rows)
    check(read(directory, "BIG.BIN") == random.Random(9).randbytes(65537 * 72), "BIG.BIN not restored")


TESTS = [test_yes_typed_with_enter_leaves_nothing_for_the_shell, test_help_into_a_pipe_returns_and_leaves_the_terminal,
         test_question_with_output_into_a_file_keeps_the_modes, test_dots_stop_at_the_end_of_the_row,
         test_dots_stop_at_the_end_of_a_narrow_row, test_progress_shows_while_the_run_goes_on,
         test_ascii_frame_in_the_plain_locale, test_panel_shows_block_numbers_above_65535]


if __name__ == "__main__":
    sys.exit(run_tests(TESTS, "vornix-front-"))
