#!/usr/bin/env python3
"""Build db/pyb.tsv, the pinyin table of the 6763 GB2312 hanzi.

Usage:
    python3 db/gen_pyb.py [UNIHAN [OUTPUT]] [--overrides FILE]

UNIHAN   Unihan readings: Unihan.zip, Unihan_Readings.txt, or the same
         compressed with bz2/gzip.  Default: the first of DEFAULT_UNIHAN
         that exists (Debian's unicode-data package installs it).
OUTPUT   Default: pyb.tsv next to this script.
--overrides FILE
         Name readings applied after Unihan.  Default:
         pinyin-overrides.txt next to this script.

Each output line is "xh<TAB>hn<TAB>py": row number from 1, the character,
its toneless lowercase pinyin (u-umlaut written as v).  Rows follow GB2312
code order, so the file is the same on every run for the same inputs.

The reading is Unihan's first kMandarin value.  A character without one
falls back to the other reading fields in FALLBACK_FIELDS order; the
script fails rather than write a row with no reading.  pyb.tsv is derived
from Unicode data: see UNICODE-LICENSE.txt.
"""

import argparse
import bz2
import gzip
import io
import os
import re
import sys
import unicodedata
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

DEFAULT_UNIHAN = (
    "/usr/share/unicode/Unihan_Readings.txt.bz2",
    "/usr/share/unicode/Unihan_Readings.txt",
    "/usr/share/unicode/Unihan.zip",
)

# Modern standard dictionaries first; the frequency corpus last since it
# only covers common characters anyway.
FALLBACK_FIELDS = ("kTGHZ2013", "kXHC1983", "kHanyuPinyin", "kHanyuPinlu")
READING_FIELDS = ("kMandarin",) + FALLBACK_FIELDS

EXPECTED_ROWS = 6763
PY_RE = re.compile(r"^[a-z]{1,10}$")


def gb2312_hanzi():
    """All GB2312 hanzi in code order: rows 0xB0-0xF7, cells 0xA1-0xFE.

    The codec rejects the five unassigned cells at the end of row 0xD7,
    which is how they are skipped.
    """
    out = []
    for row in range(0xB0, 0xF8):
        for cell in range(0xA1, 0xFF):
            try:
                out.append(bytes((row, cell)).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return out


def open_unihan(path, member="Unihan_Readings.txt"):
    """Text stream over one Unihan file (member, when packed in Unihan.zip),
    whatever it is packed in."""
    if path.endswith(".zip"):
        zf = zipfile.ZipFile(path)
        names = [n for n in zf.namelist() if os.path.basename(n) == member]
        if not names:
            sys.exit(f"{path}: no {member} inside")
        return io.TextIOWrapper(zf.open(names[0]), encoding="utf-8")
    if path.endswith(".bz2"):
        return bz2.open(path, "rt", encoding="utf-8")
    if path.endswith(".gz"):
        return gzip.open(path, "rt", encoding="utf-8")
    return open(path, encoding="utf-8")


def read_unihan(path, wanted):
    """{char: {field: value}} for the reading fields of the wanted chars."""
    fields = {}
    with open_unihan(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            if field not in READING_FIELDS:
                continue
            ch = chr(int(code[2:], 16))
            if ch in wanted:
                fields.setdefault(ch, {})[field] = value
    return fields


def first_reading(field, value):
    """The first reading of one Unihan field value, tone marks kept."""
    first = value.split()[0]
    if field == "kHanyuPinlu":          # yī(32747)
        return first.split("(")[0]
    if field != "kMandarin":            # 10019.020:tiàn,tiǎn
        first = first.split(":", 1)[1]
    return first.split(",")[0]


def toneless(reading):
    """ASCII pinyin: drop tone marks, ü becomes v."""
    s = unicodedata.normalize("NFD", reading.lower()).replace("u\u0308", "v")
    return "".join(c for c in s if not unicodedata.combining(c))


def read_overrides(path, table):
    """[(char, pinyin)] from "char<TAB>pinyin  # why" lines."""
    out = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            parts = text.split()
            if len(parts) != 2:
                sys.exit(f"{path}:{n}: want 'character<TAB>pinyin'")
            ch, py = parts
            if ch not in table:
                sys.exit(f"{path}:{n}: {ch!r} is not a GB2312 hanzi")
            if not PY_RE.match(py):
                sys.exit(f"{path}:{n}: bad pinyin {py!r}")
            if ch in seen:
                sys.exit(f"{path}:{n}: {ch} given twice")
            seen.add(ch)
            out.append((ch, py))
    return out


def main():
    ap = argparse.ArgumentParser(
        description="Build the GB2312 pinyin table from Unihan.")
    ap.add_argument("unihan", nargs="?",
                    help="Unihan.zip or Unihan_Readings.txt[.bz2|.gz]")
    ap.add_argument("output", nargs="?",
                    default=os.path.join(HERE, "pyb.tsv"))
    ap.add_argument("--overrides",
                    default=os.path.join(HERE, "pinyin-overrides.txt"))
    args = ap.parse_args()

    unihan = args.unihan
    if unihan is None:
        unihan = next((p for p in DEFAULT_UNIHAN if os.path.exists(p)), None)
        if unihan is None:
            sys.exit("no Unihan data found; give its path")

    hanzi = gb2312_hanzi()
    if len(hanzi) != EXPECTED_ROWS:
        sys.exit(f"GB2312 codec gave {len(hanzi)} hanzi, "
                 f"expected {EXPECTED_ROWS}")
    fields = read_unihan(unihan, set(hanzi))

    table = {}
    fell_back = []
    missing = []
    for ch in hanzi:
        have = fields.get(ch, {})
        field = next((f for f in READING_FIELDS if have.get(f)), None)
        if field is None:
            missing.append(ch)
            continue
        if field != "kMandarin":
            fell_back.append(f"{ch}({field})")
        table[ch] = toneless(first_reading(field, have[field]))
    if missing:
        sys.exit(f"no reading for {len(missing)}: {''.join(missing)}")

    overrides = read_overrides(args.overrides, table)
    unchanged = [ch for ch, py in overrides if table[ch] == py]
    for ch, py in overrides:
        table[ch] = py

    bad = [ch for ch in hanzi if not PY_RE.match(table[ch])]
    if bad:
        sys.exit("unusable pinyin: "
                 + " ".join(f"{ch}={table[ch]!r}" for ch in bad))

    lines = "".join(f"{i}\t{ch}\t{table[ch]}\n"
                    for i, ch in enumerate(hanzi, 1))
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(lines)
    os.replace(tmp, args.output)

    print(f"{args.output}: {len(hanzi)} rows", file=sys.stderr)
    print(f"fallback field used for {len(fell_back)}"
          + (": " + " ".join(fell_back) if fell_back else ""),
          file=sys.stderr)
    print(f"overrides: {len(overrides)}, {len(unchanged)} already matched"
          + (": " + "".join(unchanged) if unchanged else ""),
          file=sys.stderr)


if __name__ == "__main__":
    main()
