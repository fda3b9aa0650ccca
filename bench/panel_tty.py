#!/usr/bin/env python3
"""What the status panel costs on a terminal: decodes a sequence of about 10 MB (9,999,999 bytes
encoded with -s 8192) once with standard output on a pseudo-terminal, whose master side is drained
as a terminal would read it, and once with standard output redirected to a file. Prints the median
time of each over a few runs and their ratio. The target is a pty run within 1.5 times the file run.

Usage: bench/panel_tty.py [PATH_TO_VORNIX] [RUNS]   (default build/vornix, 5 runs)"""

import fcntl
import os
import pty
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

SIZE = 9_999_999


def wait_with_cpu(process):
    """The exit code and the user plus system time the process took."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_utime + usage.ru_stime


def decode_to_file(binary, directory):
    with open(os.path.join(directory, "out.txt"), "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen([binary, "DATA"], cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.DEVNULL)
        code, cpu = wait_with_cpu(process)
        elapsed = time.perf_counter() - start
    return code, elapsed, cpu, os.path.getsize(os.path.join(directory, "out.txt"))


def decode_on_pty(binary, directory):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    received = 0
    start = time.perf_counter()
    process = subprocess.Popen([binary, "DATA"], cwd=directory, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.DEVNULL)
    os.close(slave)
    while True:
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the slave side closed: the process has ended
            break
        if not chunk:
            break
        received += len(chunk)
    code, cpu = wait_with_cpu(process)
    elapsed = time.perf_counter() - start
    os.close(master)
    return code, elapsed, cpu, received


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/vornix")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    directory = tempfile.mkdtemp(prefix="vornix-panel-bench-")
    try:
        with open(os.path.join(directory, "data.bin"), "wb") as f:
            f.write(random.Random(1).randbytes(SIZE))
        subprocess.run([binary, "data.bin", "-s", "8192"], cwd=directory, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(os.path.join(directory, "data.bin"))
        parts = sorted(n for n in os.listdir(directory) if n.startswith("DATA.L"))
        print("sequence: %d parts, %d bytes" % (len(parts), sum(os.path.getsize(os.path.join(directory, n)) for n in parts)))

        times = {"file": [], "pty": []}
        cpu_times = {"file": [], "pty": []}
        output = {}
        for _ in range(runs):
            for kind, run in (("file", decode_to_file), ("pty", decode_on_pty)):
                restored = os.path.join(directory, "DATA.BIN")
                if os.path.exists(restored):
                    os.remove(restored)
                code, elapsed, cpu, size = run(binary, directory)
                if code != 0:
                    sys.exit("%s run ended with exit code %d" % (kind, code))
                times[kind].append(elapsed)
                cpu_times[kind].append(cpu)
                output[kind] = size
        file_time = statistics.median(times["file"])
        pty_time = statistics.median(times["pty"])
        for kind in ("file", "pty"):
            print("%-4s: median %.3f s over %d runs (%s); CPU time median %.3f s; %d bytes of output" % (
                kind, statistics.median(times[kind]), runs, " ".join("%.3f" % t for t in times[kind]),
                statistics.median(cpu_times[kind]), output[kind]))
        ratio = pty_time / file_time
        print("ratio pty/file: %.2f (target: at most 1.50) -> %s" % (ratio, "met" if ratio <= 1.5 else "MISSED"))
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
