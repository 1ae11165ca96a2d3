#!/usr/bin/env python3
"""Runs two kovra binaries on copies of the same random directories and compares what they leave.

    bench/equivalence.py OLD NEW [--trees N] [--seed S] [--jobs J] [--keep DIR] [--new-option OPT]

Each tree is a directory with files and subdirectories in mixed letter case, a primary catalog and
other catalog files that lead into one another, in the shapes the line codec meets: attribute codes
anywhere (before a line end, in the last byte, with a CR, LF or 0x1A as their attribute), TABs near
the 255th character, bare LF and bare CR, 0x1A in mid-file, lines past 255 characters, lines that
end on or next to a buffer's end, code page 866 Cyrillic and box characters, UTF-8 text. Both
binaries run with LC_ALL=C and a fixed date (faketime), from the tree's parent, on its relative
name; their trees (names, kinds, bytes, permission bits), standard output, standard error and exit
status must be the same, in a first run and in a second one on what the first left. A tree that differs is kept under --keep (default: a folder in the current
directory) with both results, and the seed that makes it again is printed.

The summary counts the trees that differ by the refusal NEW gave where OLD did not (a Linux text
file, a joined catalog; a line past 255 characters, refused by both, whose remedy now names
--dos-rules; or none: a true difference), and among them those whose catalogs all hold CR LF lines
and no 0x1A, where no refusal of those kinds may fire (a UTF-8 refusal that both gave counts as
wording). --new-option gives NEW an option of its own, written with "=" as it starts with a dash
(--new-option=--dos-rules, with which NEW must agree with OLD wherever OLD wrote).
"""

import argparse
import hashlib
import multiprocessing
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile

FIXED_DATE = "1995-05-05 12:00:00"
BAR = 0xB3
DESC_WIDTH = 63
# The sizes a text buffer comes in; a line that ends at or next to a multiple of one ends at a
# buffer's end.
BUFFER_SIZES = (128, 4096, 32768, 65536)

CYRILLIC = bytes(range(0x80, 0xB0)) + bytes(range(0xE0, 0xF2))
BOX = bytes([0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xCD, 0xBA])
ASCII = bytes(range(0x20, 0x7F))
# Bytes below 0x20 that are plain characters to the codec.
OTHER_LOW = bytes([0x00, 0x01, 0x03, 0x07, 0x0B, 0x0C, 0x1B, 0x1F])
COLOURS = bytes([0x01, 0x03, 0x04, 0x07, 0x0E, 0x0F, 0x1F, 0x4E, 0x70, 0x80])
# Attribute bytes that look like something else where they stand.
ODD_ATTRS = bytes([0x0D, 0x0A, 0x1A, 0x02, 0x09, 0x00, 0x20])
MARKERS = [b"    ", b" >> ", b" -- ", "цикл".encode("cp866"), b" ?? ", " ── ".encode("cp866"), b"abcd",
           b"!!!!"]


