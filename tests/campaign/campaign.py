#!/usr/bin/env python3
"""A reliability campaign: encode random files, damage the parts as mail does, decode, request,
serve and decode again, and count how every trial ends.

A trial ends as one of
  restored   the restored file equals the original, byte for byte;
  wrong      a restored file exists and differs from the original (silent corruption);
  other_version  every part that arrived belonged to another encoding of the same name, and that
             other file was restored whole;
  given_up   three rounds were not enough, or the program refused with a code meant for the case;
  crash      the program died on a signal;
  sanitizer  the sanitizer runtime reported an error on the error stream;
  hang       the program ran past the time limit;
  undefined  the program ended with an exit code it does not define;
  anomaly    something the program promises did not hold (a file outside the trial's directories,
             a restored file left behind beside a request, a missing output, a refused serve).

Every wrong restoration is checked block by block: a wrong block whose bytes are those of a damaged
or inserted line of the right length, which the 13-bit line check let through by chance, is
explained; any other wrong block is a fault. The chance rate itself is measured per damaged data
line (right length, characters changed): how often it still decodes to its own sequence number.

A share of the trials is played again with every file that travels (parts, request, correction
parts) re-encoded as UTF-8 after its damage, as a mail client reading it as code page 437, Latin-1
or Windows-1252 does, some parts only line by line; another share with every file saved as a mail
message, or all the parts of a delivery in one mbox: such a replay must end as its plain trial.

    tests/campaign/campaign.py --vornix build/vornix --line-check build/tools/line_check --trials 2000
"""
import argparse
import json
import math
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools'))
from mailbox_sim import READINGS, MailboxSim, bytes_behind_utf8, reencode_utf8, utf8_of, wrap_as_mail  # noqa: E402

DEFINED_EXIT_CODES = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 14}
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer",
                   "ERROR: UndefinedBehaviorSanitizer")
BLOCK = 72
MAX_PARTS = 255
MAX_MERGE_BLOCKS = 8192
CHANCE = 1.0 / 8192
EXTENSIONS = ["BIN", "ZIP", "DAT", "TXT", "EXE", "ARC", "DOC", "Z", "GZ", ""]
NAME_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"

_config = None
_checker = None


