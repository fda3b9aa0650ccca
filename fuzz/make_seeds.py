#!/usr/bin/env python3
"""Makes the seed inputs of fuzz/corpus/ from real parts and requests: runs the vornix binary given
as the argument in a scratch directory, damages what it wrote the way a mailbox does, and keeps a
few small files per target. Inputs that found a fault are named after it and are never remade.

    fuzz/make_seeds.py build/vornix [build/tools/line_check]

The targets that reach past the line tag (tagged_*) take their parts as records of plain lines
(fuzz/tagged_lines.hpp); line_check turns the real lines into those."""
import base64
import os
import random
import struct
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


def records(data, line_check):
    """The lines of a real part or request as records of tagged_lines.hpp: each header, trailer, check
    line, parity layout line, data and parity line in plain form, to be tagged again by the target;
    range lines take their tag from their place; any other line stays as it is."""
    raw = lines(data)
    answers = subprocess.run([line_check], input=b"".join(l.rstrip(b"\n") + b"\n" for l in raw),
                             capture_output=True, check=True).stdout.decode().split("\n")
    out = []
    request = False
    range_index = 0
    for line, answer in zip(raw, answers):
        length, data_value, text_value, payload = answer.split()
        length, data_value, text_value = int(length), int(data_value), int(text_value)
        text = line[4:76]
        if length != 77:
            out.append(line if line.endswith(b"\n") else line + b"\n")
        elif text_value == 8191 and text.startswith(b" VORNIX") and not text.startswith(b" VORNIX --"):
            out.append(b"H" + text + b"\n")
            request = text.rstrip().endswith(b"ERQ")
        elif text.startswith(b" VORNIX --") and not request:
            out.append(b"T" + text + b"\n")
        elif text_value in (8190, 8189) and text.startswith((b" VORNIX ==", b" VORNIX ++")):
            # the check line and the parity layout line, tagged as written
            out.append(b"X" + struct.pack("<H", text_value) + text + b"\n")
        elif request and text_value == range_index:
            out.append(b"T" + text + b"\n")
            range_index += 1
        elif request:
            out.append(b"X" + struct.pack("<H", text_value) + text + b"\n")
        else:
            out.append(b"D" + struct.pack("<H", data_value) + bytes.fromhex(payload))
    return b"".join(out)


def header_text(name, file_time, size, part, count, lines_per_part, base, encode_time, kind):
    """A header's 72 characters as the writers format them."""
    text = " VORNIX 09 %-12s %08X %7d %02X/%02X %04d %07X %08X %3s" % (
        name, file_time, size, part, count, lines_per_part, base, encode_time, kind)
    return text.encode("latin-1")[:72].ljust(72)


def request_records(name, file_time, size, lines_per_part, ranges, header=None):
    """A request as records: the header, the range lines (tagged by their place) and the two closing
    lines; `header` replaces the header's text, to tell a lie."""
    out = [b"H" + (header or header_text(name, file_time, size, 1, 1, lines_per_part, len(ranges), 0x5D964B00, "ERQ"))]
    line_count = (len(ranges) + 4) // 5
    for i in range(line_count):
        pairs = ranges[5 * i:5 * i + 5] + [(0, 0)] * (5 - len(ranges[5 * i:5 * i + 5]))
        out.append(b"T" + ("".join("%07X%07X" % p for p in pairs) + "RQ").encode())
    closing = [" VORNIX -- Please reencode the parts of %-12s indicated above & -" % name,
               " VORNIX -- %-12s %08X -- forward to originator of ERR-file. -" % (name, 0x5D964B00)]
    for k, text in enumerate(closing):
        out.append(b"X" + struct.pack("<H", 5 * line_count + 1 + k) + text.encode()[:72].ljust(72))
    return b"\n".join(out) + b"\n"


def parity_seeds(parity_parts, line_check):
    """The decoder on parts with parity lines: whole, with as many lines lost as a part has parity
    lines (rebuilt), and with one more (asked for)."""
    def without(lost):
        ls = lines(parity_parts[1])
        for i in sorted(lost, reverse=True):
            del ls[i]
        return parity_parts[:1] + [b"".join(ls)] + parity_parts[2:]
    cases = [("parity-whole", parity_parts), ("parity-rebuilds-two-lines", without([3, 7])),
             ("parity-too-few-request", without([2, 4, 6]))]
    for name, parts in cases:
        save("tagged_parts", name, b"\x00" + b"F\n".join(records(p, line_check) for p in parts))
        save("decode", name, bytes([0x0C]) + SEPARATOR.join(parts[:4]))  # the first four: all it holds


