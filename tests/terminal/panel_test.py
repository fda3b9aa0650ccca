"""The decoder's status panel in a real 80x25 terminal: after a damaged decode every field stands at
its row and column (rows 6 to 10), the correction row appears only with a correction sequence, and
the run's messages come below the panel, from row 12 on. Usage: panel_test.py PATH_TO_VORNIX"""

import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tmux_screen import TmuxScreen, require_tmux  # noqa: E402

UTF8 = {"LC_ALL": "C.UTF-8"}


def at(rows, column, row, width):
    """The text of `width` characters from (column, row), both counted from 1."""
    line = rows[row - 1].ljust(80)
    return line[column - 1:column - 1 + width]


def check(condition, message, rows):
    if not condition:
        raise AssertionError(message + "\nscreen:\n" + "\n".join("%2d|%s" % (i + 1, r) for i, r in enumerate(rows)))


def expect_field(rows, column, row, text, what):
    got = at(rows, column, row, len(text))
    check(got == text, "%s at (%d,%d): %r, expected %r" % (what, column, row, got, text), rows)


def decode_on_screen(binary, directory, args):
    with TmuxScreen([binary] + args, cwd=directory, env=UTF8) as term:
        code = term.wait_exit()
        return code, term.screen()


def run_plain(binary, directory, args):
    r = subprocess.run([binary] + args, cwd=directory, capture_output=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise AssertionError("%s: exit %d\n%s" % (args, r.returncode, r.stderr.decode(errors="replace")))


def main():
    require_tmux()
    binary = os.path.abspath(sys.argv[1])
    directory = tempfile.mkdtemp(prefix="vornix-panel-")
    try:
        source = random.Random(5).randbytes(20000)
        # The sender's file keeps one time stamp for both runs on it, as a file on disk would: the
        # correction must carry the date and time the parts carry.
        stamp = 1700000000
        with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
            f.write(source)
        os.utime(os.path.join(directory, "DATA.ZIP"), (stamp, stamp))
        run_plain(binary, directory, ["DATA.ZIP"])
        os.remove(os.path.join(directory, "DATA.ZIP"))

        # Block 50 lost, a blank line after block 10 and block 20 repeated: one gap, one
        # corruption, one skipped line, one repetition.
        path = os.path.join(directory, "DATA.L01")
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")[:-1]
        lines = lines[:12] + [b""] + lines[12:22] + [lines[21]] + lines[22:51] + lines[52:]
        with open(path, "wb") as f:
            f.write(b"\n".join(lines) + b"\n")

        code, rows = decode_on_screen(binary, directory, ["DATA"])
        check(code == 1, "exit code %d, expected 1" % code, rows)
        expect_field(rows, 1, 6, "Decoding from:   DATA.L02          Line:   277  of   277", "row 6")
        expect_field(rows, 18, 6, "DATA.L02", "stream 0's part")
        expect_field(rows, 43, 6, " 277", "stream 0's line")
        expect_field(rows, 53, 6, " 277", "last block")
        check(rows[6] == "", "row 7 must stay empty without a correction sequence", rows)
        check(rows[7] == "", "row 8 must be empty", rows)
        expect_field(rows, 1, 9, "   Corruptions:   1  Gaps        :   1  Skipped    :   1", "row 9")
        expect_field(rows, 16, 9, "   1", "Corruptions")
        expect_field(rows, 35, 9, "   1", "Gaps")
        expect_field(rows, 53, 9, "   1", "Skipped")
        expect_field(rows, 1, 10, "   Repetitions:   1  Errors Total:   4", "row 10")
        expect_field(rows, 16, 10, "   1", "Repetitions")
        expect_field(rows, 35, 10, "   4", "Errors Total")
        check(rows[10] == "", "row 11 must stay empty", rows)
        failed = [i + 1 for i, r in enumerate(rows) if "Decoding of  'DATA.ZIP'  failed." in r]
        generated = [i + 1 for i, r in enumerate(rows) if "Retransmission Request File 'DATA.ERR' generated." in r]
        check(len(failed) == 1 and failed[0] >= 12, "failure message not below the panel", rows)
        check(len(generated) == 1 and generated[0] > failed[0], "request message not after it", rows)
        check(all(len(r) <= 80 for r in rows), "a row wider than the terminal", rows)

        # The correction sequence for the request, then both sequences decoded: row 7 shows it.
        with open(os.path.join(directory, "DATA.ZIP"), "wb") as f:
            f.write(source)
        os.utime(os.path.join(directory, "DATA.ZIP"), (stamp, stamp))
        run_plain(binary, directory, ["DATA.ERR"])
        os.remove(os.path.join(directory, "DATA.ZIP"))
        os.remove(os.path.join(directory, "DATA.ERR"))
        code, rows = decode_on_screen(binary, directory, ["DATA.C01"])
        check(code == 0, "exit code %d, expected 0" % code, rows)
        expect_field(rows, 1, 7, "          and:   DATA.C01          Line:    51", "row 7")
        expect_field(rows, 18, 7, "DATA.C01", "stream 1's part")
        expect_field(rows, 43, 7, "  51", "stream 1's line")
        expect_field(rows, 43, 6, " 277", "stream 0's line")
        expect_field(rows, 35, 9, "   0", "Gaps")
        expect_field(rows, 35, 10, "   3", "Errors Total")
        restored = [i + 1 for i, r in enumerate(rows) if "File 'DATA.ZIP' restored. No unrecoverable errors found." in r]
        check(len(restored) == 1 and restored[0] >= 12, "success message not below the panel", rows)
        with open(os.path.join(directory, "DATA.ZIP"), "rb") as f:
            check(f.read() == source, "DATA.ZIP differs from the source", rows)
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    print("panel test passed")


if __name__ == "__main__":
    main()