class Gen:
    def __init__(self, rng):
        self.r = rng
        # Most trees keep to what a rewrite can keep (lines of at most 255 characters, CR LF line
        # ends), so that the codec runs through them; the others are refused as a whole.
        self.hostile = rng.random() < 0.25

    def char(self):
        r = self.r.random()
        if r < 0.55:
            return bytes([self.r.choice(ASCII)])
        if r < 0.85:
            return bytes([self.r.choice(CYRILLIC)])
        if r < 0.95:
            return bytes([self.r.choice(BOX)])
        return bytes([self.r.choice(OTHER_LOW)])

    def code(self):
        if self.r.random() < 0.1:
            return bytes([0x02, self.r.choice(ODD_ATTRS)])
        return bytes([0x02, self.r.choice(COLOURS)])

    def text(self, chars, codes=0.1, tabs=0.03, rows=0.02):
        """About chars characters of text, with codes and TABs among them."""
        out = bytearray()
        for _ in range(chars):
            x = self.r.random()
            if x < codes:
                out += self.code()
                if self.r.random() < rows:
                    out += self.code()
            elif x < codes + tabs:
                out += b"\t"
            out += self.char()
        return bytes(out)

    def width_text(self, width, codes=0.08):
        """Text of exactly width columns (codes not counted, TABs expanded)."""
        out = bytearray()
        col = 0
        while col < width:
            x = self.r.random()
            if x < codes:
                out += self.code()
            elif x < codes + 0.03 and (col // 8 + 1) * 8 <= width:
                out += b"\t"
                col = (col // 8 + 1) * 8
                continue
            out += self.char()
            col += 1
        return bytes(out)

    def line_length(self):
        return self.r.choice([0, 1, 5, 30, 60, 63, 64, 67, 68, 69, 70, 100, 120, 126, 127, 128, 129, 130,
                              190, 240, 250, 253, 254, 255, 256, 257, 300, 600])

    def free_line(self):
        n = self.line_length() + self.r.randint(-2, 2)
        n = max(n, 0)
        shape = self.r.random()
        if not self.hostile:
            n = min(n, 255)
            if shape < 0.25:
                # TABs close to the 255th character, ending on it or short of it.
                start = self.r.randint(225, 247)
                line = self.width_text(start) + b"\t"
                col = (start // 8 + 1) * 8
                if self.r.random() < 0.3 and col + 8 <= 255:
                    line += self.code() + b"\t"
                    col += 8
                return line + self.width_text(self.r.randint(0, 255 - col))
        if not self.hostile:
            return self.width_text(n, codes=0.4 if shape < 0.35 else 0.08)
        if shape < 0.15:
            return self.text(n, codes=0, tabs=0)
        if shape < 0.25:
            # TABs near the 255th character.
            return self.text(max(n, 240), codes=0.05, tabs=0) + b"\t" * self.r.randint(1, 4) + self.text(
                self.r.randint(0, 20))
        if shape < 0.35:
            return self.text(n, codes=0.4, tabs=0.1, rows=0.3)
        return self.text(n)

    def name_for(self, names):
        r = self.r.random()
        if names and r < 0.6:
            name = self.r.choice(names)
            return self.r.choice([name.upper(), name.lower(), name, name.swapcase()])
        if r < 0.7:
            return self.r.choice(["MISSING.TXT", "gone", "NOFILE"])
        if r < 0.85:
            return self.r.choice(["..\\README", "..\\" + (names[0] if names else "X"), "C:\\SRV\\OLD\\",
                                  "A:\\DISK.EXE", ".\\SUB\\", "SUB\\INNER.TXT", "..\\..\\X.DIR"])
        return self.r.choice(["DELKAR.DIR", "ZEL.DIR", "MORE.DIR", "SUB\\DELKAR.DIR", "LOOP.DIR"])

    def catalog_line(self, names):
        desc = self.width_text(DESC_WIDTH)
        if self.hostile and self.r.random() < 0.1:
            desc = self.width_text(self.r.choice([62, 64]))
        marker = self.r.choice(MARKERS)
        if self.hostile and self.r.random() < 0.1:
            marker = self.text(4, codes=0.3)
        line = desc + bytes([BAR]) + marker + bytes([BAR])
        gap = self.r.choice([0, 1, 2, 2, 2, 3])
        name = self.name_for(names).encode("cp866", "replace")
        line += b" " * gap + name
        room = 255 - (DESC_WIDTH + 6 + gap + len(name) + 1)
        t = self.r.random()
        if t < 0.3:
            line += b" " + self.width_text(self.r.randint(0, min(40, room)))
        elif t < 0.35 and self.hostile:
            line += b" " + self.text(self.r.randint(170, 220))
        elif t < 0.35:
            line += b" " + self.width_text(max(0, room - self.r.randint(0, 3)))
        elif t < 0.4:
            line += b"\\"
        return line

    def line_end(self):
        r = self.r.random()
        if not self.hostile and 0.84 <= r < 0.95:
            r = 0.0
        if r < 0.84:
            return b"\r\n"
        if r < 0.89:
            return b"\n"
        if r < 0.93:
            return b"\r"
        if r < 0.95:
            return b"\r\r\n"
        if r < 0.97:
            return b"\x02\r\n"  # a code before the line end: the CR is its attribute
        if r < 0.98:
            return b"\x02\x02\r\n"
        return b"\x1a" + self.text(self.r.randint(0, 10)) + b"\r\n"

    def catalog(self, names, lines):
        out = bytearray()
        if self.r.random() < 0.03:
            return "Заголовок\r\nописание\r\n".encode("utf-8")  # UTF-8 text
        boundary = self.r.choice(BUFFER_SIZES)
        for _ in range(lines):
            line = self.catalog_line(names) if self.r.random() < 0.55 else self.free_line()
            end = self.line_end()
            # Now and then a line whose end lands on, or next to, a buffer's end.
            if self.r.random() < 0.15:
                target = (len(out) // boundary + 1) * boundary + self.r.randint(-3, 2)
                pad = target - len(out) - len(line) - len(end)
                if 0 <= pad < 400:
                    line = line + self.text(pad, codes=0, tabs=0)
            out += line + end
        r = self.r.random()
        if r < 0.1:
            out = out[:-2] if out.endswith(b"\r\n") else out  # no line end on the last line
        elif r < 0.15:
            out += b"\x1a"
        elif r < 0.18:
            out += b"\x1a" + self.text(20) + b"\r\n"
        elif r < 0.2:
            out += b"\x02"
        return bytes(out)


def make_tree(seed, root):
    rng = random.Random(seed)
    g = Gen(rng)
    big = rng.random() < 0.05

    def fill(path, depth):
        os.makedirs(path, exist_ok=True)
        names = []
        for _ in range(rng.randint(0, 8)):
            name = rng.choice(["readme.txt", "README", "Notes.Txt", "zip.exe", "a long name.text",
                               "photo.jpg", "x", "Data.Bin", "новый.txt", "file%d.doc" % rng.randint(0, 99),
                               "MIXED.Case", "inner.txt"])
            p = os.path.join(path, name)
            if not os.path.exists(p):
                with open(p, "wb") as f:
                    f.write(b"x")
                names.append(name)
        if depth < 2:
            for _ in range(rng.randint(0, 3)):
                name = rng.choice(["SUB", "docs", "Games", "TOOLS", "music", "sub"])
                p = os.path.join(path, name)
                if not os.path.exists(p):
                    fill(p, depth + 1)
                    names.append(name)
        catalogs = []
        r = rng.random()
        if r < 0.7:
            catalogs.append("DELKAR.DIR")
        elif r < 0.85:
            catalogs.append("ZEL.DIR")
        for extra in ("MORE.DIR", "LOOP.DIR", "X.DIR"):
            if rng.random() < 0.25:
                catalogs.append(extra)
        if depth > 0 and rng.random() < 0.5:
            catalogs = catalogs[:1]
        for c in catalogs:
            lines = rng.randint(0, 12)
            if big and depth == 0 and c in ("DELKAR.DIR", "ZEL.DIR"):
                lines = rng.randint(300, 3000)
            name = c if rng.random() < 0.8 else c.lower()
            with open(os.path.join(path, name), "wb") as f:
                f.write(g.catalog(names + catalogs, lines))
    fill(root, 0)


def snapshot(root):
    """The tree as a sorted list: relative path, kind, permission bits, and the bytes' digest."""
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for n in sorted(dirnames + filenames):
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            rel = os.path.relpath(p, root)
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                out.append((rel, "file", oct(st.st_mode & 0o7777), digest))
            else:
                out.append((rel, "dir" if stat.S_ISDIR(st.st_mode) else "other", oct(st.st_mode & 0o7777), ""))
    return out


# The refusals that a newer build may give where an older one wrote, by a phrase of their stderr line.
REFUSALS = (("linux-text", b"LF line ends without CR: the DOS program reads"),
            ("joined", b"text behind an end-of-file mark"),
            # the refusal of a line past 255 characters, which now names --dos-rules
            ("long-line", b"or give --dos-rules to cut"))


def refusal_kind(err):
    for kind, phrase in REFUSALS:
        if phrase in err:
            return kind
    return None


def crlf_lines_only(data):
    """True when data holds no 0x1A and, read as the codec reads it, every LF ends a line after a CR."""
    if b"\x1a" in data:
        return False
    escape = after_cr = False
    chars = 0
    for b in data:
        if after_cr:
            after_cr = False
            if b == 0x0A:
                continue
        if escape:
            escape = False
            continue
        if b == 0x0D:
            after_cr, chars = True, 0
            continue
        if b == 0x0A:
            return False
        if chars >= 255:
            continue
        if b == 0x02:
            escape = True
        elif b == 0x09:
            chars = min((chars // 8 + 1) * 8, 255)
        else:
            chars += 1
    return True


def plain_tree(root):
    """True when every catalog file of the tree holds CR LF lines and no 0x1A."""
    for dirpath, _, filenames in os.walk(root):
        for n in filenames:
            if n.upper().endswith(".DIR"):
                with open(os.path.join(dirpath, n), "rb") as f:
                    if not crlf_lines_only(f.read()):
                        return False
    return True


def run(binary, parent, options=()):
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    env.pop("LANGUAGE", None)
    try:
        # Under load the faketime wrapper may fail to make its semaphore and end before it starts the
        # binary at all; nothing has run then, and the run is made again.
        for _ in range(5):
            p = subprocess.run(["faketime", FIXED_DATE, binary] + list(options) + ["t"], cwd=parent, env=env,
                               capture_output=True, timeout=60)
            if not (p.stdout == b"" and p.stderr.startswith(b"faketime: sem_open")):
                break
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""


def one(args):
    seed, old, new, keep, new_options = args
    work = tempfile.mkdtemp(prefix="kovra-eq-")
    try:
        results = []
        plain = None
        for side, binary, options in (("a", old, ()), ("b", new, new_options)):
            parent = os.path.join(work, side)
            make_tree(seed, os.path.join(parent, "t"))
            if plain is None:
                plain = plain_tree(os.path.join(parent, "t"))
            # Twice: the second run finds the catalogs up to date, the path of a run that changes
            # nothing.
            for _ in range(2):
                status, out, err = run(binary, parent, options)
                results.append((status, out, err, snapshot(os.path.join(parent, "t"))))
        if results[:2] == results[2:]:
            return seed, None, "%s/%s" % (results[0][0], results[1][0]), None, plain
        # The first run NEW refused where OLD did not refuse the same way names the kind.
        kind = None
        for k in range(2):
            if results[k][:3] != results[2 + k][:3]:
                cut = b"a rewrite would cut"
                if results[2 + k][0] == 13:
                    kind = refusal_kind(results[2 + k][2])
                # The UTF-8 refusal now says where and gives the conversion: where OLD refused the tree
                # so too, only its wording differs.
                if kind is None and results[k][0] == 13 and b"UTF-8 text" in results[k][2] and \
                        b"UTF-8 text" in results[2 + k][2]:
                    kind = "utf-8 wording"
                elif kind is None and results[k][0] == 13 and b"UTF-8 text" in results[k][2] and \
                        results[2 + k][0] != 13:
                    # NEW given --dos-rules, or a code page 866 catalog that OLD took for UTF-8
                    kind = "utf-8 read as code page 866"
                if kind in (None, "long-line") and results[k][0] == 13 and cut in results[k][2] and \
                        cut not in results[2 + k][2]:
                    # NEW given --dos-rules, or a line that ends at a stray code behind its 255th character
                    kind = "written past OLD's long-line refusal"
                break
        what = [("second run's " if run_ > 0 else "") + name
                for run_ in range(2)
                for name, i in (("status", 0), ("stdout", 1), ("stderr", 2), ("tree", 3))
                if results[run_][i] != results[2 + run_][i]]
        dest = os.path.join(keep, "seed-%d" % seed)
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
        make_tree(seed, os.path.join(dest, "before"))
        for k, side in enumerate(("a", "b")):
            shutil.copytree(os.path.join(work, side, "t"), os.path.join(dest, "after-" + side), symlinks=True)
            with open(os.path.join(dest, side + ".out"), "wb") as f:
                for status, out, err, _ in results[2 * k:2 * k + 2]:
                    f.write(out + b"\n--- stderr\n" + err + b"\n--- status %s\n" % str(status).encode())
        return seed, ", ".join(what), "%s/%s" % (results[0][0], results[1][0]), kind, plain
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--trees", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep", default="equivalence-differences")
    ap.add_argument("--new-option", action="append", default=[])
    a = ap.parse_args()
    old, new = os.path.abspath(a.old), os.path.abspath(a.new)
    keep = os.path.abspath(a.keep)
    seeds = range(a.seed, a.seed + a.trees)
    statuses = {}
    differ = []
    kinds = {}
    plain_trees = plain_differ = plain_refused = 0
    work = [(s, old, new, keep, tuple(a.new_option)) for s in seeds]
    with multiprocessing.Pool(a.jobs) as pool:
        for seed, what, status, kind, plain in pool.imap_unordered(one, work, chunksize=4):
            statuses[status] = statuses.get(status, 0) + 1
            plain_trees += plain
            if what:
                differ.append(seed)
                kinds[kind or "no new refusal"] = kinds.get(kind or "no new refusal", 0) + 1
                plain_differ += plain
                # A tree of CR LF lines may differ by a long line's refusal alone, and by its wording.
                wording = ("long-line", "utf-8 wording", "written past OLD's long-line refusal")
                if a.new_option:
                    wording += ("utf-8 read as code page 866",)
                plain_refused += plain and kind not in wording
                print("seed %d: %s differ, %s%s (kept in %s/seed-%d)" % (
                    seed, what, kind or "no new refusal", ", CR LF lines only" if plain else "", keep, seed),
                    flush=True)
    summary = ", ".join("%s: %d" % (k, v) for k, v in sorted(statuses.items(), key=str))
    print("%d trees, %d differ; exit statuses %s" % (len(seeds), len(differ), summary))
    if differ:
        print("differing trees by the refusal of NEW: " + ", ".join("%s: %d" % kv for kv in sorted(kinds.items())))
    print("%d trees with CR LF lines and no 0x1A, %d of them differ, %d by more than a refusal's wording" %
          (plain_trees, plain_differ, plain_refused))
    # Only the new refusals may differ, and never on a tree of CR LF lines without a 0x1A.
    return 1 if plain_refused or kinds.get("no new refusal") else 0


if __name__ == "__main__":
    sys.exit(main())
