#!/usr/bin/env python3
"""Build db/readings.tsv, the initial letter of every GBK hanzi.

Usage:
    python3 db/gen_readings.py [UNIHAN [OUTPUT]] [--overrides FILE]

UNIHAN   Unihan readings: Unihan.zip, Unihan_Readings.txt, or the same
         compressed with bz2/gzip.  Default: the first of DEFAULT_UNIHAN
         that exists (Debian's unicode-data package installs it).
OUTPUT   Default: readings.tsv next to this script.
--overrides FILE
         Name readings applied after Unihan (the same file gen_pyb.py reads).
         Default: pinyin-overrides.txt next to this script.

The program reads a character's initial from the card file's pinyin table
(pyb, the 6763 hanzi of GB2312) first and from this file only when pyb
lacks it, so that names written with the other GBK hanzi (堃, 喆, 昇, 卨 …)
get their letter too; the file is compiled into the program, never copied
into a card file.

Each output line is "letter<TAB>hanzi…": a lowercase initial and, in GBK
code order, every hanzi whose reading starts with it.  The reading is
Unihan's first kMandarin value; a character without one falls back to the
other reading fields in FALLBACK_FIELDS order, and a compatibility
ideograph to its unified twin.  The script fails rather than leave a GBK
hanzi without a letter, but for the few Unihan gives no Mandarin reading at
all (NO_READING).  readings.tsv is derived from Unicode data: see
UNICODE-LICENSE.txt.
"""

import argparse
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from gen_pyb import (DEFAULT_UNIHAN, READING_FIELDS, first_reading,  # noqa: E402
                     open_unihan, read_unihan, toneless)

# Old one-character unit names of the metric system, read as the two syllables
# they stand for (十克, 百克, 加仑, 十瓦, 分瓦, 毫瓦, 厘瓦); Unihan has no Mandarin
# reading for them.
UNIT_READINGS = {"兙": "shike", "兡": "baike", "嗧": "jialun", "瓧": "shiwa",
                 "瓰": "fenwa", "瓱": "maowa", "瓼": "liwa", "甅": "liwa"}

# GBK hanzi that have no Mandarin reading anywhere in Unihan, not even through
# a variant: Japanese-made characters and the unified ideographs of the
# compatibility block.  They keep "?".
NO_READING = set("桛烪﨎﨏﨓﨔﨟﨡﨣﨤﨧﨨﨩")

# Variant fields whose characters read the same, tried for a character
# without a reading of its own.
VARIANT_FIELDS = ("kSemanticVariant", "kZVariant", "kSpecializedSemanticVariant")

# GBK's hanzi: the 20902 CJK unified ideographs, 21 compatibility
# ideographs, 〇, and 52 of extension A where GBK's own table has private-use
# points and GB18030 (and the ICU converter the program decodes GBK with)
# gives the characters.
EXPECTED_HANZI = 20976


def is_hanzi(ch):
    name = unicodedata.name(ch, "")
    return (name.startswith("CJK UNIFIED IDEOGRAPH")
            or name.startswith("CJK COMPATIBILITY IDEOGRAPH")
            or ch == "\u3007")


def gbk_hanzi():
    """Every hanzi of GBK's two-byte codes, in code order, decoded as GB18030."""
    out = []
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            if trail == 0x7F:
                continue
            try:
                ch = bytes((lead, trail)).decode("gb18030")
            except UnicodeDecodeError:
                continue
            if is_hanzi(ch):
                out.append(ch)
    return out


def read_variants(path, wanted):
    """{char: [variant chars]} from Unihan_Variants, in VARIANT_FIELDS order."""
    out = {}
    with open_unihan(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            ch = chr(int(code[2:], 16))
            if field in VARIANT_FIELDS and ch in wanted:
                for v in value.split():
                    out.setdefault(ch, []).append(chr(int(v.split("<")[0][2:], 16)))
    return out


def read_overrides(path):
    """{char: pinyin} from "char<TAB>pinyin  # why" lines."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split("#", 1)[0].split()
            if len(parts) == 2:
                out[parts[0]] = parts[1]
    return out


def main():
    ap = argparse.ArgumentParser(
        description="Build the initials of every GBK hanzi from Unihan.")
    ap.add_argument("unihan", nargs="?",
                    help="Unihan.zip or Unihan_Readings.txt[.bz2|.gz]")
    ap.add_argument("output", nargs="?",
                    default=os.path.join(HERE, "readings.tsv"))
    ap.add_argument("--overrides",
                    default=os.path.join(HERE, "pinyin-overrides.txt"))
    args = ap.parse_args()

    unihan = args.unihan
    if unihan is None:
        unihan = next((p for p in DEFAULT_UNIHAN if os.path.exists(p)), None)
        if unihan is None:
            sys.exit("no Unihan data found; give its path (Debian: unicode-data)")

    hanzi = gbk_hanzi()
    if len(hanzi) != EXPECTED_HANZI:
        sys.exit(f"GBK codec gave {len(hanzi)} hanzi, expected {EXPECTED_HANZI}")
    # A compatibility ideograph reads as the unified one it stands for.
    twin = {ch: unicodedata.normalize("NFC", ch) for ch in hanzi}
    variants_file = os.path.join(os.path.dirname(unihan), "Unihan_Variants.txt.bz2")
    variants = (read_variants(variants_file, set(hanzi))
                if os.path.exists(variants_file) else {})
    fields = read_unihan(unihan, set(hanzi) | set(twin.values())
                         | {v for vs in variants.values() for v in vs})
    overrides = read_overrides(args.overrides)
    overrides.update(UNIT_READINGS)

    letters = {}
    missing = []
    for ch in hanzi:
        reading = overrides.get(ch)
        if reading is None:
            for source in [ch, twin[ch]] + variants.get(ch, []):
                have = fields.get(source, {})
                field = next((f for f in READING_FIELDS if have.get(f)), None)
                if field is not None:
                    reading = toneless(first_reading(field, have[field]))
                    break
        if ch == "\u3007":
            reading = "ling"
        if not reading or not reading[0].isascii() or not reading[0].isalpha():
            if ch not in NO_READING:
                missing.append(ch)
            continue
        letters.setdefault(reading[0], []).append(ch)
    if missing:
        sys.exit(f"no reading for {len(missing)}: {''.join(missing)}")

    lines = "".join(f"{letter}\t{''.join(chars)}\n"
                    for letter, chars in sorted(letters.items()))
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(lines)
    os.replace(tmp, args.output)
    print(f"{args.output}: {len(hanzi)} hanzi under {len(letters)} letters",
          file=sys.stderr)


if __name__ == "__main__":
    main()