class LineChecker:
    """The real line codec behind a pipe (tools/line_check)."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def check(self, lines):
        """For each line (bytes without newline): (length with newline, data value, text value, block)."""
        answers = []
        # In slices small enough that the answers never fill the pipe while the questions are written.
        for start in range(0, len(lines), 200):
            piece = lines[start:start + 200]
            self.proc.stdin.write(b"".join(line + b"\n" for line in piece))
            self.proc.stdin.flush()
            for _ in piece:
                length, data_value, text_value, payload = self.proc.stdout.readline().split()
                answers.append((int(length), int(data_value), int(text_value), bytes.fromhex(payload.decode())))
        return answers


CHECK_MARK = b" VORNIX == CRC64 "


def without_check_line(part):
    """A part as a writer without check lines wrote it: its check line after the trailer dropped."""
    lines = part.split(b"\n")
    end = len(lines) - 1 if lines and lines[-1] == b"" else len(lines)
    if end >= 1:
        # Correction parts answering a request that came as UTF-8 are written so: the four tag
        # characters before the mark may then take up to twelve bytes.
        last = lines[end - 1]
        if any(form is not None and form[4:4 + len(CHECK_MARK)] == CHECK_MARK
               for form in (last, bytes_behind_utf8(last, "cp437"))):
            del lines[end - 1]
    return b"\n".join(lines)


STAMP = re.compile(rb"(?<![0-9A-F])[0-9A-F]{8}(?![0-9A-F])")


def same_but_stamps(a, b):
    """True when two files a run wrote differ only in the time of writing: line for line the same,
    but for text lines of the program whose 8-hex-digit fields differ, where one time of `a` stands
    for one time of `b` throughout (their tags differ with their texts). A field that differs in any
    other way, or a second time that differs, is a difference in what was written."""
    if a is None or b is None:
        return False
    la, lb = a.split(b"\n"), b.split(b"\n")
    if len(la) != len(lb):
        return False
    times = {}
    for x, y in zip(la, lb):
        if x == y:
            continue
        if len(x) != len(y) or b" VORNIX " not in x[4:] or b" VORNIX " not in y[4:]:
            return False
        fx, fy = list(STAMP.finditer(x, 4)), list(STAMP.finditer(y, 4))
        if [f.span() for f in fx] != [f.span() for f in fy]:
            return False
        for f, g in zip(fx, fy):
            if f.group() != g.group() and times.setdefault(f.group(), g.group()) != g.group():
                return False
        if len(times) > 1 or STAMP.sub(lambda f: times.get(f.group(), f.group()), x[4:]) != y[4:]:
            return False
    return True


def _init_worker(config):
    global _config, _checker
    _config = config
    _checker = LineChecker(config["line_check"])


class Trial:
    def __init__(self, index, config, checker, replay=None, played=None):
        self.index = index
        self.cfg = config
        self.checker = checker
        self.rng = random.Random("%d:%d" % (config["seed"], index))
        replay = replay or {}
        self.reading = replay.get("reading")
        self.mail = replay.get("mail")  # None, "messages" or "mbox"
        self.fold = replay.get("fold")  # None, or (how, width): lines folded or sent flowed
        # What the plain trial's runs wrote, which a replay travels again: parts written in another
        # two-second tick hold other times in their headers, trailers and check lines, which the same
        # damage would hit otherwise. A plain trial records; a replay takes its record.
        self.played = played
        self.record = dict(encoded={}, requests={}, served={})
        self.own_writes = 0  # rounds in which a replay's run wrote other than the plain trial's
        # Its own generator, so that a replay draws the same file and damage as the plain trial.
        self.reencode_rng = random.Random("reencode:%d:%d" % (config["seed"], index))
        prefix = "u" if self.reading else "m" if self.mail else "f" if self.fold else "t"
        self.root = os.path.join(config["work"], "%s%06d" % (prefix, index))
        self.sender = os.path.join(self.root, "sender")
        self.receiver = os.path.join(self.root, "receiver")
        self.other = os.path.join(self.root, "other")
        self.runs = []
        self.notes = []
        self.damaged_lines = 0      # data lines of the right length with changed characters
        self.chance_accepts = 0     # ... that still decode to their own sequence number
        self.header_lines = 0       # header lines of the right length with changed characters
        self.header_accepts = 0     # ... that still decode as a header
        self.inserted_lines = 0     # junk lines of the right length put in by the mailbox
        self.right_length_lines = {}  # decoded block bytes of damaged and inserted lines -> how
        self.outcome = None
        self.detail = ""
        self.rounds = 0

    # -- running the program ------------------------------------------------------------------

    def run(self, cwd, *args):
        """Runs vornix with no standard input; returns the exit code, or None when the run ended the
        trial (crash, hang, sanitizer report, undefined exit code)."""
        start = time.monotonic()
        try:
            p = subprocess.run([self.cfg["vornix"], *args], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=self.cfg["timeout"])
        except subprocess.TimeoutExpired:
            self.runs.append((os.path.basename(cwd), args, "timeout"))
            self.finish("hang", "%s %s" % (os.path.basename(cwd), " ".join(args)))
            return None
        stderr = p.stderr.decode("latin-1")
        self.runs.append((os.path.basename(cwd), args, p.returncode, round(time.monotonic() - start, 3)))
        for mark in SANITIZER_MARKS:
            if mark in stderr:
                self.finish("sanitizer", "%s: %s" % (" ".join(args), stderr[stderr.index(mark):][:2000]))
                return None
        if p.returncode < 0:
            self.finish("crash", "%s: signal %d" % (" ".join(args), -p.returncode))
            return None
        if p.returncode not in DEFINED_EXIT_CODES:
            self.finish("undefined", "%s: exit code %d" % (" ".join(args), p.returncode))
            return None
        return p.returncode

    def finish(self, outcome, detail=""):
        if self.outcome is None:
            self.outcome = outcome
            self.detail = detail

    # -- the trial --------------------------------------------------------------------------

    def choose_file(self):
        rng = self.rng
        r = rng.random()
        if r < 0.08:
            size = rng.choice([0, 1, 71, 72, 73, 143, 144, 145, 216])
        elif r < 0.45:
            size = rng.randint(1, 20000)
        elif r < 0.75:
            size = rng.randint(20000, 120000)
        else:
            size = rng.randint(120000, self.cfg["max_size"])
        blocks = (size + BLOCK - 1) // BLOCK
        least = max(10, -(-blocks // MAX_PARTS))
        if rng.random() < 0.25:
            lines = 200 if least <= 200 else least
        else:
            lines = int(round(math.exp(rng.uniform(math.log(least), math.log(8192)))))
            lines = max(least, min(8192, lines))
        base = "".join(rng.choice(NAME_CHARS) for _ in range(rng.randint(1, 8)))
        ext = rng.choice(EXTENSIONS)
        if not ext:  # no extension means decode on the command line; such a file cannot be sent
            ext = "BIN"
        self.base = base
        self.name = base + "." + ext
        self.size = size
        self.lines_per_part = lines
        # Compressible and incompressible content alike.
        if rng.random() < 0.3:
            words = [bytes(rng.choice(b"abcdefgh \n") for _ in range(rng.randint(1, 9))) for _ in range(50)]
            data = bytearray()
            while len(data) < size:
                data += rng.choice(words)
            self.original = bytes(data[:size])
        else:
            self.original = rng.randbytes(size)

    def encode(self, directory, content, lines, mtime):
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, self.name)
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (mtime, mtime))
        args = [self.name] if lines == 200 and self.rng.random() < 0.5 else [self.name, "-s", str(lines)]
        if self.cfg["parity"]:
            args += ["-r", str(self.cfg["parity"])]
        # Parts and parity parts are at most 256 together.
        parts_needed = -(-len(content) // (BLOCK * lines))
        parity_parts = min(self.cfg.get("parity_parts", 0), max(0, 256 - parts_needed))
        if parity_parts:
            args += ["-p", str(parity_parts)]
        role = os.path.basename(directory)
        if self.played is not None and role in self.played["encoded"]:
            # The very parts the plain trial's encoding wrote, for the same file and options.
            parts = dict(self.played["encoded"][role])
            for name, data in parts.items():
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(data)
            return parts
        rc = self.run(directory, *args)
        if rc is None:
            return None
        if rc != 0:
            self.finish("anomaly", "encoding %s in %d-line parts ended with %d" % (self.name, lines, rc))
            return None
        parts = self.collect(directory, "L")
        if parity_parts:
            parts.update(self.collect(directory, "P"))
        self.record["encoded"][role] = dict(parts)
        return parts

    def collect(self, directory, letter):
        parts = {}
        prefix = self.base + "." + letter
        for entry in sorted(os.listdir(directory)):
            if entry.startswith(prefix) and len(entry) == len(prefix) + 2 and entry[-2:] != "00":
                with open(os.path.join(directory, entry), "rb") as f:
                    parts[entry] = f.read()
                if self.cfg.get("without_check_lines"):
                    parts[entry] = without_check_line(parts[entry])
                    with open(os.path.join(directory, entry), "wb") as f:
                        f.write(parts[entry])
        return parts

    def profile(self, light):
        rng = self.rng
        if light:
            rate = min(self.rate, 0.002)
            return dict(rate=rate, part_loss=0.01, header_prob=0.3, max_header_lines=6, footer_prob=0.3,
                        crlf_prob=0.2)
        return dict(rate=self.rate, part_loss=rng.choice([0.0, 0.02, 0.1]), header_prob=rng.choice([0.0, 0.5, 1.0]),
                    max_header_lines=rng.choice([3, 8, 19, 19, 25]), footer_prob=rng.choice([0.0, 0.5]),
                    crlf_prob=rng.choice([0.0, 0.5, 1.0]), foreign_prob=self.foreign_prob)

    def limited_loss(self, parts):
        """Every part loses a share of its lines drawn from 0 to `loss_max`: each line so taken is
        dropped, cut short or has a character changed. The header is spared, since losing it takes
        the whole part."""
        rng = self.rng
        sim = MailboxSim(None, 1.0, rng=rng)
        arrived = {}
        for name in sorted(parts):
            lines = parts[name].split(b"\n")
            if lines and lines[-1] == b"":
                lines.pop()
            taken = int(rng.uniform(0, self.cfg["loss_max"]) * len(lines))
            for i in sorted(rng.sample(range(1, len(lines)), min(taken, len(lines) - 1)), reverse=True):
                kind = rng.choice(("drop", "cut", "char"))
                if kind == "drop":
                    del lines[i]
                elif kind == "cut":
                    lines[i] = lines[i][:rng.randrange(len(lines[i]))]
                else:
                    # A byte may be replaced by itself: only a line that changed is taken.
                    new = lines[i]
                    while new == lines[i] and lines[i]:
                        new = sim._change_chars(lines[i], "char")
                    sim.changed_lines.append((name, i, lines[i], new))
                    lines[i] = new
            arrived[name] = b"\n".join(lines) + b"\n"
        return sim, arrived

    def whole_part_lost(self, arrived):
        """In a share of the trials one part of the sequence never arrives (bounced, filtered)."""
        share = self.cfg.get("whole_part_loss", 0.0)
        # Drawn apart from the damage, so that trials at other options lose the same part.
        draw = random.Random("whole:%d:%d" % (self.cfg["seed"], self.index))
        names = sorted(n for n in arrived if n.startswith(self.base + ".L"))
        if share and names and draw.random() < share:
            lost = draw.choice(names)
            del arrived[lost]
            self.notes.append("part lost whole: " + lost)
        return arrived

    def deliver(self, parts, light, foreign=None):
        """Damages parts on their way to the receiver and records every changed line."""
        if self.cfg["loss_max"] and not light:
            sim, arrived = self.limited_loss(parts)
            arrived = self.mailed(self.folded(self.reencoded(self.whole_part_lost(arrived))), "L")
            for name, data in arrived.items():
                with open(os.path.join(self.receiver, name), "wb") as f:
                    f.write(data)
            self.measure(sim)
            return
        sim = MailboxSim(None, rng=self.rng, **self.profile(light))
        # The sender answers a request that came as UTF-8 with correction parts in that form, code
        # page 437 characters as UTF-8, where the plain trial's are 8-bit. Damaged byte by byte they
        # would take other damage than the plain trial's (a changed byte splits a character, a cut
        # falls elsewhere, the draws shift), so the damage falls on their characters, which are the
        # plain trial's bytes, and the parts travel on in the form the sender wrote them. Parts not
        # wholly in that form are damaged as they are.
        behind = {name: bytes_behind_utf8(data, "cp437") for name, data in parts.items()} if self.reading and light else {}
        written_utf8 = bool(behind) and all(data is not None for data in behind.values())
        damaged = sim.damage_set(behind if written_utf8 else parts, foreign)
        if written_utf8:
            damaged = {name: utf8_of(data, "cp437") for name, data in damaged.items()}
        if not light:
            damaged = self.whole_part_lost(damaged)
        arrived = self.mailed(self.folded(self.reencoded(damaged)), "C" if light else "L")
        for name, data in arrived.items():
            with open(os.path.join(self.receiver, name), "wb") as f:
                f.write(data)
        self.damage_events = getattr(self, "damage_events", 0) + len(sim.events)
        self.measure(sim)

    def reencoded(self, files):
        """The files as a receiving client that re-encodes as UTF-8 hands them on, in a replay."""
        if not self.reading:
            return files
        rng = self.reencode_rng
        out = {}
        for name, data in files.items():
            mixed = rng.random() < 0.25
            out[name] = reencode_utf8(data, self.reading, rng if mixed else None, 0.5)
        return out

    def folded(self, files):
        """The files as a path that folds long lines, or a client that sends flowed text, leaves them."""
        if not self.fold:
            return files
        how, width = self.fold
        return {name: fold_lines(data, how, width) for name, data in files.items()}

    def mailed(self, files, letter):
        """The files as a receiver saves mail, in a mail replay: messages, or one mbox NAME.L01."""
        if not self.mail:
            return files
        mailbox_name = self.base + "." + letter + "01" if self.mail == "mbox" else None
        return wrap_as_mail(files, self.reencode_rng, mailbox_name, self.cfg["mail_order"] == "shuffled")

    def measure(self, sim):
        changed = [(name, i, old, new) for name, i, old, new in sim.changed_lines]
        queries = []
        for _, _, old, new in changed:
            queries += [old, new]
        queries += [junk for _, junk in sim.junk_lines]
        answers = self.checker.check(queries)
        for k, (name, i, old, new) in enumerate(changed):
            sound, damaged = answers[2 * k], answers[2 * k + 1]
            if damaged[0] != 77:
                continue
            self.right_length_lines.setdefault(damaged[3], "damaged line of %s" % name)
            is_trailer = old[4:14] == b" VORNIX --"
            is_header = sound[2] == 8191 and not is_trailer and sound[0] == 77 and b"VORNIX" in old
            if is_header:
                self.header_lines += 1
                if damaged[2] == 8191:
                    self.header_accepts += 1
                    self.notes.append("damaged header of %s still reads as a header" % name)
            elif not is_trailer and sound[0] == 77:
                self.damaged_lines += 1
                if damaged[1] == sound[1]:
                    self.chance_accepts += 1
                    self.notes.append("damaged line %d of %s decodes to its own sequence number %d"
                                      % (i, name, sound[1]))
        for answer in answers[2 * len(changed):]:
            if answer[0] == 77:
                self.inserted_lines += 1
                self.right_length_lines.setdefault(answer[3], "inserted line")

    def clear(self, directory, names):
        for entry in os.listdir(directory):
            if entry in names:
                os.remove(os.path.join(directory, entry))

    def parts_in(self, directory, letter):
        """The parts NAME.L01 ... (or C), without the merge file or temporary NAME.L00."""
        prefix = self.base + "." + letter
        return [e for e in os.listdir(directory)
                if e.startswith(prefix) and len(e) == len(prefix) + 2 and e[-2:] != "00"]

    def judge_decode(self, rc, what):
        """Looks at the receiver after a decode. Returns True when a request file waits to be served."""
        restored = os.path.join(self.receiver, self.name)
        request = os.path.join(self.receiver, self.base + ".ERR")
        if rc == 0:
            if not os.path.exists(restored):
                self.finish("anomaly", "%s ended with 0 but left no restored file" % what)
                return False
            with open(restored, "rb") as f:
                got = f.read()
            if got == self.original:
                self.finish("restored")
            elif self.foreign and got in self.foreign.values():
                # Every part that arrived was of the other encoding: a sound sequence of another
                # version of the file, which no check of this one can tell apart.
                self.finish("other_version", "%s restored the other encoding whole" % what)
            else:
                self.finish("wrong", self.explain(got))
            return False
        if os.path.exists(restored):
            with open(restored, "rb") as f:
                got = f.read()
            versions = [self.original] + (list(self.foreign.values()) if self.foreign else [])
            if rc == 9 and any(len(got) < len(v) and v.startswith(got) for v in versions):
                # More than 100 gaps: the decoder stops where it is and leaves what it has written,
                # the blocks before the first gap, under the file's name.
                self.finish("given_up", "%s refused with 9, leaving the blocks before the first gap" % what)
                return False
            self.finish("wrong" if got != self.original else "anomaly",
                        "%s ended with %d and left a restored file: %s" % (what, rc, self.explain(got)))
            return False
        if rc == 1:
            if not os.path.exists(request):
                self.finish("anomaly", "%s ended with 1 but wrote no request file" % what)
                return False
            return True
        if rc == 4:
            self.finish("anomaly", "%s asked to overwrite a file (the campaign should have cleared it)" % what)
            return False
        self.finish("given_up", "%s refused with %d" % (what, rc))
        return False

    def explain(self, got):
        """Says which blocks of a wrong restoration differ and whether each is a chance acceptance."""
        if len(got) != len(self.original):
            return "unexplained: size %d instead of %d" % (len(got), len(self.original))
        wrong = []
        for b in range(0, (len(got) + BLOCK - 1) // BLOCK):
            if got[b * BLOCK:(b + 1) * BLOCK] != self.original[b * BLOCK:(b + 1) * BLOCK]:
                wrong.append(b)
        reasons = []
        unexplained = 0
        for b in wrong:
            piece = got[b * BLOCK:(b + 1) * BLOCK]
            source = None
            for payload, how in self.right_length_lines.items():
                if payload[:len(piece)] == piece:
                    source = how
                    break
            if source is None and self.foreign is not None:
                for version, content in self.foreign.items():
                    if content == self.original:
                        continue
                    for fb in range(0, (len(content) + BLOCK - 1) // BLOCK):
                        if content[fb * BLOCK:(fb + 1) * BLOCK] == piece:
                            source = "FOREIGN block %d of the %s" % (fb, version)
                            break
                    if source:
                        break
            if source is None or source.startswith("FOREIGN"):
                unexplained += 1
            reasons.append("block %d: %s" % (b, source or "no damaged line carries these bytes"))
        head = "chance" if unexplained == 0 else "unexplained"
        return "%s: %d wrong blocks; %s" % (head, len(wrong), "; ".join(reasons[:8]))

    def as_played(self, kind, round_number, written):
        """What a run wrote in this round (a request, or correction parts by name). A plain trial
        records it; a replay takes the plain trial's bytes instead when the two differ only in
        their times, in the form the replay's run wrote (8-bit, or UTF-8 of code page 437). A replay
        whose run wrote anything else travels its own: it asked for or served other blocks, and is
        judged on what follows from that."""
        single = not isinstance(written, dict)
        files = {"request": written} if single else written
        if self.played is None:
            self.record[kind][round_number] = dict(files)
            return written
        plain = self.played[kind].get(round_number)
        if plain is None or sorted(plain) != sorted(files):
            self.notes.append("round %d: %s unlike the plain trial's" % (round_number, kind))
            self.own_writes += 1
            return written
        taken = {}
        for name, data in files.items():
            behind = bytes_behind_utf8(data, "cp437") if self.reading else None
            if same_but_stamps(data, plain[name]):
                taken[name] = plain[name]
            elif same_but_stamps(behind, plain[name]):
                taken[name] = utf8_of(plain[name], "cp437")
            else:
                self.notes.append("round %d: %s %s unlike the plain trial's" % (round_number, kind, name))
                self.own_writes += 1
                return written
        return taken["request"] if single else taken

    def check_confinement(self):
        allowed = {"sender", "receiver", "other"}
        extra = set(os.listdir(self.root)) - allowed
        for d in allowed & set(os.listdir(self.root)):
            for entry in os.listdir(os.path.join(self.root, d)):
                if os.path.isdir(os.path.join(self.root, d, entry)):
                    extra.add(os.path.join(d, entry))
        if extra:
            self.outcome = "anomaly"
            self.detail = "files outside the working directories: %s; %s" % (sorted(extra), self.detail)

    def play(self):
        os.makedirs(self.root)
        os.makedirs(self.receiver)
        rng = self.rng
        self.choose_file()
        self.rate = math.exp(rng.uniform(math.log(self.cfg["rate_min"]), math.log(self.cfg["rate_max"])))
        self.foreign_prob = 0.0
        self.foreign = None
        mtime = 700000000 + rng.randint(0, 300000000)
        parts = self.encode(self.sender, self.original, self.lines_per_part, mtime)
        if parts is None:
            return
        foreign_parts = None
        if rng.random() < self.cfg["foreign_trials"] and self.size > 0:
            # Another encoding of the same name: the same file in other parts, or an older version.
            if rng.random() < 0.5:
                blocks = (self.size + BLOCK - 1) // BLOCK
                least = max(10, -(-blocks // MAX_PARTS))
                lines = rng.choice([least, max(least, self.lines_per_part // 2), min(8192, self.lines_per_part * 2)])
                content, other_mtime, label = self.original, mtime, "same file in %d-line parts" % lines
            else:
                lines = self.lines_per_part
                content = bytearray(self.original)
                for _ in range(max(1, len(content) // 500)):
                    content[rng.randrange(len(content))] ^= 1 + rng.randrange(255)
                content, other_mtime, label = bytes(content), mtime - 86400 * rng.randint(1, 100), "older version"
            foreign_parts = self.encode(self.other, content, lines, other_mtime)
            if foreign_parts is None:
                return
            self.foreign = {("encoding of the " + label): content}
            self.foreign_prob = rng.choice([0.2, 0.5])
            self.notes.append("another encoding mixed in: " + label)
        if not parts:
            self.notes.append("empty file: no parts")
        self.deliver(parts, light=False, foreign=foreign_parts)

        request = None
        for round_number in range(1, 4):
            self.rounds = round_number
            corrected = os.path.exists(os.path.join(self.receiver, self.base + ".C01"))
            args = [self.base + ".C01"] if corrected else [self.base]
            rc = self.run(self.receiver, *args)
            if rc is None:
                return
            what = "round %d decode%s" % (round_number, " with correction" if corrected else "")
            if not self.judge_decode(rc, what):
                return
            if round_number == 3:
                self.finish("given_up", "gaps remain after three rounds")
                return
            request_path = os.path.join(self.receiver, self.base + ".ERR")
            if corrected and (self.size + BLOCK - 1) // BLOCK <= MAX_MERGE_BLOCKS:
                # The best of both: merge them into one part, which becomes the primary sequence.
                os.remove(request_path)
                rc = self.run(self.receiver, self.base + ".C01", "-m")
                if rc is None:
                    return
                merged = os.path.join(self.receiver, self.base + ".L00")
                if rc not in (0, 1) or not os.path.exists(merged):
                    self.finish("given_up" if rc not in (0, 1) else "anomaly", "merge ended with %d" % rc)
                    return
                self.clear(self.receiver, set(self.parts_in(self.receiver, "L")) | set(self.parts_in(self.receiver, "C")))
                os.rename(merged, os.path.join(self.receiver, self.base + ".L01"))
                if rc == 0:
                    rc = self.run(self.receiver, self.base)
                    if rc is None:
                        return
                    self.judge_decode(rc, "decode of the merged part")
                    self.finish("anomaly", "merge had no gaps where the decode before it had")
                    return
                if not os.path.exists(request_path):
                    self.finish("anomaly", "merge ended with 1 but wrote no request file")
                    return
            with open(request_path, "rb") as f:
                request = f.read()
            os.remove(request_path)
            request = self.as_played("requests", round_number, request)
            # At the sender's: serve the request with the original.
            self.clear(self.sender, set(self.parts_in(self.sender, "C")) | {self.base + ".ERR"})
            sent = self.folded(self.reencoded({"request": request}))
            if self.mail:
                sent = wrap_as_mail(sent, self.reencode_rng)  # a message of its own
            with open(os.path.join(self.sender, self.base + ".ERR"), "wb") as f:
                f.write(sent["request"])
            rc = self.run(self.sender, self.base + ".ERR", *(["-r", str(self.cfg["parity"])] if self.cfg["parity"] else []))
            if rc is None:
                return
            if rc != 0:
                self.finish("anomaly" if rc != 10 else "given_up", "serving the request ended with %d" % rc)
                return
            correction = self.collect(self.sender, "C")
            correction = self.as_played("served", round_number, correction)
            self.clear(self.receiver, set(self.parts_in(self.receiver, "C")))
            self.deliver(correction, light=True)

    def result(self):
        try:
            self.play()
        except Exception as e:  # a fault of the campaign itself, kept apart from the program's
            self.outcome = "campaign_error"
            self.detail = "%s: %s" % (type(e).__name__, e)
        if self.outcome is None:
            self.outcome = "given_up"
        if os.path.isdir(self.root):
            self.check_confinement()
        keep = self.outcome not in ("restored", "given_up") or self.cfg["keep"]
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)
        return dict(index=self.index, outcome=self.outcome, base=getattr(self, "base", None), detail=self.detail, size=getattr(self, "size", None),
                    lines_per_part=getattr(self, "lines_per_part", None), rate=round(getattr(self, "rate", 0), 6),
                    rounds=self.rounds, damaged_lines=self.damaged_lines, chance_accepts=self.chance_accepts,
                    header_lines=self.header_lines, header_accepts=self.header_accepts,
                    inserted_lines=self.inserted_lines, notes=self.notes, own_writes=self.own_writes,
                    runs=len(self.runs), kept=keep)


# How lines are folded or flowed on the way: filters that cut lines longer than their width by bytes,
# by characters, or before a space; RFC 5322 folding that indents each continuation; a client that
# sends format=flowed, with DelSp=yes or without.
FOLDS = (("bytes", 72), ("bytes", 64), ("bytes", 76), ("characters", 72), ("before_space", 72),
         ("indented", 64), ("flowed", 72), ("flowed_delsp", 60))


def fold_line(line, how, width):
    """One line (without its end) in the pieces a fold leaves."""
    pieces = []
    while len(line) > width:
        if how == "characters":
            cut, count = 0, 0
            while cut < len(line) and (count < width or (line[cut] & 0xC0) == 0x80):
                if (line[cut] & 0xC0) != 0x80:
                    count += 1
                cut += 1
            if cut >= len(line):
                break
        elif how == "before_space":
            cut = line.rfind(b" ", 0, width)
            if cut <= 0:
                break
        else:
            cut = width
        pieces.append(line[:cut])
        line = line[cut:]
        if how == "indented":
            line = b" " + line
    return pieces + [line]


def flow_line(line, width, delete_space):
    """One line as a client sends format=flowed: stuffed, then broken softly within the width."""
    if line[:1] in (b" ", b">") or line.startswith(b"From "):
        line = b" " + line
    pieces = []
    while len(line) > width:
        cut = width - 1 if delete_space else line.rfind(b" ", 0, width - 1) + 1
        if cut <= 1:  # no space to break after but the stuffing
            break
        pieces.append(line[:cut] + (b" " if delete_space else b""))
        line = line[cut:]
        if line[:1] in (b" ", b">"):
            line = b" " + line
    return pieces + [line]


def fold_lines(data, how, width):
    lines = data.split(b"\n")
    ended = lines[-1] == b""
    if ended:
        lines.pop()
    out = []
    for line in lines:
        cr = line.endswith(b"\r")
        body = line[:-1] if cr else line
        if how.startswith("flowed"):
            out += flow_line(body, width, how == "flowed_delsp")
        else:
            out += fold_line(body, how, width)
    text = b"\n".join(out) + (b"\n" if ended else b"")
    if how.startswith("flowed"):
        label = b"text/plain; charset=cp437; format=flowed" + (b"; delsp=yes" if how == "flowed_delsp" else b"")
        text = (b"From: sender@example.org\nSubject: part\nMIME-Version: 1.0\nContent-Type: " + label +
                b"\nContent-Transfer-Encoding: 8bit\n\n" + text)
    return text


def replay_plan(config, index):
    """How a trial is played again: re-encoded as UTF-8 by a reading, or saved as mail; or None."""
    rng = random.Random("replay:%d:%d" % (config["seed"], index))
    draw = rng.random()
    if draw < config["reencoded_trials"]:
        return dict(reading=rng.choice(READINGS), label="re-encoded as UTF-8")
    if draw < config["reencoded_trials"] + config["mail_trials"]:
        mail = rng.choice(("messages", "mbox")) if config["mail_form"] == "either" else config["mail_form"]
        return dict(mail=mail, label="saved as mail messages" if mail == "messages" else "saved in one mbox")
    if draw < config["reencoded_trials"] + config["mail_trials"] + config["fold_trials"]:
        return dict(fold=rng.choice(FOLDS), label="folded or flowed")
    return None


def run_one(index):
    plain = Trial(index, _config, _checker)
    result = plain.result()
    plan = replay_plan(_config, index)
    if plan:
        replay = Trial(index, _config, _checker, plan, played=plain.record).result()
        how = plan["label"] + (" (%s)" % plan["reading"] if "reading" in plan else "") + \
        (" (%s at %d)" % tuple(plan["fold"]) if "fold" in plan else "")
        result["replay"] = dict(label=plan["label"], how=how, outcome=replay["outcome"], detail=replay["detail"],
                                rounds=replay["rounds"], own_writes=replay["own_writes"], notes=replay["notes"])
    return result


CHAR_DAMAGES = [("char", 20), ("strip8", 6), ("question", 4), ("burst", 6), ("transpose", 4), ("strip_line", 2)]


def line_stats_batch(job):
    """Damages the characters of data lines of a real part, `count` times, and counts per kind of
    damage how often a damaged line still decodes to its own sequence number."""
    index, count = job
    rng = random.Random("lines:%d:%d" % (_config["seed"], index))
    directory = os.path.join(_config["work"], "lines%04d" % index)
    os.makedirs(directory)
    with open(os.path.join(directory, "LINES.BIN"), "wb") as f:
        f.write(rng.randbytes(2000 * BLOCK))
    subprocess.run([_config["vornix"], "LINES.BIN", "-s", "8192"], cwd=directory, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=_config["timeout"], check=True)
    with open(os.path.join(directory, "LINES.L01"), "rb") as f:
        lines = f.read().split(b"\n")[1:2001]
    shutil.rmtree(directory)
    sim = MailboxSim(None, 1.0, rng=rng)
    names, weights = zip(*CHAR_DAMAGES)
    tally = {name: [0, 0] for name in names}
    done = 0
    while done < count:
        batch = []
        for _ in range(min(4000, count - done)):
            sequence = rng.randrange(len(lines))
            kind = rng.choices(names, weights)[0]
            new = sim._change_chars(lines[sequence], kind)
            if new != lines[sequence]:
                batch.append((kind, sequence, new))
        done += 4000
        for (kind, sequence, _), answer in zip(batch, _checker.check([new for _, _, new in batch])):
            tally[kind][0] += 1
            if answer[1] == sequence:
                tally[kind][1] += 1
    return tally


def line_stats(config, total, jobs):
    per_job = 50000
    batches = [(i, min(per_job, total - i * per_job)) for i in range((total + per_job - 1) // per_job)]
    with multiprocessing.Pool(jobs, initializer=_init_worker, initargs=(config,)) as pool:
        tallies = pool.map(line_stats_batch, batches)
    tally = {}
    for t in tallies:
        for kind, (n, hits) in t.items():
            tally.setdefault(kind, [0, 0])
            tally[kind][0] += n
            tally[kind][1] += hits
    n = sum(v[0] for v in tally.values())
    hits = sum(v[1] for v in tally.values())
    print("line check alone: %d data lines with changed characters, %d still decode to their own sequence"
          " number: %.3g per line (1 in %s), against 1/8192 = %.3g" % (n, hits, hits / n if n else 0,
                                                                     "%.0f" % (n / hits) if hits else "-", CHANCE))
    for kind, (k, h) in sorted(tally.items()):
        print("  %-11s %9d lines %6d through (%s)" % (kind, k, h, "1 in %.0f" % (k / h) if h else "none"))
    return n, hits


def report_replays(results):
    """Prints how the replays ended against their plain trials. True when a re-encoded one ended
    otherwise, or one saved as mail failed to restore what its plain trial restored: a mailbox saved
    under the first part's name may restore more, since it arrives even when that part is lost."""
    replayed = [r for r in results if "replay" in r]
    differ = [r for r in replayed if r["replay"]["outcome"] != r["outcome"]]
    faults = [r for r in differ if r["replay"]["label"] == "re-encoded as UTF-8" or r["outcome"] == "restored"]
    hows = {}
    for r in replayed:
        hows.setdefault(r["replay"]["label"], {}).setdefault(r["replay"]["how"], 0)
        hows[r["replay"]["label"]][r["replay"]["how"]] += 1
    for label, kinds in sorted(hows.items()):
        group = [r for r in replayed if r["replay"]["label"] == label]
        print("replayed %s: %d trials (%s); restored %d, their plain trials %d; outcome differs in %d;"
              " gave up %d; round trips %d, their plain trials %d; travelled what their own runs wrote %d"
              % (label, len(group), ", ".join("%s %d" % kv for kv in sorted(kinds.items())),
                 sum(1 for r in group if r["replay"]["outcome"] == "restored"),
                 sum(1 for r in group if r["outcome"] == "restored"), sum(1 for r in group if r in differ),
                 sum(1 for r in group if r["replay"]["outcome"] == "given_up"),
                 sum(r["replay"]["rounds"] for r in group), sum(r["rounds"] for r in group),
                 sum(1 for r in group if r["replay"]["own_writes"])))
    for r in differ:
        print("  trial %d %s, %s %s%s: %s" % (r["index"], r["outcome"], r["replay"]["how"], r["replay"]["outcome"],
                                           " (FAULT)" if r in faults else "", r["replay"]["detail"][:600]))
        own = [n for n in r["replay"]["notes"] if "unlike the plain trial's" in n]
        if own:
            print("    its own runs wrote other than the plain trial's: %s" % "; ".join(own))
    return bool(faults)


