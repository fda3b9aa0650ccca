#!/usr/bin/env python3
"""By hand, once, on a machine with a local mail server: the parts of one file sent by real mail
clients, read back in several ways, and decoded by one or more builds of the program. Prints the
table of send method by receive method, one mark per build (+ restored exactly, - not).

Needs root, an MTA on localhost:25 that delivers to /var/mail/MBOX_USER and to the Maildir of
MAILDIR_USER (a .forward naming it will do), and the clients mutt, s-nail and mailutils' mail.
Every mailbox of the two users is emptied on the way.

    tools/mail_table.py --program after=build/vornix --program before=../before/build/vornix
"""
import argparse
import email
import email.policy
import glob
import mailbox
import os
import random
import shutil
import smtplib
import subprocess
import sys
import tempfile
import time
from email.message import EmailMessage

POLICY = email.policy.default
SENDER = "root@localhost"


def smtp(raw_or_message, recipients):
    with smtplib.SMTP("localhost") as s:
        if isinstance(raw_or_message, bytes):
            s.sendmail(SENDER, recipients, raw_or_message, mail_options=["BODY=8BITMIME"])
        else:
            s.send_message(raw_or_message, SENDER, recipients)


def new_message(subject, recipients):
    m = EmailMessage(policy=POLICY)
    m["From"], m["To"], m["Subject"] = SENDER, ", ".join(recipients), subject
    return m


def send_raw(path, subject, to):
    head = "From: %s\nTo: %s\nSubject: %s\n\n" % (SENDER, ", ".join(to), subject)
    smtp(head.encode() + open(path, "rb").read(), to)


def send_email_body(path, subject, to):
    # A script that reads the part as text the usual way: UTF-8, what is not UTF-8 replaced.
    m = new_message(subject, to)
    m.set_content(open(path, "rb").read().decode("utf-8", errors="replace"))
    smtp(m, to)


def send_email_attachment(path, subject, to):
    m = new_message(subject, to)
    m.set_content("The part is attached.\n")
    m.add_attachment(open(path, "rb").read(), maintype="application", subtype="octet-stream",
                     filename=os.path.basename(path))
    smtp(m, to)


def client(command, stdin_path):
    with open(stdin_path, "rb") as f:
        return subprocess.run(command, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=60).returncode == 0


def send_with(program, attach_flag):
    def send(path, subject, to):
        if attach_flag is None:
            command, body = [program, "-s", subject, *to], path
        else:
            command = [program, "-s", subject, attach_flag, path] + (["--"] if program == "mutt" else []) + to
            body = NOTE
        if not client(command, body):
            raise RuntimeError("not sent")
    return send


SENDS = [
    ("smtplib, 8-bit body", send_raw),
    ("email, body read as UTF-8 text", send_email_body),
    ("email, attachment", send_email_attachment),
    ("mutt, body", send_with("mutt", None)),
    ("mutt, attachment", send_with("mutt", "-a")),
    ("s-nail, body", send_with("s-nail", None)),
    ("s-nail, attachment", send_with("s-nail", "-a")),
    ("mailutils, body", send_with("mail.mailutils", None)),
    ("mailutils, attachment", send_with("mail.mailutils", "-A")),
]


def part_number(message):
    return int(str(message["Subject"]).split()[-1])


def leaf(message):
    """The part a reader saves: the attachment, or the body of a message of one part."""
    leaves = [p for p in message.walk() if not p.is_multipart()]
    named = [p for p in leaves if p.get_filename()]
    return (named or leaves)[-1]


def messages_in_mbox(path):
    box = mailbox.mbox(path, factory=lambda f: email.message_from_binary_file(f, policy=POLICY))
    return list(box)


