#!/usr/bin/env python3
"""Parts carried as mail: messages built the way mail clients build them, with Python's email
package, saved as part files, and checked to decode to the file exactly.

Each way of sending is a row: long header blocks, the part in the body (8bit, quoted-printable or
base64, labelled UTF-8 or cp437) or as an attachment of a multipart message, parts written with -u,
one mbox holding every part, parts simply saved one after another, and the way back: the request
and the correction parts mailed too.

    tests/campaign/mail_check.py --vornix build/vornix
"""
import argparse
import email.policy
import mailbox
import os
import random
import shutil
import subprocess
import sys
import tempfile
from email.message import EmailMessage

POLICY = email.policy.default


def run(vornix, cwd, *args):
    p = subprocess.run([vornix, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stderr.decode("latin-1")


def message(number, received=40):
    """A message with the header block of a message that crossed many relays."""
    m = EmailMessage(policy=POLICY)
    m["From"] = "Sender <sender@example.org>"
    m["To"] = "Receiver <receiver@example.net>"
    m["Subject"] = "DATA part %d" % number
    m["Message-ID"] = "<%d.part@example.org>" % number
    for i in range(received):
        m["Received"] = ("from relay%d.example.org (relay%d.example.org [192.0.2.%d]) by mx%d.example.net "
                         "with ESMTPS id %08X for <receiver@example.net>; Mon, 10 Jun 2024 10:%02d:00 +0000"
                         % (i, i, i, i, i * 7919, i % 60))
    m["DKIM-Signature"] = "v=1; a=rsa-sha256; d=example.org; s=mail; b=" + "A" * 300
    return m


def as_text(data):
    """The part's bytes as the text a client holds: each byte its code page 437 character."""
    return data.decode("cp437")


def body(cte, charset):
    def build(data, number):
        m = message(number)
        if charset == "utf-8" and is_utf8(data):
            m.set_content(data.decode("utf-8"), charset="utf-8", cte=cte)  # a part written with -u
        else:
            m.set_content(as_text(data), charset=charset, cte=cte)
        return m
    return build


def attachment(maintype, subtype, cte=None, charset=None):
    def build(data, number):
        m = message(number)
        m.set_content("Part %d of DATA.ZIP is attached.\n\n-- \nSender\n" % number)
        name = "DATA.L%02X" % number
        if maintype == "text":
            text = data.decode("utf-8") if charset == "utf-8" and is_utf8(data) else as_text(data)
            m.add_attachment(text, subtype=subtype, charset=charset, cte=cte, filename=name)
        else:
            m.add_attachment(data, maintype=maintype, subtype=subtype, filename=name)
        return m
    return build


def nested(data, number):
    """A reply that forwards the part: multipart/mixed holding multipart/alternative and the part."""
    m = message(number)
    m.set_content("See the attachment.\n")
    m.add_alternative("<p>See the attachment.</p>\n", subtype="html")
    m.make_mixed()
    m.add_attachment(as_text(data), subtype="plain", charset="cp437", cte="quoted-printable",
                     filename="DATA.L%02X" % number)
    return m


def is_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


KINDS = [
    ("8bit body, charset cp437", body("8bit", "cp437")),
    ("8bit body, charset UTF-8", body("8bit", "utf-8")),
    ("quoted-printable body, charset UTF-8", body("quoted-printable", "utf-8")),
    ("quoted-printable body, charset cp437", body("quoted-printable", "cp437")),
    ("base64 body, charset UTF-8", body("base64", "utf-8")),
    ("base64 body, charset cp437", body("base64", "cp437")),
    ("attachment, application/octet-stream base64", attachment("application", "octet-stream")),
    ("attachment, text/plain quoted-printable cp437", attachment("text", "plain", "quoted-printable", "cp437")),
    ("attachment, text/plain base64 UTF-8", attachment("text", "plain", "base64", "utf-8")),
    ("nested multipart with the part attached", nested),
]


class Check:
    def __init__(self, vornix, work):
        self.vornix = vornix
        self.work = work
        self.rows = []
        rng = random.Random(20240610)
        self.source = bytes(rng.getrandbits(8) for _ in range(25000))

    def encode(self, utf8):
        sender = tempfile.mkdtemp(dir=self.work)
        with open(os.path.join(sender, "DATA.ZIP"), "wb") as f:
            f.write(self.source)
        rc, err = run(self.vornix, sender, *(["-u"] if utf8 else []), "DATA.ZIP", "-s", "100")
        if rc != 0:
            raise RuntimeError("encoding ended with %d: %s" % (rc, err))
        parts = {}
        for name in sorted(os.listdir(sender)):
            if name.startswith("DATA.L"):
                with open(os.path.join(sender, name), "rb") as f:
                    parts[name] = f.read()
        return sender, parts

    def decode(self, files, argument="DATA"):
        receiver = tempfile.mkdtemp(dir=self.work)
        for name, data in files.items():
            with open(os.path.join(receiver, name), "wb") as f:
                f.write(data)
        rc, err = run(self.vornix, receiver, argument)
        restored = os.path.join(receiver, "DATA.ZIP")
        same = os.path.exists(restored) and open(restored, "rb").read() == self.source
        return receiver, rc, err, same

    def row(self, name, ok, detail=""):
        self.rows.append((name, ok, detail))

    def each_part_a_message(self, utf8):
        _, parts = self.encode(utf8)
        for label, build in KINDS:
            files = {name: build(data, i + 1).as_bytes(policy=POLICY) for i, (name, data) in enumerate(parts.items())}
            _, rc, err, same = self.decode(files)
            self.row("%s%s" % (label, " (-u)" if utf8 else ""), rc == 0 and same, "exit %d %s" % (rc, err.strip()[:200]))

    def one_mbox(self, utf8):
        _, parts = self.encode(utf8)
        path = os.path.join(tempfile.mkdtemp(dir=self.work), "DATA.L01")
        box = mailbox.mbox(path)
        for i, (name, data) in enumerate(parts.items()):
            box.add(KINDS[i % len(KINDS)][1](data, i + 1))
        box.close()
        with open(path, "rb") as f:
            files = {"DATA.L01": f.read()}
        _, rc, err, same = self.decode(files)
        self.row("one mbox holding every part%s" % (" (-u)" if utf8 else ""), rc == 0 and same,
                 "exit %d %s" % (rc, err.strip()[:200]))

    def concatenated(self):
        _, parts = self.encode(False)
        _, rc, err, same = self.decode({"DATA.L01": b"".join(parts.values())})
        self.row("every part saved one after another in DATA.L01", rc == 0 and same, "exit %d %s" % (rc, err.strip()[:200]))

    def round_trip(self, utf8):
        """A part lost; the request mailed back, the correction parts mailed in one mbox."""
        sender, parts = self.encode(utf8)
        # 8-bit parts sent as 8-bit bytes; parts written with -u as the UTF-8 text they are.
        way = body("quoted-printable", "utf-8") if utf8 else body("8bit", "cp437")
        arrived = {name: way(data, i + 1).as_bytes(policy=POLICY)
                   for i, (name, data) in enumerate(parts.items()) if name != "DATA.L02"}
        receiver, rc, err, _ = self.decode(arrived)
        label = "request and correction parts by mail%s" % (" (-u)" if utf8 else "")
        request = os.path.join(receiver, "DATA.ERR")
        if rc != 1 or not os.path.exists(request):
            self.row(label, False, "decode without part 2 ended with %d: %s" % (rc, err.strip()[:200]))
            return
        with open(request, "rb") as f:
            request_bytes = f.read()
        if utf8 != (not is_ascii_or_8bit(request_bytes)):
            self.row(label, False, "the request is not in the form of the parts")
            return
        with open(os.path.join(sender, "DATA.ERR"), "wb") as f:
            f.write(attachment("text", "plain", "base64", "utf-8")(request_bytes, 1).as_bytes(policy=POLICY))
        for name in os.listdir(sender):
            if name.startswith("DATA.C"):
                os.remove(os.path.join(sender, name))
        rc, err = run(self.vornix, sender, "DATA.ERR")
        if rc != 0:
            self.row(label, False, "serving the mailed request ended with %d: %s" % (rc, err.strip()[:200]))
            return
        box_path = os.path.join(receiver, "DATA.C01")
        os.remove(request)
        box = mailbox.mbox(box_path)
        for i, name in enumerate(sorted(n for n in os.listdir(sender) if n.startswith("DATA.C"))):
            with open(os.path.join(sender, name), "rb") as f:
                box.add(body("base64", "utf-8")(f.read(), i + 1))
        box.close()
        rc, err = run(self.vornix, receiver, "DATA.C01")
        restored = os.path.join(receiver, "DATA.ZIP")
        same = os.path.exists(restored) and open(restored, "rb").read() == self.source
        self.row(label, rc == 0 and same, "exit %d %s" % (rc, err.strip()[:200]))


def is_ascii_or_8bit(data):
    """True for parts written as 8-bit bytes, False for UTF-8 text (what -u writes)."""
    return not is_utf8(data) or all(b < 0x80 for b in data)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vornix", required=True)
    parser.add_argument("--work", help="scratch directory (kept); a fresh temporary one otherwise")
    args = parser.parse_args(argv)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="vornix-mail-")
    os.makedirs(work, exist_ok=True)
    check = Check(os.path.abspath(args.vornix), work)
    for utf8 in (False, True):
        check.each_part_a_message(utf8)
        check.one_mbox(utf8)
        check.round_trip(utf8)
    check.concatenated()
    failed = [r for r in check.rows if not r[1]]
    for name, ok, detail in check.rows:
        print("%-56s %s%s" % (name, "restored" if ok else "FAILED", "" if ok else "  " + detail))
    print("%d of %d ways restored the file exactly" % (len(check.rows) - len(failed), len(check.rows)))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
