"""The screens of vornix in a real 80x25 terminal: the banner and the usage screen, the help pages
turned with key presses, the overwrite question answered with y and with n, and the terminal's modes
after each run. Usage: screen_test.py PATH_TO_VORNIX"""

import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_screen import TmuxScreen, run_tests  # noqa: E402

UTF8 = {"LC_ALL": "C.UTF-8"}
PROMPT = "  - Hit any key to continue -"
BANNER = [
    "",
    "\u2554" + "\u2550" * 56 + "\u2557",
    "\u2551  Quill Block Transfer Encoding/Decoding 0.9 by TOLAM   \u2551",
    "\u255a" + "\u2550" * 56 + "\u255d",
    "",
]
USAGE = [
    " Usage: VORNIX [options] [path]filename[.ext]",
    "\tVORNIX filename[.L01]\t : decode & correct, and generate filename.ERR",
    "\tVORNIX filename.C01\t : the same, with the correction filename.C01",
    "\tVORNIX filename.C01 -m\t : merge both into filename.L00 [& filename.ERR]",
    "\tVORNIX filename.ERR [file] : process correction request [from file]",
    "\tVORNIX filename.ext\t : encode into parts of 200 lines max.",
    "Options:",
    "  -s nnn       nnn data lines per part, 10..8192 (200 if not given)",
    "  -r nn        parity lines in each part: nn% of its data lines, 0..50",
    "  -m           merge what NAME or NAME.C01 decodes into NAME.L00",
    "  -u           write every line as UTF-8 text, for mail that takes no other",
    "  -h           the three help pages",
    "  --help       the help pages, without pausing",
    "  --version    the program's name and version",
    "  --           ends the options: vornix -- -notes.txt encodes -notes.txt",
    "path, if specified, will only be applied to the primary input file",
    "'filename.ext'. All other files are supposed to reside/will be generated in",
    "the currently active directory.",
    "For additional help information enter\t'VORNIX -h'",
]


def shown(line):
    """A line as the terminal shows it: tabs to multiples of 8, trailing blanks gone."""
    return line.expandtabs(8).rstrip()


def modes(stty_output):
    return set(stty_output.replace(";", " ").split())


def check(condition, message, rows=None):
    if not condition:
        if rows is not None:
            message += "\nscreen:\n" + "\n".join("%2d|%s" % (i, r) for i, r in enumerate(rows))
        raise AssertionError(message)


def check_normal_mode(term):
    m = modes(term.stty())
    check("echo" in m and "icanon" in m, "terminal not back in its normal mode: " + term.stty())


def row_of(rows, text):
    found = [i for i, r in enumerate(rows) if r == text]
    check(len(found) == 1, "expected exactly one row %r, found %d" % (text, len(found)), rows)
    return found[0]


def test_banner_and_usage(binary, directory):
    with TmuxScreen([binary], directory, UTF8) as term:
        check(term.wait_exit() == 0, "usage run did not end with 0")
        rows = term.screen()
        check(rows[:5] == BANNER, "banner rows 1 to 5 wrong", rows)
        check(rows[5:24] == [shown(line) for line in USAGE], "usage screen wrong", rows)
        check(all(r == "" for r in rows[24:]), "text below the usage screen", rows)
        # A newline follows the last line, so that the shell's prompt gets a line of its own.
        check(term.cursor() == (0, 24), "cursor at %r" % (term.cursor(),), rows)
        check_normal_mode(term)


def test_help_pages(binary, directory):
    with TmuxScreen([binary, "-h"], directory, UTF8) as term:
        rows = term.wait_for(PROMPT.strip())
        column, row = term.cursor()
        check(rows[row] == PROMPT and column == len(PROMPT), "prompt not at the cursor", rows)
        check(rows[row - 1] == "" and rows[row - 2] == shown("\tL00, C00                for temporary and Merge- Files."),
              "page 1 does not end with the extension table and an empty line", rows)
        waiting = modes(term.live_stty())
        check("-echo" in waiting and "-icanon" in waiting, "key read with echo or line mode on")

        term.send("x")
        rows = term.wait_for("missing pieces elsewhere.")
        rows = term.wait_for(PROMPT.strip())
        first = row_of(rows, "As formats are concerned there is essentially no difference between")
        check(rows[first - 1] == "" and rows[first - 2].startswith(shown("\tL00, C00")),
              "page 2 does not start on the row of the prompt", rows)
        check(sum(PROMPT.strip() in r for r in rows) == 1, "an old prompt is left on the screen", rows)
        column, row = term.cursor()
        check(rows[row] == PROMPT and column == len(PROMPT), "second prompt not at the cursor", rows)
        check(rows[row - 1] == "" and rows[row - 2] == "missing pieces elsewhere.", "page 2 ends wrongly", rows)

        term.send("Enter", literal=False)
        check(term.wait_exit() == 0, "help did not end with 0")
        rows = term.screen()
        first = row_of(rows, "At present, an arbitrary limit of 100 errors is set after which decoding")
        check(rows[first - 1] == "" and rows[first - 2] == "missing pieces elsewhere.",
              "page 3 does not start on the row of the prompt", rows)
        check(not any(PROMPT.strip() in r for r in rows), "a prompt is left on the screen", rows)
        column, row = term.cursor()
        check(rows[row - 1] == "  --           ends the options: vornix -- -notes.txt encodes -notes.txt" and column == 0 and rows[row] == "",
              "page 3 does not end with its last line and a newline", rows)
        check_normal_mode(term)


def make_source(directory):
    data = random.Random(5).randbytes(20000)
    with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
        f.write(data)
    with open(os.path.join(directory, "DATA.L01"), "w") as f:
        f.write("old part\n")


