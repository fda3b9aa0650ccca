#!/usr/bin/env python3
"""Damages part files the way text mailboxes do, reproducibly from a seed.

By hand:
    tools/mailbox_sim.py --seed 7 --rate 0.01 DATA.L01 DATA.L02 ...
damages the files in place (a lost part is deleted), or writes them to --out DIR, and prints what
it did with --log. From a script, MailboxSim.damage_set() takes and returns {file name: bytes}.

Line damage, each line with probability `rate`: characters changed (random, 8th bit stripped, '?'
for 8-bit characters, a burst, two neighbours swapped, a whole line stripped to 7 bits), the line
dropped, repeated (alone or with the lines after it), swapped with the next line, moved elsewhere in
the part, joined with the next line, cut short, split in two, a carriage return or a trailing blank
added, junk or blank lines inserted after it. Part damage: the whole part lost, mail headers before
its first line, footers after its last, every line ended by a carriage return, and a part of another
encoding of the same name put in its place or added beside it (--foreign FILES). After the damage,
--reencode READING re-encodes every line as UTF-8 the way a client reading the bytes as code page
437, Latin-1 or Windows-1252 does (reencode_utf8() from a script), and wrap_as_mail() saves the
parts as mail messages, or all in one mbox.
"""
import argparse
import email.policy
import os
import random
import sys
from email.message import EmailMessage

_MAIL_POLICY = email.policy.default

# Bytes that a character change may produce: everything but the line end, the carriage return that
# the reader drops, Ctrl-Z that ends a text file, and NUL.
_REPLACEMENT_BYTES = bytes(b for b in range(256) if b not in (0x00, 0x0A, 0x0D, 0x1A))

_LINE_DAMAGES = [
    # (name, weight)
    ("char", 20), ("strip8", 6), ("question", 4), ("burst", 6), ("transpose", 4), ("strip_line", 2),
    ("drop", 12), ("repeat", 6), ("repeat_stretch", 4), ("swap", 5), ("move", 5), ("join", 3),
    ("cut", 6), ("split", 5), ("cr", 3), ("trailing_blank", 2), ("junk", 6), ("blank", 5),
]

_HEADER_TEMPLATES = [
    b"From vornix@mailhost.example Mon Jun 10 10:%02d:%02d 1991",
    b"Received: from relay%d.example by mailhost.example; id %d",
    b"Message-ID: <%d.%d@mailhost.example>",
    b"Subject: part %d of %d",
    b"X-Mailer: gateway %d.%d",
    b"To: list%d@example.org (%d)",
    b"Date: Mon, %d Jun 1991 10:%02d",
]

_FOOTER_LINES = [
    b"-- ",
    b"Sent through the campus mail gateway.",
    b"To unsubscribe, write to listserv with the word SIGNOFF.",
    b"",
    b"=" * 76,
    b"> quoted text from an earlier message",
]


def _printable_text(rng, length):
    return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-=>")
                 for _ in range(length))