def run_client(program, mbox_path, commands, scratch):
    copy = os.path.join(scratch, "box-" + os.path.basename(program[0]))  # whatever the client does to it
    shutil.copyfile(mbox_path, copy)
    subprocess.run(program + ["-f", copy], input="\n".join(commands + ["quit"]).encode(),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def receive_all(mbox_path, maildir, scratch):
    """Each way of getting the parts back: the name of the way and the part files it gives."""
    ways = {}
    with open(mbox_path, "rb") as f:
        ways["mbox file"] = {"DATA.L01": f.read()}
    files = {}
    for path in glob.glob(os.path.join(maildir, "new", "*")):
        with open(path, "rb") as f:
            raw = f.read()
        files["DATA.L%02X" % part_number(email.message_from_bytes(raw, policy=POLICY))] = raw
    ways["Maildir files"] = files
    numbers = [part_number(m) for m in messages_in_mbox(mbox_path)]
    for way, command in (("mailutils save", "save"), ("mailutils write", "write"), ("s-nail pipe", "pipe")):
        out = os.path.join(scratch, command)
        os.makedirs(out, exist_ok=True)
        if command == "pipe":
            cmds = ['pipe %d "cat > %s/%d"' % (i + 1, out, n) for i, n in enumerate(numbers)]
            run_client(["s-nail", "-R", "-N"], mbox_path, cmds, scratch)
        else:
            cmds = ["%s %d %s/%d" % (command, i + 1, out, n) for i, n in enumerate(numbers)]
            run_client(["mail.mailutils", "-N"], mbox_path, cmds, scratch)
        files = {}
        for n in numbers:
            path = os.path.join(out, str(n))
            if os.path.exists(path):
                with open(path, "rb") as f:
                    files["DATA.L%02X" % n] = f.read()
        ways[way] = files
    saved, shown = {}, {}
    for m in messages_in_mbox(mbox_path):
        name = "DATA.L%02X" % part_number(m)
        p = leaf(m)
        saved[name] = p.get_payload(decode=True)
        content = p.get_content()
        shown[name] = content.encode("utf-8") if isinstance(content, str) else content
    ways["email payload"] = saved  # the attachment or body saved, its transfer encoding undone
    ways["email text"] = shown  # read as text of its charset, what is not that replaced, saved as UTF-8
    return ways


RECEIVES = ["mbox file", "Maildir files", "mailutils save", "mailutils write", "s-nail pipe",
            "email payload", "email text"]


def decodes(program, files, source, scratch):
    where = tempfile.mkdtemp(dir=scratch)
    for name, data in files.items():
        with open(os.path.join(where, name), "wb") as f:
            f.write(data)
    if "DATA.L01" not in files:
        return False
    p = subprocess.run([program, "DATA"], cwd=where, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
    restored = os.path.join(where, "DATA.ZIP")
    return p.returncode == 0 and os.path.exists(restored) and open(restored, "rb").read() == source


def empty_mailboxes(mbox_path, maildir):
    open(mbox_path, "wb").close()
    for path in glob.glob(os.path.join(maildir, "*", "*")):
        os.remove(path)


def wait_for(mbox_path, maildir, count):
    for _ in range(300):
        in_mbox = len(messages_in_mbox(mbox_path)) if os.path.getsize(mbox_path) else 0
        if in_mbox >= count and len(glob.glob(os.path.join(maildir, "new", "*"))) >= count:
            return True
        time.sleep(0.1)
    return False


NOTE = None


def main(argv=None):
    global NOTE
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", action="append", required=True, help="NAME=PATH; the first also encodes")
    parser.add_argument("--mbox-user", default="mboxuser")
    parser.add_argument("--maildir-user", default="mdiruser")
    args = parser.parse_args(argv)
    programs = [(p.split("=", 1)[0], os.path.abspath(p.split("=", 1)[1])) for p in args.program]
    mbox_path = "/var/mail/" + args.mbox_user
    maildir = os.path.expanduser("~%s/Maildir" % args.maildir_user)
    to = [args.mbox_user, args.maildir_user]
    scratch = tempfile.mkdtemp(prefix="vornix-mail-table-")
    NOTE = os.path.join(scratch, "note.txt")
    with open(NOTE, "w") as f:
        f.write("The part is attached.\n")
    source = bytes(random.Random(20240610).getrandbits(8) for _ in range(25000))

    print("%-34s %-5s %s" % ("send \\ receive", "form", "  ".join("%-15s" % r for r in RECEIVES)))
    print("%-34s %-5s %s" % ("", "", "  ".join("%-15s" % "/".join(n for n, _ in programs) for _ in RECEIVES)))
    for form in ("8-bit", "-u"):
        sender = tempfile.mkdtemp(dir=scratch)
        with open(os.path.join(sender, "DATA.ZIP"), "wb") as f:
            f.write(source)
        options = ["-u"] if form == "-u" else []
        subprocess.run([programs[0][1], *options, "DATA.ZIP", "-s", "70"], cwd=sender, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        parts = sorted(glob.glob(os.path.join(sender, "DATA.L*")))
        for label, send in SENDS:
            empty_mailboxes(mbox_path, maildir)
            try:
                for n, path in enumerate(parts, 1):
                    send(path, "DATA part %d" % n, to)
            except (RuntimeError, smtplib.SMTPException) as e:
                print("%-34s %-5s %s" % (label, form, "not sent: %s" % e))
                continue
            if not wait_for(mbox_path, maildir, len(parts)):
                print("%-34s %-5s %s" % (label, form, "not delivered"))
                continue
            ways = receive_all(mbox_path, maildir, tempfile.mkdtemp(dir=scratch))
            cells = []
            for way in RECEIVES:
                marks = ["+" if decodes(path, ways[way], source, scratch) else "-" for _, path in programs]
                cells.append("%-15s" % "/".join(marks))
            print("%-34s %-5s %s" % (label, form, "  ".join(cells)), flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
