#!/usr/bin/env python3
"""Makes the seed inputs of fuzz/corpus/ from real parts and requests: runs the vornix binary given
as the argument in a scratch directory, damages what it wrote the way a mailbox does, and keeps a
few small files per target. Inputs that found a fault are named after it and are never remade."""
import os
import random
import subprocess
import sys
import tempfile

SEPARATOR = b"\xfe\xff\xfe\xff\n"  # fuzz_support.hpp: file_separator
HERE = os.path.dirname(os.path.abspath(__file__))


def source_bytes(size, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(size))


def run(binary, cwd, *args):
    return subprocess.run([binary, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True).returncode


def lines(data):
    return data.splitlines(keepends=True)


def save(target, name, data):
    os.makedirs(os.path.join(HERE, "corpus", target), exist_ok=True)
    with open(os.path.join(HERE, "corpus", target, name), "wb") as f:
        f.write(data)


def main():
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as d:
        def read(name):
            with open(os.path.join(d, name), "rb") as f:
                return f.read()

        def write(name, data):
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)

        # 3000 bytes in parts of 10 lines: DATA.L01 to DATA.L05, 42 blocks.
        write("DATA.ZIP", source_bytes(3000, 7))
        assert run(binary, d, "DATA.ZIP", "-s", "10") == 0
        os.remove(os.path.join(d, "DATA.ZIP"))
        parts = [read("DATA.L0%d" % i) for i in range(1, 6)]
        l01 = lines(parts[0])

        save("line_decode", "data-line", l01[1])
        save("line_decode", "header-line", l01[0])
        save("line_decode", "trailer-line", l01[-1])
        damaged = bytearray(l01[2])
        damaged[30] = 0x20
        save("line_decode", "damaged-data-line", bytes(damaged))

        save("line_round_trip", "data-block", b"\x01\x05\x00" + source_bytes(72, 3))
        save("line_round_trip", "data-ones-sequence-8191", b"\x01\xff\x1f" + b"\xff" * 72)
        save("line_round_trip", "text-header", b"\x00\xff\x1f" + l01[0][4:76])

        save("header", "part-with-mail-lines", b"\x00From: someone\n\nSubject: DATA.L01\n" + b"".join(l01[:3]))
        save("header", "merge-part-01", b"\x01" + b"".join(l01[:2]))
        save("header", "later-part", b"\x00" + b"".join(lines(parts[2])[:2]))

        # A request: decode with damaged and missing lines, then keep the NAME.ERR.
        def request_for(damage):
            for i, p in enumerate(parts):
                write("DATA.L0%d" % (i + 1), p)
            damage()
            code = run(binary, d, "DATA")
            assert code == 1, code
            data = read("DATA.ERR")
            for name in ("DATA.ERR",):
                os.remove(os.path.join(d, name))
            return data

        def one_gap():
            ls = lines(parts[1])
            del ls[4]
            write("DATA.L02", b"".join(ls))

        def six_gaps():
            for i in range(5):
                ls = lines(parts[i])
                del ls[3]
                write("DATA.L0%d" % (i + 1), b"".join(ls))
            for name in ("DATA.L01", "DATA.L03"):
                ls = lines(read(name))
                del ls[6]
                write(name, b"".join(ls))

        def missing_part():
            os.remove(os.path.join(d, "DATA.L03"))

        one = request_for(one_gap)
        save("request", "one-range", one)
        save("request", "six-ranges-two-lines", request_for(six_gaps))
        save("request", "missing-part", request_for(missing_part))
        save("header", "request-file", b"\x02" + one)
        for i, p in enumerate(parts):
            write("DATA.L0%d" % (i + 1), p)

        # The sequencer: the parts as they arrive, whole, damaged, and with a part missing.
        plan = b"\x00\x00\x00\x00"
        save("sequencer", "whole-sequence", plan + SEPARATOR.join(parts))
        ls = lines(parts[1])
        rough = ls[:3] + [ls[2], b"\n", ls[4][:40] + b"  " + ls[4][42:]] + ls[6:-1]  # repeat, blank, damage, no trailer
        save("sequencer", "repeat-blank-damage-no-trailer",
             b"\x00\xc3\x00\x00" + SEPARATOR.join([parts[0], b"".join(rough), parts[2]]))
        save("sequencer", "missing-part", plan + SEPARATOR.join([parts[0], b"", parts[2], parts[3]]))

        # The decoder: with a correction sequence served from a request, with and without merging.
        def decode_seed(control, primary, correction):
            return bytes([control]) + SEPARATOR.join(primary + correction)
        damaged_parts = list(parts)
        ls = lines(parts[1])
        del ls[4:6]
        damaged_parts[1] = b"".join(ls)
        write("DATA.L02", damaged_parts[1])
        assert run(binary, d, "DATA") == 1
        write("DATA.ZIP", source_bytes(3000, 7))
        assert run(binary, d, "DATA.ERR") == 0
        correction = read("DATA.C01")
        # control: bit 0 correction, bit 1 merge, bits 2-3 primary parts - 1 (here 4 of the 5)
        primary = damaged_parts[:4]
        save("decode", "primary-only", decode_seed(0x0C, primary, []))
        save("decode", "with-correction", decode_seed(0x0D, primary, [correction]))
        save("decode", "merge", decode_seed(0x0F, primary, [correction]))


if __name__ == "__main__":
    main()