class MailboxSim:
    """One damage run. `events` lists what was done, in order; `changed_lines` lists every line whose
    characters were changed as (file name, line index in the sound part, sound line, damaged line),
    the lines without their newline; `junk_lines` lists inserted junk lines as (file name, line)."""

    def __init__(self, seed, rate, part_loss=None, header_prob=0.3, max_header_lines=6,
                 footer_prob=0.3, crlf_prob=0.2, foreign_prob=0.0, rng=None):
        self.rng = rng if rng is not None else random.Random(seed)
        self.rate = rate
        self.part_loss = min(0.5, 3 * rate) if part_loss is None else part_loss
        self.header_prob = header_prob
        self.max_header_lines = max_header_lines
        self.footer_prob = footer_prob
        self.crlf_prob = crlf_prob
        self.foreign_prob = foreign_prob
        self.events = []
        self.changed_lines = []
        self.junk_lines = []
        names, weights = zip(*_LINE_DAMAGES)
        self._damage_names = names
        self._damage_weights = weights

    # -- characters -----------------------------------------------------------------------------

    def _change_chars(self, line, kind):
        rng = self.rng
        b = bytearray(line)
        if not b:
            return bytes(b)
        if kind == "char":
            for _ in range(rng.choice((1, 1, 1, 2, 3))):
                i = rng.randrange(len(b))
                b[i] = rng.choice(_REPLACEMENT_BYTES)
        elif kind == "strip8":
            high = [i for i, c in enumerate(b) if c & 0x80]
            for i in rng.sample(high, min(len(high), rng.choice((1, 1, 2)))):
                b[i] &= 0x7F
        elif kind == "question":
            high = [i for i, c in enumerate(b) if c & 0x80]
            for i in rng.sample(high, min(len(high), rng.choice((1, 2, 4)))):
                b[i] = ord("?")
        elif kind == "burst":
            n = rng.randint(2, 12)
            start = rng.randrange(len(b))
            for i in range(start, min(len(b), start + n)):
                b[i] = rng.choice(_REPLACEMENT_BYTES)
        elif kind == "transpose":
            if len(b) >= 2:
                i = rng.randrange(len(b) - 1)
                b[i], b[i + 1] = b[i + 1], b[i]
        elif kind == "strip_line":
            b = bytearray(c & 0x7F for c in b)
        # A stripped 0x8A becomes a line end, 0x8D a carriage return and 0x9A a Ctrl-Z; those are
        # other damages, so keep such bytes as they were.
        for i, c in enumerate(b):
            if c in (0x0A, 0x0D, 0x1A, 0x00):
                b[i] = line[i]
        return bytes(b)

    def _junk(self):
        rng = self.rng
        choice = rng.random()
        if choice < 0.35:
            return _printable_text(rng, rng.randint(1, 100))
        if choice < 0.6:  # as long as a part line: the decoder has to read it as one
            return _printable_text(rng, 76)
        if choice < 0.8:  # line noise in the digit alphabet's range
            return bytes(rng.choice(_REPLACEMENT_BYTES) for _ in range(76))
        return rng.choice(_FOOTER_LINES)

    # -- one part -------------------------------------------------------------------------------

    def damage_lines(self, name, lines):
        """Damages a list of lines (bytes without newline); returns the new list."""
        rng = self.rng
        out = []
        pending_moves = []  # (target position in out, line)
        i = 0
        while i < len(lines):
            line = lines[i]
            if rng.random() >= self.rate:
                out.append(line)
                i += 1
                continue
            kind = rng.choices(self._damage_names, self._damage_weights)[0]
            self.events.append((name, i, kind))
            if kind in ("char", "strip8", "question", "burst", "transpose", "strip_line"):
                new = self._change_chars(line, kind)
                if new != line:
                    self.changed_lines.append((name, i, line, new))
                out.append(new)
            elif kind == "drop":
                pass
            elif kind == "repeat":
                out += [line, line]
            elif kind == "repeat_stretch":
                back = rng.randint(1, min(30, len(out) + 1))
                out.append(line)
                out += out[-back:]
            elif kind == "swap" and i + 1 < len(lines):
                out += [lines[i + 1], line]
                i += 1
            elif kind == "move":
                distance = rng.choice((rng.randint(2, 10), rng.randint(10, 500)))
                pending_moves.append((len(out) + distance, line))
            elif kind == "join" and i + 1 < len(lines):
                out.append(line + lines[i + 1])
                i += 1
            elif kind == "cut":
                out.append(line[:rng.randrange(len(line))] if line else line)
            elif kind == "split" and len(line) >= 2:
                at = rng.randint(1, len(line) - 1)
                out += [line[:at], line[at:]]
            elif kind == "cr":
                out.append(line + b"\r")
            elif kind == "trailing_blank":
                out.append(line + b" ")
            elif kind == "junk":
                out.append(line)
                for _ in range(rng.choice((1, 1, 2, 3))):
                    junk = self._junk()
                    self.junk_lines.append((name, junk))
                    out.append(junk)
            elif kind == "blank":
                out += [line] + [b""] * rng.choice((1, 1, 2))
            else:
                out.append(line)
            i += 1
        for target, line in sorted(pending_moves, key=lambda m: m[0], reverse=True):
            out.insert(min(target, len(out)), line)
        return out

    def damage_part(self, name, data):
        """Returns the damaged part as bytes, or None when the part is lost."""
        rng = self.rng
        if rng.random() < self.part_loss:
            self.events.append((name, -1, "part_lost"))
            return None
        lines = data.split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        lines = self.damage_lines(name, lines)
        if rng.random() < self.header_prob:
            count = rng.randint(1, self.max_header_lines)
            head = [rng.choice(_HEADER_TEMPLATES) % (rng.randint(0, 59), rng.randint(0, 99)) for _ in range(count)]
            if rng.random() < 0.7:
                head.append(b"")
            self.events.append((name, 0, "mail_header_%d" % len(head)))
            lines = head + lines
        if rng.random() < self.footer_prob:
            self.events.append((name, len(lines), "footer"))
            lines = lines + rng.sample(_FOOTER_LINES, rng.randint(1, 3))
        text = b"\n".join(lines) + b"\n"
        if rng.random() < self.crlf_prob:
            self.events.append((name, -1, "crlf"))
            text = text.replace(b"\n", b"\r\n")
        return text

    def damage_set(self, files, foreign=None):
        """Damages {name: bytes}; `foreign` holds parts of another encoding of the same name, which may
        take the place of the part of their name. Returns {name: bytes} of the parts that arrive."""
        rng = self.rng
        result = {}
        for name in sorted(files):
            data = files[name]
            if foreign and name in foreign and rng.random() < self.foreign_prob:
                self.events.append((name, -1, "foreign_part"))
                data = foreign[name]
            damaged = self.damage_part(name, data)
            if damaged is not None:
                result[name] = damaged
        if foreign:
            # A part of the other encoding beyond the end of this one arrives as an extra.
            for name in sorted(set(foreign) - set(files)):
                if rng.random() < self.foreign_prob:
                    self.events.append((name, -1, "foreign_extra_part"))
                    damaged = self.damage_part(name, foreign[name])
                    if damaged is not None:
                        result[name] = damaged
        return result