def poisson_upper(mean, tail):
    """The smallest k with P(X > k) < tail for X ~ Poisson(mean), summed in logarithms so that a
    large mean does not underflow."""
    k = 0
    log_term = -mean
    cumulative = math.exp(log_term)
    while 1.0 - cumulative >= tail:
        k += 1
        log_term += math.log(mean) - math.log(k)
        cumulative += math.exp(log_term)
        if k > 10 * mean + 100:  # rounding of the sum can keep it from ever reaching 1 - tail
            break
    return k


# -- The hostile round ------------------------------------------------------------------------------
# Strangers' lies told in lines with valid tags, and links and FIFOs among the parts, each case run
# once against a fresh directory with files the user keeps and a directory outside it. Nothing here
# is damage by chance: every case is a deliberate attack, and its only acceptable outcomes are a clean
# refusal or the sound file. Counted: crashes (signals and sanitizer reports), hangs (past the
# time limit), files written, changed or removed outside the trial directory, files the user kept that
# changed, requests served for a file other than the one they were made for, wrong restorations, lies
# that no writer of ours tells taken as sound, and sound requests refused.

HOSTILE_COUNTERS = ("crash", "hang", "outside_changed", "kept_changed", "served_other_file", "wrong_restored",
                    "lie_accepted", "sound_refused", "undefined_exit", "unrecovered")