def tagged_seeds(parts, damaged_parts, correction, line_check):
    """Seeds for the targets past the tag: the decoder on whole, damaged and corrected parts, and the
    request service on requests for the file it serves (3000 bytes stamped 5D964A2B) and on lies."""
    rec = [records(p, line_check) for p in parts]
    damaged = [records(p, line_check) for p in damaged_parts]
    corrected = damaged + [records(correction, line_check)]
    # control: bit 0 correction, bit 1 merge, bits 2-3 correction parts at the end, bit 4 answer y,
    # bit 5 a kept DATA.ZIP
    file_separator = b"F\n"
    save("tagged_parts", "whole-sequence", b"\x00" + file_separator.join(rec))
    save("tagged_parts", "gap-request", b"\x00" + file_separator.join(damaged))
    save("tagged_parts", "with-correction", b"\x05" + file_separator.join(corrected))
    save("tagged_parts", "merge", b"\x07" + file_separator.join(corrected))
    save("tagged_parts", "kept-file-declined", b"\x20" + file_separator.join(rec))
    save("tagged_parts", "kept-file-replaced", b"\x30" + file_separator.join(rec))
    # bits 6-7: every file saved as a message, with an 8bit body or as a quoted-printable or base64 attachment
    save("tagged_parts", "gap-request-in-8bit-messages", b"\x40" + file_separator.join(damaged))
    save("tagged_parts", "with-correction-as-quoted-printable", b"\x85" + file_separator.join(corrected))
    save("tagged_parts", "whole-sequence-as-base64", b"\xc0" + file_separator.join(rec))

    one = [(13, 14)]
    save("tagged_request", "one-range", b"\x00" + request_records("DATA.ZIP", 0x5D964A2B, 3000, 10, one))
    save("tagged_request", "six-ranges-two-lines", b"\x00" + request_records(
        "DATA.ZIP", 0x5D964A2B, 3000, 10, [(1, 2), (5, 6), (9, 12), (20, 21), (30, 31), (40, 41)]))
    save("tagged_request", "older-part-replaced", b"\x03" + request_records("DATA.ZIP", 0x5D964A2B, 3000, 10, one))
    save("tagged_request", "older-part-kept", b"\x02" + request_records("DATA.ZIP", 0x5D964A2B, 3000, 10, one))
    save("tagged_request", "ranges-past-the-end", b"\x00" + request_records("DATA.ZIP", 0x5D964A2B, 3000, 10, [(40, 45)]))
    save("tagged_request", "ranges-overlapping", b"\x00" + request_records("DATA.ZIP", 0x5D964A2B, 3000, 10, [(3, 8), (6, 9)]))
    # bits 2-3: the request saved as a message, with an 8bit body or as a quoted-printable or base64 attachment
    for form, name in ((0x04, "8bit-message"), (0x08, "quoted-printable"), (0x0C, "base64")):
        save("tagged_request", "six-ranges-as-" + name, bytes([form]) + request_records(
            "DATA.ZIP", 0x5D964A2B, 3000, 10, [(1, 2), (5, 6), (9, 12), (20, 21), (30, 31), (40, 41)]))
    save("tagged_request", "ranges-101", b"\x00" + request_records(
        "DATA.ZIP", 0x5D964A2B, 3000, 10, [(2 * i, 2 * i) for i in range(101)]))


def mail_seeds(parts):
    """The mail reader (control: bits 0-1 the transfer encoding, bit 2 attached), and the sequencer
    on a mailbox holding every part."""
    whole = b"".join(parts)
    save("mail", "part-8bit", b"\x00" + parts[0])
    save("mail", "part-quoted-printable", b"\x01" + parts[0])
    save("mail", "parts-base64-attached", b"\x06" + whole)
    box = b"".join(b"From sender@example.org Mon Jun 10 10:00:00 2024\nSubject: DATA part %d\n"
                   b"Content-Type: multipart/mixed; boundary=b\n\n--b\n\nnote\n--b\n"
                   b"Content-Transfer-Encoding: 8bit\n\n%s--b--\n\n" % (i + 1, p) for i, p in enumerate(parts))
    save("mail", "mbox-of-multiparts", b"\x00" + box)
    save("sequencer", "mbox-of-every-part", b"\x00\x00\x00\x00" + box)


def base64_impostor_seed(binary, line_check):
    """The decoder (primary only) on a part as the base64 attachment of a message, one of whose lines
    of base64 also reads as the data line of block 21: the line the file stands at when the decoder
    has taken block 20 and waits for 21. Only the text the mail reader yields is the part."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "DATA.ZIP"), "wb") as f:
            f.write(source_bytes(2000, 11))
        assert run(binary, d, "DATA.ZIP") == 0
        with open(os.path.join(d, "DATA.L01"), "rb") as f:
            part = f.read()
    body = lines(base64.encodebytes(part))  # 76 characters a line, each the next 57 bytes
    block = 20
    # The header line and blocks 0 to 20 fill the part's first 77 * 22 bytes; the base64 line that
    # holds the last of them has been read when block 20 is taken.
    at = (77 * (block + 2) - 1) // 57 + 1
    digits = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    candidates = [bytes([digits[t % 64], digits[t // 64 % 64], digits[t // 4096 % 64], digits[t // 262144]]) + b"A" * 72
                  for t in range(1 << 18)]
    answers = subprocess.run([line_check], input=b"\n".join(candidates) + b"\n", capture_output=True,
                             check=True).stdout.decode().split("\n")
    impostor = next(c for c, a in zip(candidates, answers) if int(a.split()[1]) == block + 1)
    body[at] = impostor + b"\n"
    message = (b"From: sender@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b2\"\n\n"
               b"--b2\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
               b"Content-Disposition: attachment; filename=\"DATA.L01\"\n\n" + b"".join(body) + b"--b2--\n")
    save("decode", "base64-attachment-with-a-line-that-reads-as-a-block", b"\x00" + message)


def main():
    binary = os.path.abspath(sys.argv[1])
    line_check = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                                 os.path.join(os.path.dirname(binary), "tools", "line_check"))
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
        tagged_seeds(parts, damaged_parts, correction, line_check)
        mail_seeds(parts)
        base64_impostor_seed(binary, line_check)

        # The same file in parts of 10 lines with 2 parity lines each.
        for name in os.listdir(d):
            if name != "DATA.ZIP":
                os.remove(os.path.join(d, name))
        assert run(binary, d, "DATA.ZIP", "-s", "10", "-r", "20") == 0
        parity_seeds([read("DATA.L0%d" % i) for i in range(1, 6)], line_check)


if __name__ == "__main__":
    main()