# The readings of 8-bit text that mail clients, editors and web forms re-encode as UTF-8. Windows-1252
# as browsers and mail clients read it: its five unassigned bytes stand for U+0081 and the like.
READINGS = ("cp437", "latin-1", "windows-1252")


def _read_byte(byte, reading):
    if reading == "windows-1252":
        return chr(byte) if byte in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([byte]).decode("cp1252")
    return bytes([byte]).decode(reading)


_READ_AS = {reading: [_read_byte(b, reading).encode("utf-8") for b in range(256)] for reading in READINGS}


def reencode_utf8(data, reading, rng=None, line_share=1.0):
    """`data` with each line re-encoded as UTF-8 by `reading`, or, with `rng`, each line with
    probability `line_share` (a part that mixes re-encoded and plain lines). A line that already is
    UTF-8 stays as it is, as clients leave text labelled so."""
    table = _READ_AS[reading]
    out = []
    for line in data.split(b"\n"):
        if rng is None or rng.random() < line_share:
            try:
                line.decode("utf-8")
            except UnicodeDecodeError:
                line = b"".join(table[b] for b in line)
        out.append(line)
    return b"\n".join(out)


def utf8_of(data, reading):
    """`data` with every line written as UTF-8 of its characters in `reading`, as a program writes
    text in that form (unlike a client, whatever the line already looks like)."""
    table = _READ_AS[reading]
    return b"\n".join(b"".join(table[b] for b in line) for line in data.split(b"\n"))


def bytes_behind_utf8(data, reading):
    """The bytes whose characters in `reading` `data` writes as UTF-8, or None when it is not such
    text throughout."""
    back = {c.decode("utf-8"): bytes([b]) for b, c in enumerate(_READ_AS[reading])}
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    if any(c not in back for c in text):
        return None
    return b"".join(back[c] for c in text)