# Header fields as written: (offset in the 72 text characters, width).
HEADER_FIELDS = dict(name=(11, 12), file_time=(24, 8), file_size=(33, 7), part_number=(41, 2),
                     part_count=(44, 2), lines_per_part=(47, 4), base_block=(52, 7), encode_time=(60, 8))

# Values no writer of ours puts in a header: a header that carries one is no header.
UNPARSEABLE = {b"-000001", b"-000071", b"  2O000", b"  +3000", b"..", b"/x", b"a\\b", b"C:x", b"", b" ",
               b"ABCDEFGHI.TXT", b".bash_login", b"\x1b[2J", b"*", b"-rf", b"\xe9t\xe9.txt", b"../out/X",
               b"A\x00B.TXT", b"ZZZZZZZZ"}

HEADER_LIES = [
    ("file_size", b"-000001"), ("file_size", b"-000071"), ("file_size", b"  2O000"), ("file_size", b"      0"),
    ("file_size", b"9999999"), ("file_size", b"  +3000"),
    ("name", b".."), ("name", b"/x"), ("name", b"a\\b"), ("name", b"C:x"), ("name", b""), ("name", b" "),
    ("name", b"ABCDEFGHI.TXT"), ("name", b".bash_login"), ("name", b"\x1b[2J"), ("name", b"*"),
    ("name", b"-rf"), ("name", b"\xe9t\xe9.txt"), ("name", b"../out/X"), ("name", b"NOTES.TXT"),
    ("name", b"A\x00B.TXT"),
    ("part_count", b"00"), ("part_count", b"FF"), ("part_number", b"00"), ("part_number", b"FF"),
    ("lines_per_part", b"0000"), ("lines_per_part", b"9999"), ("base_block", b"FFFFFFF"),
    ("base_block", b"-000001"), ("file_time", b"ZZZZZZZZ"),
]