def test_overwrite_accepted(binary, directory):
    make_source(directory)
    with TmuxScreen([binary, "DATA.ZIP"], directory, UTF8) as term:
        rows = term.wait_for("[y/n]")
        check(rows[:5] == BANNER, "banner wrong", rows)
        question = "   File 'DATA.L01' already exists, overwrite ? [y/n]"
        check(rows[5] == "" and rows[6] == question, "question not below the banner", rows)
        check(term.cursor() == (len(question), 6), "cursor not behind the question", rows)
        waiting = modes(term.live_stty())
        check("-echo" in waiting and "-icanon" in waiting, "answer read with echo or line mode on")
        term.send("y")
        check(term.wait_exit() == 0, "accepted overwrite did not end with 0")
        rows = term.screen()
        check(rows[6] == question + "  yes", "answer not shown as yes (or the key was echoed)", rows)
        check(rows[7:12] == ["", "writing  'DATA.L01'  " + "." * 13, "writing  'DATA.L02'  " + "." * 5,
                             "   File  'DATA.ZIP'  encoded.", ""], "progress after the answer wrong", rows)
        check_normal_mode(term)
    with open(os.path.join(directory, "DATA.L01"), encoding="latin-1") as f:
        check(len(f.readlines()) == 205, "DATA.L01 was not replaced")


def test_overwrite_declined(binary, directory):
    make_source(directory)
    with TmuxScreen([binary, "DATA.ZIP"], directory, UTF8) as term:
        term.wait_for("[y/n]")
        term.send("n")
        check(term.wait_exit() == 4, "declined overwrite did not end with 4")
        rows = term.screen()
        check(rows[5:10] == ["", "   File 'DATA.L01' already exists, overwrite ? [y/n]  no", "",
                             "Rename file or move it to another directory, then restart VORNIX", ""],
              "decline text wrong", rows)
        check_normal_mode(term)
    with open(os.path.join(directory, "DATA.L01")) as f:
        check(f.read() == "old part\n", "DATA.L01 changed after no")
    check(sorted(os.listdir(directory)) == ["DATA.L01", "DATA.ZIP"], "files left: %r" % os.listdir(directory))


def test_text_before_the_run_stays_and_the_panel_follows_it(binary, directory):
    # The screen is not cleared: the banner and the panel start on the cursor's row, below what the
    # terminal showed, and the panel's fields are updated there.
    source = random.Random(7).randbytes(20000)
    with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
        f.write(source)
    subprocess.run([binary, "DATA.ZIP"], cwd=directory, check=True, capture_output=True, stdin=subprocess.DEVNULL)
    os.remove(os.path.join(directory, "DATA.ZIP"))
    with TmuxScreen(["sh", "-c", 'echo OLD TEXT 1; echo OLD TEXT 2; "$@"', "sh", binary, "DATA"], directory,
                    UTF8) as term:
        check(term.wait_exit() == 0, "decode did not end with 0", term.screen())
        rows = term.screen()
        check(rows[:2] == ["OLD TEXT 1", "OLD TEXT 2"], "text before the run is gone", rows)
        check(rows[2:7] == BANNER, "banner not below it", rows)
        check(rows[7] == "Decoding from:   DATA.L02          Line:   277  of   277", "panel row 1 wrong", rows)
        check(rows[10] == "   Corruptions:   0  Gaps        :   0  Skipped    :   0", "panel counters wrong", rows)
    with open(os.path.join(directory, "DATA.ZIP"), "rb") as f:
        check(f.read() == source, "DATA.ZIP differs")


def test_keys_typed_ahead_do_not_answer(binary, directory):
    # An "n" typed before the question is asked is dropped: the question waits for a key of its own.
    # The run starts only once the key is typed, however long the typing takes on a loaded machine.
    make_source(directory)
    typed = os.path.join(directory, "typed")
    wait_then_run = 'while [ ! -e typed ]; do sleep 0.05; done; rm typed; exec "$@"'
    with TmuxScreen(["sh", "-c", wait_then_run, "sh", binary, "DATA.ZIP"], directory, UTF8) as term:
        term.send("n")
        open(typed, "w").close()
        term.wait_for("[y/n]")
        time.sleep(0.5)
        rows = term.screen()
        check(not any("[y/n]  " in r for r in rows), "a key typed ahead answered the question", rows)
        term.send("y")
        check(term.wait_exit() == 0, "question not answered by the key pressed after it")
        row_of(term.screen(), "   File 'DATA.L01' already exists, overwrite ? [y/n]  yes")


def test_interrupt_while_waiting(binary, directory):
    # Ctrl-C and Ctrl-\ at a pause end the run; the terminal must not stay without echo.
    for key, signal_number in (("C-c", 2), ("C-\\", 3)):
        with TmuxScreen([binary, "-h"], directory, UTF8) as term:
            term.wait_for(PROMPT.strip())
            term.send(key, literal=False)
            code = term.wait_exit()
            check(code == 128 + signal_number, "%s ended with %d" % (key, code))
            m = modes(term.stty())
            check("echo" in m and "icanon" in m, "%s left the terminal in raw mode: %s" % (key, term.stty()))


TESTS = [test_banner_and_usage, test_help_pages, test_overwrite_accepted, test_overwrite_declined,
         test_text_before_the_run_stays_and_the_panel_follows_it, test_keys_typed_ahead_do_not_answer,
         test_interrupt_while_waiting]


if __name__ == "__main__":
    sys.exit(run_tests(TESTS, "vornix-screen-"))