def _mail_message(name, data, rng):
    """`data` as a mail client sends it, chosen at random: the body (8bit, quoted-printable or base64,
    labelled cp437, or UTF-8 when it is UTF-8 text) or a base64 attachment of a multipart message, behind a header block of
    a message that crossed relays. Bytes that Python's encoders take for line ends go as an
    attachment, so that the message holds the part exactly."""
    message = EmailMessage(policy=_MAIL_POLICY)
    message["From"] = "sender@example.org"
    message["To"] = "receiver@example.net"
    message["Subject"] = name
    for i in range(rng.randint(2, 40)):
        message["Received"] = "from relay%d.example.org by mx.example.net; Mon, 10 Jun 2024 10:%02d:00 +0000" % (i, i)
    way = rng.choice(("8bit", "quoted-printable", "base64", "attachment"))
    if any(b in data for b in b"\x0b\x0c\x1c\x1d\x1e"):
        way = "attachment"
    if way == "attachment":
        message.set_content("%s is attached.\n" % name)
        message.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    else:
        try:  # text that already is UTF-8 is read as such, as clients read a file labelled so
            message.set_content(data.decode("utf-8"), charset="utf-8", cte=way)
        except UnicodeDecodeError:
            message.set_content(data.decode("cp437"), charset="cp437", cte=way)
    return message.as_bytes()


def wrap_as_mail(files, rng, mailbox_name=None, shuffled=False):
    """The files as a receiver saves mail: each a message of its own, or, with `mailbox_name`, all of
    them in one mbox saved under that name, in the order of their names or, `shuffled`, as mail
    delivers them in any order."""
    if mailbox_name is None:
        return {name: _mail_message(name, data, rng) for name, data in files.items()}
    box = b""
    names = sorted(files)
    if shuffled:
        rng.shuffle(names)
    for name in names:
        box += b"From sender@example.org Mon Jun 10 10:00:00 2024\n"
        box += b"\n".join(b">" + l if l.startswith(b"From ") else l
                          for l in _mail_message(name, files[name], rng).split(b"\n"))
        box += b"\n\n"
    return {mailbox_name: box} if files else {}


def main(argv=None):
    parser = argparse.ArgumentParser(description="Damage part files the way mail does.")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--rate", type=float, required=True, help="probability of damage per line")
    parser.add_argument("--part-loss", type=float, default=None, help="probability that a part is lost")
    parser.add_argument("--headers", type=float, default=0.3, help="probability of mail headers per part")
    parser.add_argument("--max-header-lines", type=int, default=6)
    parser.add_argument("--footers", type=float, default=0.3, help="probability of a footer per part")
    parser.add_argument("--crlf", type=float, default=0.2, help="probability that a part gets CR LF line ends")
    parser.add_argument("--foreign", nargs="*", default=[], help="parts of another encoding of the same name")
    parser.add_argument("--foreign-prob", type=float, default=0.3)
    parser.add_argument("--out", help="write the damaged parts here instead of in place")
    parser.add_argument("--log", action="store_true", help="print every damage done")
    parser.add_argument("--reencode", choices=READINGS, help="then re-encode every line as UTF-8 by this reading")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)

    files = {}
    for path in args.files:
        with open(path, "rb") as f:
            files[os.path.basename(path)] = f.read()
    foreign = {}
    for path in args.foreign:
        with open(path, "rb") as f:
            foreign[os.path.basename(path)] = f.read()
    sim = MailboxSim(args.seed, args.rate, part_loss=args.part_loss, header_prob=args.headers,
                     max_header_lines=args.max_header_lines, footer_prob=args.footers, crlf_prob=args.crlf,
                     foreign_prob=args.foreign_prob if foreign else 0.0)
    damaged = sim.damage_set(files, foreign)
    if args.reencode:
        damaged = {name: reencode_utf8(data, args.reencode) for name, data in damaged.items()}

    directories = {os.path.basename(p): os.path.dirname(p) for p in args.files}
    for name in files:
        target = os.path.join(args.out if args.out else directories[name], name)
        if name in damaged:
            with open(target, "wb") as f:
                f.write(damaged[name])
        elif not args.out and os.path.exists(target):
            os.remove(target)
    for name in sorted(set(damaged) - set(files)):
        extra_dir = args.out if args.out else directories[os.path.basename(args.files[0])]
        with open(os.path.join(extra_dir, name), "wb") as f:
                f.write(damaged[name])
    if args.log:
        for name, index, kind in sim.events:
            print("%-12s %6d %s" % (name, index, kind))
    print("%d damage events, %d lines with changed characters, %d parts lost"
          % (len(sim.events), len(sim.changed_lines), sum(1 for e in sim.events if e[2] == "part_lost")),
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