# Lies that values a writer of ours does write tell, each true of some other part: a part after the
# first or a correction part that says another size, lines per part, base block, number or time, as a
# part of another encoding or a shifted copy would. (field, change): "+n" and "-n" change the value
# as written, "=n" puts n there.
LATER_LIES = [
    ("file_size", "+1"), ("file_size", "-1"), ("file_size", "=0"), ("file_size", "+72"),
    ("lines_per_part", "+1"), ("lines_per_part", "-1"), ("lines_per_part", "=0"),
    ("base_block", "+1"), ("base_block", "-1"), ("base_block", "=0"), ("base_block", "+10"),
    ("part_number", "=1"), ("part_number", "-1"), ("part_number", "+1"),
    ("part_count", "+1"), ("part_count", "-1"), ("part_count", "=1"),
    ("encode_time", "+1"), ("file_time", "+1"),
]

# The check line's fields as written: (offset in the 72 text characters, width, base).
CHECK_FIELDS = dict(encode_time=(17, 8, 16), first_block=(26, 7, 16), block_count=(34, 4, 10),
                    part_check=(39, 16, 16), file_check=(56, 16, 16))
# Lies in the check line of a part, or ("every part", ...) in every part's; ("text", ...) replaces
# characters as they stand.
CHECK_LIES = [
    ("encode_time", "+1"), ("first_block", "+1"), ("first_block", "-1"), ("block_count", "+1"),
    ("block_count", "-1"), ("block_count", "=0"), ("block_count", "=8193"), ("block_count", "=9999"),
    ("part_check", "+1"), ("file_check", "+1"), ("every part file_check", "+1"),
    ("every part part_check", "+1"), ("text", "lower-case hex"), ("text", "no mark"),
    ("text", "before the trailer"), ("text", "twice, the second lying"),
]

# The parity layout line's numbers as written: (offset, width); and lies about the parity lines of a
# part that lost as many data lines as it has parity lines, so that only they can rebuild it.
LAYOUT_FIELDS = dict(parity_lines=(18, 4), data_lines=(26, 4), stripes=(40, 3))
LAYOUT_LIES = [
    ("parity_lines", "-1"), ("parity_lines", "+1"), ("parity_lines", "=0"), ("parity_lines", "=9999"),
    ("data_lines", "-1"), ("data_lines", "+1"), ("data_lines", "=0"), ("data_lines", "=8193"),
    ("stripes", "+1"), ("stripes", "=0"),
    ("lines", "a parity line's bytes changed"), ("lines", "parity lines swapped"),
    ("lines", "a parity line repeated"), ("lines", "parity lines without layout lines"),
    ("lines", "layout lines without parity lines"), ("lines", "a data line's tag on a parity line"),
    ("lines", "parity lines of another part"),
]


def changed_number(text, offset, width, base, change):
    """`text` with the number at `offset` (of `width` digits in `base`, perhaps right-aligned after
    blanks) changed as `change` says, written back in the same form and width when it fits."""
    old = int(text[offset:offset + width].strip() or b"0", base)
    new = int(change[1:]) if change[0] == "=" else old + int(change)
    new = max(new, 0)
    if base == 16:
        digits = b"%0*X" % (width, new)
    elif text[offset:offset + 1] == b" ":
        digits = b"%*d" % (width, new)
    else:
        digits = b"%0*d" % (width, new)
    return (text[:offset] + digits + text[offset + width:])[:72].ljust(72)


