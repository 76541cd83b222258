#!/usr/bin/env python3
"""Build db/strokes.tsv: the total stroke count of every hanzi GBK holds.

Usage:
    python3 db/gen_strokes.py [UNIHAN] [--out FILE]

UNIHAN   Unihan's kTotalStrokes: Unihan_IRGSources.txt (plain or .bz2, as
         Debian's unicode-data installs it) or Unihan.zip.  Default: the first
         of DEFAULT_UNIHAN there is.
--out    Default: strokes.tsv next to this script.

A line is "字<TAB>count", in code point order.  kTotalStrokes may give two
counts, the first for the form used in mainland China: that one is taken.
The card's 姓氏笔画 is the count of its surname's first character.
strokes.tsv is derived from Unicode data: see UNICODE-LICENSE.txt.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gen_pyb import open_unihan  # noqa: E402

DEFAULT_UNIHAN = (
    "/usr/share/unicode/Unihan_IRGSources.txt.bz2",
    "/usr/share/unicode/Unihan_IRGSources.txt",
    "/usr/share/unicode/Unihan.zip",
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("unihan", nargs="?")
    parser.add_argument("--out", default=os.path.join(HERE, "strokes.tsv"))
    args = parser.parse_args()
    path = args.unihan or next((p for p in DEFAULT_UNIHAN if os.path.exists(p)), None)
    if not path:
        sys.exit("gen_strokes: no Unihan data (Debian: unicode-data)")
    counts = {}
    with open_unihan(path, "Unihan_IRGSources.txt") as lines:
        for line in lines:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] == "kTotalStrokes":
                char = chr(int(parts[0][2:], 16))
                try:
                    char.encode("gbk")
                except UnicodeEncodeError:
                    continue
                counts[char] = int(parts[2].split()[0])
    if len(counts) < 20000:
        sys.exit("gen_strokes: only %d hanzi found" % len(counts))
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        for char in sorted(counts):
            out.write("%s\t%d\n" % (char, counts[char]))


if __name__ == "__main__":
    main()