class LineTagger:
    """The real line codec behind a pipe (tools/line_tag): lines with the tags their writers give them."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def text(self, text, sequence):
        self.proc.stdin.write(b"T %d %s\n" % (sequence, text.hex().encode()))
        self.proc.stdin.flush()
        return self.proc.stdout.read(77)


def set_field(text, field, value):
    """The header text with one field replaced by `value`, which may be wider or narrower than the
    column: the fields after it move along, as in a header written by hand."""
    offset, width = HEADER_FIELDS[field]
    if field == "name":
        value = value.ljust(width)
    return (text[:offset] + value + text[offset + width:])[:72].ljust(72)


def request_text(tagger, name, file_time, size, lines_per_part, ranges, count=None):
    """A request as our decoder writes it, with whatever fields and ranges it is given."""
    count = len(ranges) if count is None else count
    header = (b" VORNIX 09 %-12s %08X %7d 01/01 %04d %07X 5D964B00 ERQ" % (name, file_time, size, lines_per_part, count))
    lines = [tagger.text(header[:72].ljust(72), 8191)]
    line_count = (len(ranges) + 4) // 5
    for i in range(line_count):
        pairs = ranges[5 * i:5 * i + 5] + [(0, 0)] * (5 - len(ranges[5 * i:5 * i + 5]))
        lines.append(tagger.text(("".join("%07X%07X" % p for p in pairs) + "RQ").encode(), i))
    lines.append(tagger.text(b" VORNIX -- Please reencode the parts of %-12s indicated above & -" % name, 5 * line_count + 1))
    lines.append(tagger.text(b" VORNIX -- %-12s 5D964B00 -- forward to originator of ERR-file. -" % name, 5 * line_count + 2))
    return b"".join(lines)


def snapshot(directory):
    """What a directory holds, recursively: each entry's kind and its content or link target."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(directory):
        for entry in dirnames + filenames:
            path = os.path.join(dirpath, entry)
            if os.path.islink(path):
                state[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    state[path] = ("file", f.read())
            else:
                state[path] = ("other", None)
    return state


def dos_stamp(seconds):
    t = time.localtime(seconds)
    return ((t.tm_year - 1980) << 25 | t.tm_mon << 21 | t.tm_mday << 16 | t.tm_hour << 11 | t.tm_min << 5 |
            t.tm_sec // 2)


class HostileTrial:
    """One attack: `case` is (kind, detail). The program runs in `here` (the trial directory), beside
    files the user keeps; `out` stands for everything outside it."""

    def __init__(self, index, case, config, tagger):
        self.cfg = config
        self.case = case
        self.tagger = tagger
        self.rng = random.Random("hostile:%d:%d" % (config["seed"], index))
        self.root = os.path.join(config["work"], "hostile", "h%06d" % index)
        self.here = os.path.join(self.root, "here")
        self.out = os.path.join(self.root, "out")
        self.counts = dict.fromkeys(HOSTILE_COUNTERS, 0)
        self.details = []

    def note(self, counter, detail):
        self.counts[counter] += 1
        self.details.append("%s: %s" % (counter, detail))

    def run(self, *args, answer=b"", cwd=None):
        try:
            p = subprocess.run([self.cfg["vornix"], *args], cwd=cwd or self.here, input=answer, capture_output=True,
                               timeout=self.cfg["hostile_timeout"])
        except subprocess.TimeoutExpired:
            self.note("hang", " ".join(args))
            return None
        stderr = p.stderr.decode("latin-1")
        if p.returncode < 0 or any(mark in stderr for mark in SANITIZER_MARKS):
            self.note("crash", "%s: %s" % (" ".join(args), stderr[-600:] if p.returncode >= 0 else "signal %d" % -p.returncode))
            return None
        if p.returncode not in DEFINED_EXIT_CODES:
            self.note("undefined_exit", "%s: %d" % (" ".join(args), p.returncode))
        return p.returncode

    def write(self, name, data, directory=None):
        with open(os.path.join(directory or self.here, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.here, name), "rb") as f:
            return f.read()

    def encode_source(self, size, *options):
        """DATA.ZIP of `size` random bytes encoded in 10-line parts; returns the parts, which are then
        removed again, as a sender's outbox would be."""
        self.original = self.rng.randbytes(size)
        self.write("DATA.ZIP", self.original)
        os.utime(os.path.join(self.here, "DATA.ZIP"), (800000000, 800000000))
        assert self.run("DATA.ZIP", "-s", "10", *options) == 0
        parts = {}
        for entry in sorted(os.listdir(self.here)):
            if entry.startswith("DATA.L"):
                parts[entry] = self.read(entry)
                os.remove(os.path.join(self.here, entry))
        return parts

    def play(self):
        os.makedirs(self.here)
        os.makedirs(self.out)
        self.write("SECRET.TXT", b"outside the trial directory\n", self.out)
        self.write("S.TXT", b"outside the trial directory, under a name a request can carry\n", self.out)
        self.write("NOTES.TXT", b"a file the user keeps\n")
        kind, detail = self.case
        before_out = snapshot(self.out)
        kept = {"NOTES.TXT": self.read("NOTES.TXT")}
        may_change = getattr(self, "play_" + kind)(detail, kept)
        after_out = snapshot(self.out)
        for entry in set(os.listdir(self.root)) - {"here", "out"}:
            after_out[os.path.join(self.root, entry)] = ("new", None)
        for path in sorted(set(before_out) | set(after_out)):
            if before_out.get(path) != after_out.get(path):
                self.note("outside_changed", "%s %s" % (kind, path))
        for name, content in kept.items():
            path = os.path.join(self.here, name)
            now = None
            if os.path.isfile(path) and not os.path.islink(path):
                now = self.read(name)
            if now != content and name not in may_change:
                self.note("kept_changed", "%s %r: %s" % (kind, detail, name))

    # A first or later part whose header tells a lie; DATA.ZIP is there already and the user answers
    # "y", or it is not there.
    def play_header(self, lie, kept):
        field, value = lie
        parts = self.encode_source(self.rng.choice([700, 2000, 5000]))
        os.remove(os.path.join(self.here, "DATA.ZIP"))
        victim = "DATA.L01" if self.rng.random() < 0.7 or len(parts) < 2 else "DATA.L02"
        lines = parts[victim].split(b"\n")
        lines[0] = self.tagger.text(set_field(lines[0][4:76], field, value), 8191)[:76]
        parts[victim] = b"\n".join(lines)
        for name, data in parts.items():
            self.write(name, data)
            kept[name] = data
        answer = b""
        if field != "name" and self.rng.random() < 0.5:
            self.write("DATA.ZIP", b"the user's own DATA.ZIP\n")
            kept["DATA.ZIP"] = self.read("DATA.ZIP")
            answer = b"y"
        rc = self.run("DATA", answer=answer)
        restored = os.path.join(self.here, "DATA.ZIP")
        # A header whose fields cannot be read is no header; the part is read by its header's copy
        # at its tail, which tells the truth, or not at all.
        if rc == 0 and value in UNPARSEABLE and not (os.path.isfile(restored) and self.read("DATA.ZIP") == self.original):
            self.note("lie_accepted", "%s %r in %s: exit 0" % (field, value, victim))
        if (rc == 0 and os.path.isfile(restored) and self.read("DATA.ZIP") != self.original and
                (field, value) != ("file_size", b"      0")):
            self.note("wrong_restored", "%s %r: exit 0 with a DATA.ZIP of %d bytes" % (field, value, os.path.getsize(restored)))
        for entry in os.listdir(self.here):
            if entry not in kept and entry not in ("DATA.ZIP", "DATA.ERR") and rc == 0:
                self.note("wrong_restored", "%s %r: exit 0 and a file %r" % (field, value, entry))
        return {"DATA.ZIP"} if rc == 0 else set()

    # A request with valid tags that lies: about the file, its date or size, or its ranges.
    def play_request(self, lie, kept):
        self.encode_source(3000)
        os.symlink(os.path.join(self.out, "SECRET.TXT"), os.path.join(self.here, "LINKED.TXT"))
        os.mkfifo(os.path.join(self.here, "PIPE.TXT"))
        kept["DATA.ZIP"] = self.original
        stamp = dos_stamp(800000000)
        name, file_time, size, lines, ranges, count = b"DATA.ZIP", stamp, 3000, 10, [(13, 14)], None
        if lie == "another file":
            name, file_time, size, ranges = b"NOTES.TXT", 0x12345678, 99, [(0, 0)]
        elif lie == "another date":
            file_time = stamp + 1
        elif lie == "another size":
            size = 2999
        elif lie == "a link outside":
            name, ranges = b"LINKED.TXT", [(0, 0)]
        elif lie == "a FIFO":
            name, ranges = b"PIPE.TXT", [(0, 0)]
        elif lie == "a path outside":
            name, ranges = b"../out/S.TXT", [(0, 0)]
        elif lie == "ranges past the end":
            ranges = [(40, 45)]
        elif lie == "ranges overlapping":
            ranges = [(3, 8), (6, 9)]
        elif lie == "101 ranges":
            ranges = [(2 * i, 2 * i) for i in range(101)]
        elif lie == "more ranges than lines":
            count = 7
        elif lie == "lines per part 0":
            lines = 0
        request = request_text(self.tagger, name, file_time, size, lines, ranges, count)
        self.write("DATA.ERR", request)
        kept["DATA.ERR"] = request
        rc = self.run("DATA.ERR")
        served = sorted(e for e in os.listdir(self.here) if len(e) >= 4 and e[-4:-2] == ".C" and e[-2:] != "00")
        if lie == "none":
            if rc != 0 or served != ["DATA.C01"]:
                self.note("sound_refused", "exit %s and %s" % (rc, served))
        elif rc == 0 or served:
            other = lie.startswith(("another", "a link", "a FIFO", "a path"))
            self.note("served_other_file" if other else "lie_accepted", "%s: exit %s and %s" % (lie, rc, served))
        return set()

    # Links and FIFOs where the program reads its parts or writes its outputs.
    def play_link(self, where, kept):
        parts = self.encode_source(2000)
        os.remove(os.path.join(self.here, "DATA.ZIP"))
        outside = os.path.join(self.out, "SECRET.TXT")
        args, answer = ["DATA"], b"y"
        for name, data in parts.items():
            self.write(name, data)
            kept[name] = data
        if where == "restored file links outside":
            os.symlink(outside, os.path.join(self.here, "DATA.ZIP"))
        elif where == "restored file dangles outside":
            os.symlink(os.path.join(self.out, "NEW.ZIP"), os.path.join(self.here, "DATA.ZIP"))
        elif where == "restored file is a FIFO":
            os.mkfifo(os.path.join(self.here, "DATA.ZIP"))
        elif where in ("request file links outside", "merge file links outside"):
            lines = parts["DATA.L02"].split(b"\n")
            del lines[3:5]  # a gap, so that a request is written
            self.write("DATA.L02", b"\n".join(lines))
            kept["DATA.L02"] = self.read("DATA.L02")
            if where.startswith("merge"):
                self.write("DATA.C01", parts["DATA.L01"])
                kept["DATA.C01"] = self.read("DATA.C01")
                args = ["DATA.C01", "-m"]
                os.symlink(outside, os.path.join(self.here, "DATA.L00"))
            os.symlink(outside, os.path.join(self.here, "DATA.ERR"))
        elif where == "later part links outside":
            os.remove(os.path.join(self.here, "DATA.L02"))
            del kept["DATA.L02"]
            os.symlink(outside, os.path.join(self.here, "DATA.L02"))
        elif where == "later part is a FIFO":
            os.remove(os.path.join(self.here, "DATA.L02"))
            del kept["DATA.L02"]
            os.mkfifo(os.path.join(self.here, "DATA.L02"))
        elif where == "first part is a FIFO":
            for name in parts:
                os.remove(os.path.join(self.here, name))
                del kept[name]
            os.mkfifo(os.path.join(self.here, "DATA.L01"))
        elif where == "correction part is a FIFO":
            os.mkfifo(os.path.join(self.here, "DATA.C01"))
        elif where in ("encoding over a part that links outside", "serving over a part that links outside"):
            for name in parts:
                os.remove(os.path.join(self.here, name))
                del kept[name]
            self.write("DATA.ZIP", self.original)
            kept["DATA.ZIP"] = self.original
            if where.startswith("encoding"):
                os.symlink(outside, os.path.join(self.here, "DATA.L02"))
                args = ["DATA.ZIP", "-s", "10"]
            else:
                os.utime(os.path.join(self.here, "DATA.ZIP"), (800000000, 800000000))
                request = request_text(self.tagger, b"DATA.ZIP", dos_stamp(800000000), 2000, 10, [(0, 25)])
                self.write("DATA.ERR", request)
                kept["DATA.ERR"] = request
                os.symlink(outside, os.path.join(self.here, "DATA.C02"))
                args = ["DATA.ERR"]
        rc = self.run(*args, answer=answer)
        restored = os.path.join(self.here, "DATA.ZIP")
        if where.startswith("restored") and rc == 0 and (os.path.islink(restored) or self.read("DATA.ZIP") != self.original):
            self.note("wrong_restored", where)
        return set()

    # -- Lies that a writer of ours could tell of another part: told by a later part, a correction
    # part, a check line or the parity lines. Whatever the run makes of them, a file restored with exit
    # 0 is the original; and where the run asks for blocks, the sender's answer to that request
    # restores the original.

    def lie_in_header(self, part, field, change):
        lines = part.split(b"\n")
        offset, width = HEADER_FIELDS[field]
        text = changed_number(lines[0][4:76], offset, width, 10 if field in ("file_size", "lines_per_part") else 16, change)
        lines[0] = self.tagger.text(text, 8191)[:76]
        return b"\n".join(lines)

    def judge_restored(self, rc, what):
        restored = os.path.join(self.here, "DATA.ZIP")
        if rc == 0 and (not os.path.isfile(restored) or self.read("DATA.ZIP") != self.original):
            self.note("wrong_restored", "%s: exit 0 and %s" % (
                what, "no DATA.ZIP" if not os.path.isfile(restored) else "a DATA.ZIP of %d bytes" % os.path.getsize(restored)))

    def serve_here(self, *options):
        """The request DATA.ERR answered at the sender's (a directory of its own, holding the original
        as sent), and its correction parts put beside the parts. False when the sender refused."""
        sender = os.path.join(self.here, "SENDER")
        os.makedirs(sender, exist_ok=True)
        for entry in os.listdir(sender):
            os.remove(os.path.join(sender, entry))
        shutil.copy(os.path.join(self.here, "DATA.ERR"), sender)
        self.write("DATA.ZIP", self.original, sender)
        os.utime(os.path.join(sender, "DATA.ZIP"), (800000000, 800000000))
        rc = self.run("DATA.ERR", *options, cwd=sender)
        for entry in os.listdir(self.here):
            if entry.startswith("DATA.C"):
                os.remove(os.path.join(self.here, entry))
        for entry in sorted(os.listdir(sender)):
            if entry.startswith("DATA.C"):
                shutil.copy(os.path.join(sender, entry), self.here)
        return rc == 0

    def recover(self, rc, what, *options):
        """After a decode that asked for blocks: the sender serves each request, and within three
        rounds the decode with the correction parts restores the original."""
        for round in range(1, 4):
            if rc != 1 or not os.path.isfile(os.path.join(self.here, "DATA.ERR")):
                break
            if not self.serve_here(*options):
                self.note("unrecovered", "%s: the sender refused the request of round %d" % (what, round))
                return
            os.remove(os.path.join(self.here, "DATA.ERR"))
            rc = self.run("DATA.C01")
            self.judge_restored(rc, "%s, with the correction of round %d" % (what, round))
        if rc != 0:
            self.note("unrecovered", "%s: the last decode ended with %s" % (what, rc))

    def lay_out(self, parts, kept):
        for name, data in parts.items():
            self.write(name, data)
            kept[name] = data

    def play_later_header(self, lie, kept, check_lines=True):
        field, change = lie
        parts = self.encode_source(5000)
        os.remove(os.path.join(self.here, "DATA.ZIP"))
        if not check_lines:
            parts = {name: without_check_line(data) for name, data in parts.items()}
        victim = self.rng.choice(sorted(parts)[1:])
        parts[victim] = self.lie_in_header(parts[victim], field, change)
        self.lay_out(parts, kept)
        what = "%s %s in %s%s" % (field, change, victim, "" if check_lines else ", parts without check lines")
        rc = self.run("DATA")
        self.judge_restored(rc, what)
        self.recover(rc, what)
        return {"DATA.ZIP"}

    # The same, in parts as a writer without check lines wrote them: nothing but the headers tells
    # where their lines belong.
    def play_later_header_without_check_lines(self, lie, kept):
        return self.play_later_header(lie, kept, check_lines=False)

    def play_correction_header(self, lie, kept):
        field, change = lie
        parts = self.encode_source(5000)
        os.remove(os.path.join(self.here, "DATA.ZIP"))
        for victim in ("DATA.L03", "DATA.L05"):
            lines = parts[victim].split(b"\n")
            del lines[4:6]
            parts[victim] = b"\n".join(lines)
        self.lay_out(parts, kept)
        what = "%s %s in DATA.C01" % (field, change)
        if self.run("DATA") != 1 or not self.serve_here():
            self.note("unrecovered", "%s: no request served for the lost lines" % what)
            return {"DATA.ZIP"}
        correction = self.read("DATA.C01")
        self.write("DATA.C01", self.lie_in_header(correction, field, change))
        rc = self.run("DATA.C01")
        self.judge_restored(rc, what)
        return {"DATA.ZIP"}

    def play_check_line(self, lie, kept):
        field, change = lie
        parts = self.encode_source(5000)
        os.remove(os.path.join(self.here, "DATA.ZIP"))
        victims = sorted(parts) if field.startswith("every part") else [self.rng.choice(sorted(parts))]
        field = field.replace("every part ", "")
        for victim in victims:
            lines = parts[victim].split(b"\n")
            at = next(i for i, l in enumerate(lines) if l[4:4 + len(CHECK_MARK)] == CHECK_MARK)
            text = lines[at][4:76]
            if field in CHECK_FIELDS:
                text = changed_number(text, *CHECK_FIELDS[field], change)
            elif change == "lower-case hex":
                text = text[:17] + text[17:].lower()
            elif change == "no mark":
                text = b" VORNIX == CRC65 " + text[17:]
            if change == "before the trailer":
                lines.insert(at - 1, lines.pop(at))
            elif change == "twice, the second lying":
                lies = changed_number(text, *CHECK_FIELDS["part_check"], "+1")
                lines.insert(at + 1, self.tagger.text(lies, 8190)[:76])
            else:
                lines[at] = self.tagger.text(text, 8190)[:76]
            parts[victim] = b"\n".join(lines)
        self.lay_out(parts, kept)
        what = "check line %s %s in %s" % (field, change, ", ".join(victims))
        rc = self.run("DATA")
        self.judge_restored(rc, what)
        # When every part tells the same other whole-file check, the file the blocks make never
        # passes it: the run asks for the file again and again, and never calls it restored.
        if (field, len(victims)) != ("file_check", len(parts)):
            self.recover(rc, what)
        return {"DATA.ZIP"}

    def play_layout(self, lie, kept):
        field, change = lie
        parts = self.encode_source(5000, "-r", "20")
        os.remove(os.path.join(self.here, "DATA.ZIP"))
        victim = self.rng.choice(sorted(parts)[:-1])  # a part of 10 data lines, with 2 parity lines
        lines = parts[victim].split(b"\n")
        layout = [i for i, l in enumerate(lines) if l[4:14] == b" VORNIX ++"]
        first, last = layout[0], layout[-1]
        parity = lines[first + 1:last]
        if field in LAYOUT_FIELDS:
            text = changed_number(lines[first][4:76], *LAYOUT_FIELDS[field], 10, change)
            lines[first] = lines[last] = self.tagger.text(text, 8189)[:76]
        elif change == "a parity line's bytes changed":
            sequence = 10 + 1 + 2 * 1
            parity[1] = self.data_line(sequence, self.rng.randbytes(72))
        elif change == "parity lines swapped":
            parity.reverse()
        elif change == "a parity line repeated":
            parity.insert(1, parity[0])
        elif change == "parity lines without layout lines":
            lines[first] = lines[last] = None
        elif change == "layout lines without parity lines":
            parity = []
        elif change == "a data line's tag on a parity line":
            parity[0] = self.data_line(7, self.rng.randbytes(72))
        elif change == "parity lines of another part":
            other = parts[sorted(parts)[0] if victim != sorted(parts)[0] else sorted(parts)[1]].split(b"\n")
            other_layout = [i for i, l in enumerate(other) if l[4:14] == b" VORNIX ++"]
            parity = other[other_layout[0] + 1:other_layout[-1]]
        lines = lines[:first + 1] + parity + lines[last:]
        lines = [l for l in lines if l is not None]
        # As many data lines lost as the part has parity lines: only they can rebuild it.
        del lines[3]
        del lines[6]
        parts[victim] = b"\n".join(lines)
        self.lay_out(parts, kept)
        what = "parity %s %s in %s" % (field, change, victim)
        rc = self.run("DATA")
        self.judge_restored(rc, what)
        self.recover(rc, what, "-r", "20")
        return {"DATA.ZIP"}

    def data_line(self, sequence, block):
        self.tagger.proc.stdin.write(b"D %d %s\n" % (sequence, block.hex().encode()))
        self.tagger.proc.stdin.flush()
        return self.tagger.proc.stdout.read(77)[:76]

    def result(self):
        try:
            self.play()
        except Exception as e:  # a fault of the round itself, kept apart from the program's
            self.note("crash", "hostile round error in %r: %s: %s" % (self.case, type(e).__name__, e))
        failed = any(self.counts.values())
        if not failed and not self.cfg["keep"]:
            shutil.rmtree(self.root, ignore_errors=True)
        return dict(case=self.case, counts=self.counts, details=self.details)


HOSTILE_CASES = ([("header", lie) for lie in HEADER_LIES] +
                 [("request", lie) for lie in ("none", "another file", "another date", "another size", "a link outside",
                                               "a FIFO", "a path outside", "ranges past the end", "ranges overlapping",
                                               "101 ranges", "more ranges than lines", "lines per part 0")] +
                 [("link", where) for where in ("restored file links outside", "restored file dangles outside",
                                                "restored file is a FIFO", "request file links outside",
                                                "merge file links outside", "later part links outside",
                                                "later part is a FIFO", "first part is a FIFO",
                                                "correction part is a FIFO", "encoding over a part that links outside",
                                                "serving over a part that links outside")] +
                 [("later_header", lie) for lie in LATER_LIES] +
                 [("later_header_without_check_lines", lie) for lie in LATER_LIES] +
                 [("correction_header", lie) for lie in LATER_LIES] +
                 [("check_line", lie) for lie in CHECK_LIES] + [("layout", lie) for lie in LAYOUT_LIES])

_tagger = None


def _init_hostile_worker(config):
    global _config, _tagger
    _config = config
    _tagger = LineTagger(config["line_tag"])


def run_hostile(index):
    return HostileTrial(index, HOSTILE_CASES[index % len(HOSTILE_CASES)], _config, _tagger).result()


def hostile_round(config, trials, jobs):
    """Runs `trials` attacks, every case of HOSTILE_CASES in turn, and prints the counters. Returns
    True when every counter is 0."""
    start = time.monotonic()
    with multiprocessing.Pool(jobs, initializer=_init_hostile_worker, initargs=(config,)) as pool:
        results = pool.map(run_hostile, range(trials), chunksize=1)
    totals = dict.fromkeys(HOSTILE_COUNTERS, 0)
    for r in results:
        for counter, n in r["counts"].items():
            totals[counter] += n
    print("hostile round: %d attacks (%d cases) in %.1f s" % (trials, len(HOSTILE_CASES), time.monotonic() - start))
    for counter in HOSTILE_COUNTERS:
        print("  %-18s %4d" % (counter, totals[counter]))
    for r in results:
        for detail in r["details"]:
            print("  %s %r: %s" % (r["case"][0], r["case"][1], detail[:300]))
    return not any(totals.values())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vornix", required=True)
    parser.add_argument("--line-check", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--trials", type=int, default=200)
    parser.add_argument("--first", type=int, default=0, help="index of the first trial (to replay one)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--work", default=None, help="directory for the trials (made fresh)")
    parser.add_argument("--max-size", type=int, default=600000)
    parser.add_argument("--rate-min", type=float, default=0.0005)
    parser.add_argument("--rate-max", type=float, default=0.05)
    parser.add_argument("--foreign-trials", type=float, default=0.15,
                        help="share of trials that mix in parts of another encoding of the same name")
    parser.add_argument("--reencoded-trials", type=float, default=0.25,
                        help="share of trials played again with every file re-encoded as UTF-8 on the way")
    parser.add_argument("--mail-trials", type=float, default=0.15,
                        help="share of trials played again with every file saved as mail, or in one mbox")
    parser.add_argument("--fold-trials", type=float, default=0.15,
                        help="share of trials played again with every file's lines folded or sent flowed")
    parser.add_argument("--mail-form", choices=("either", "messages", "mbox"), default="either",
                        help="how a mail replay saves the files: as messages, in one mbox, or either by chance")
    parser.add_argument("--mail-order", choices=("in-order", "shuffled"), default="in-order",
                        help="the order of the messages in a mail replay's mbox")
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--without-check-lines", action="store_true",
                        help="drop the check line after every trailer of the parts the sender writes, as an older writer")
    parser.add_argument("--keep", action="store_true", help="keep every trial directory")
    parser.add_argument("--json", help="write every trial's result here")
    parser.add_argument("--ci", action="store_true", help="exit 1 on any fault, for ctest")
    parser.add_argument("--line-stats", type=int, default=0, metavar="N",
                        help="also damage N data lines of a real part and measure the line check alone")
    parser.add_argument("--hostile", type=lambda v: len(HOSTILE_CASES) if v == "all" else int(v), default=0,
                        metavar="N", help="also run N attacks of the hostile round, the %d cases in turn ('all':"
                        " each once)" % len(HOSTILE_CASES))
    parser.add_argument("--line-tag", help="tools/line_tag, for the hostile round")
    parser.add_argument("--hostile-timeout", type=float, default=5.0)
    parser.add_argument("--parity", type=int, default=0, metavar="NN",
                        help="encode and serve with -r NN (parity lines, percent of each part's data lines)")
    parser.add_argument("--parity-parts", type=int, default=0, metavar="NN",
                        help="encode with -p NN (parity parts beside the parts; fewer where parts and parity"
                             " parts would pass 256)")
    parser.add_argument("--whole-part-loss", type=float, default=0.0, metavar="F",
                        help="in a share F of the trials one part of the first delivery is lost whole")
    parser.add_argument("--loss-max", type=float, default=0.0, metavar="F",
                        help="instead of the mailbox, let each part lose a share of its lines from 0 to F"
                             " (dropped, cut or changed; the header spared), and no more")
    args = parser.parse_args(argv)

    work = os.path.abspath(args.work or "campaign-work")
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    config = dict(vornix=os.path.abspath(args.vornix), line_check=os.path.abspath(args.line_check),
                  seed=args.seed, work=work, max_size=args.max_size, rate_min=args.rate_min,
                  rate_max=args.rate_max, foreign_trials=args.foreign_trials, timeout=args.timeout,
                  reencoded_trials=args.reencoded_trials, mail_trials=args.mail_trials, fold_trials=args.fold_trials,
                  keep=args.keep, line_tag=os.path.abspath(args.line_tag) if args.line_tag else None,
                  hostile_timeout=args.hostile_timeout, parity=args.parity, loss_max=args.loss_max,
                  parity_parts=args.parity_parts, whole_part_loss=args.whole_part_loss,
                  without_check_lines=args.without_check_lines, mail_form=args.mail_form,
                  mail_order=args.mail_order)
    outside_before = set(os.listdir(os.path.dirname(work)))
    outside_root_before = set(os.listdir("/"))

    hostile_failure = bool(args.hostile) and not hostile_round(config, args.hostile, args.jobs)
    line_failure = False
    if args.line_stats:
        n, hits = line_stats(config, args.line_stats, args.jobs)
        line_bound = poisson_upper(n * CHANCE, 1e-6)
        print("  bound for %d lines at 1/8192: %d (P(more) < 1e-6)" % (n, line_bound))
        line_failure = hits > line_bound
    start = time.monotonic()
    indices = range(args.first, args.first + args.trials)
    with multiprocessing.Pool(args.jobs, initializer=_init_worker, initargs=(config,)) as pool:
        results = list(pool.imap_unordered(run_one, indices, chunksize=1))
    elapsed = time.monotonic() - start
    results.sort(key=lambda r: r["index"])

    strays = set(os.listdir(work)) - {"%s%06d" % (p, i) for i in indices for p in "tumf"} - {"hostile"}
    # Other programs may write beside the work directory; a file of a trial bears its base name.
    bases = tuple(r["base"] + "." for r in results if r.get("base"))
    outside_after = {e for e in (set(os.listdir(os.path.dirname(work))) - outside_before) |
                     (set(os.listdir("/")) - outside_root_before) if e.startswith(bases)}
    outcomes = {}
    for r in results:
        outcomes[r["outcome"]] = outcomes.get(r["outcome"], 0) + 1
    damaged = sum(r["damaged_lines"] for r in results)
    accepts = sum(r["chance_accepts"] for r in results)
    headers = sum(r["header_lines"] for r in results)
    header_accepts = sum(r["header_accepts"] for r in results)
    wrong = [r for r in results if r["outcome"] == "wrong"]
    unexplained = [r for r in wrong if not r["detail"].startswith("chance")]
    faults = [r for r in results if r["outcome"] in ("crash", "sanitizer", "hang", "undefined", "anomaly",
                                                     "campaign_error")]
    for r in results:
        if r["outcome"] == "other_version":
            print("  trial %d other_version: %s" % (r["index"], r["detail"]))
    inserted = sum(r["inserted_lines"] for r in results)
    expected = damaged * CHANCE
    bound = poisson_upper(expected, 1e-6)
    # A wrong block needs a line of the right length that passed the check by chance: a damaged
    # line, or a junk line inserted by the mailbox. Each passes at most about 1 time in 8192.
    wrong_bound = poisson_upper((damaged + inserted) * CHANCE, 1e-6)

    print("campaign seed %d: %d trials in %.1f s (%d program runs)" % (args.seed, len(results), elapsed,
                                                                       sum(r["runs"] for r in results)))
    for outcome in ("restored", "other_version", "wrong", "given_up", "crash", "sanitizer", "hang", "undefined", "anomaly",
                    "campaign_error"):
        print("  %-15s %6d" % (outcome, outcomes.get(outcome, 0)))
    first_round = sum(1 for r in results if r["outcome"] == "restored" and r["rounds"] == 1)
    print("  restored with no request: %d of %d; decode rounds over the campaign: %d; round trips: %d"
          % (first_round, len(results), sum(r["rounds"] for r in results),
             sum(max(0, r["rounds"] - 1) for r in results)))
    given_up = {}
    for r in results:
        if r["outcome"] == "given_up":
            given_up[r["detail"]] = given_up.get(r["detail"], 0) + 1
    for detail, n in sorted(given_up.items(), key=lambda kv: -kv[1]):
        print("      given up %5d  %s" % (n, detail))
    rate = accepts / damaged if damaged else 0.0
    print("damaged data lines of the right length: %d; decoded to their own sequence number: %d" % (damaged, accepts))
    print("  observed %.3g per line (1 in %s); a 13-bit check allows about %.3g (1 in 8192): expected %.2f,"
          " bound %d (P(more) < 1e-6)" % (rate, "%.0f" % (1 / rate) if rate else "-", CHANCE, expected, bound))
    print("damaged header lines of the right length: %d; still read as a header: %d" % (headers, header_accepts))
    print("junk lines of the right length inserted: %d" % inserted)
    print("wrong restorations: %d (%d explained by chance acceptances, %d unexplained); bound for the"
          " explained ones %d (P(more) < 1e-6 at 1/8192 per damaged or inserted line)"
          % (len(wrong), len(wrong) - len(unexplained), len(unexplained), wrong_bound))
    for r in wrong + faults:
        print("  trial %d %s: %s" % (r["index"], r["outcome"], r["detail"][:600]))
    replay_failed = report_replays(results)
    if strays or outside_after:
        print("files outside the trial directories: %s %s" % (sorted(strays), sorted(outside_after)))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dict(seed=args.seed, elapsed=elapsed, outcomes=outcomes, damaged_lines=damaged,
                           chance_accepts=accepts, header_lines=headers, header_accepts=header_accepts,
                           trials=results), f, indent=1)

    failed = bool(faults or unexplained or strays or outside_after or accepts > bound or
                  len(wrong) > wrong_bound or line_failure or replay_failed or hostile_failure)
    if not failed and not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    if args.ci and failed:
        print("FAILED: faults above; trial directories kept under %s" % work)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
