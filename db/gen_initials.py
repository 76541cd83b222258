#!/usr/bin/env python3
"""Build db/cyb.tsv (phrase readings) and db/xsb.tsv (surname readings).

Usage:
    python3 db/gen_initials.py [DICT] [--pyb FILE] [--surnames FILE] [--out DIR]

DICT        Rime's pinyin_simp.dict.yaml, a phrase dictionary with word
            frequencies for simplified Chinese (Debian's rime-data-pinyin-simp
            package installs it).  Default: the first of DEFAULT_DICT there is.
--pyb       The pinyin table the phrases are compared with.  Default: pyb.tsv
            next to this script.
--surnames  Surname readings, typed and commented.  Default: surnames.txt
            next to this script.
--out       Where cyb.tsv and xsb.tsv go.  Default: this script's folder.

The program reads initials by words: a name is cut into the dictionary's words
with the highest product of word frequencies, each word gives the initials of
its most frequent reading, and a character outside any word the first letter
of its pyb reading.  The card file only needs the part of the dictionary that
can change such a result:

* A character is ambiguous when some word reads it with another first letter
  than pyb gives it (长 in 市长, 行 in 旅行).  Every word that holds an
  ambiguous character is kept: those words compete with each other when the
  name is cut (长沙 市 长途, not 长沙 市长 途), so keeping only the words whose
  initials differ would cut names wrongly.
* Every character of a kept word gets a row with its own frequency, so that a
  word can be weighed against its characters read alone.
* pyb holds surname readings for a few characters (区 ou, 解 xie, 单 shan).
  Those characters now read as in ordinary text outside a person's surname:
  their rows carry the dictionary's most frequent single reading.
* pyb's reading of a character standing alone suits company names (行 hang:
  车行, 五金行).  In a given name such a character takes the dictionary's
  most frequent reading instead (行 xing: 陶行知) where that reading is common
  (a weight of at least GIVEN_NAME_WEIGHT) and at least GIVEN_NAME_RATIO times
  as frequent as the company reading; the dictionary's counts of rare
  characters are too small to overrule pyb.

cyb.tsv lines are "cy<TAB>py<TAB>pl<TAB>mz": the word; its reading, toneless
pinyin syllables split by blanks (empty on a character's row when pyb's
reading stands); its frequency in occurrences per 10^9 words of the
dictionary's corpus, at least 1; on a character's row, its reading standing
alone in a given name where that differs from the company reading, else
empty.  xsb.tsv lines are "xs<TAB>py": surname and its reading.
Both are sorted by text so that the same inputs give the same files.
cyb.tsv is derived from the Android Open Source Project's pinyin dictionary
as shipped by Rime: see PINYIN-SIMP-LICENSE.txt.
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

DEFAULT_DICT = (
    "/usr/share/rime-data/pinyin_simp.dict.yaml",
)

SYLLABLE_RE = re.compile(r"^[a-z]{1,6}$")
PER = 10 ** 9
GIVEN_NAME_WEIGHT = 1000
GIVEN_NAME_RATIO = 3


def read_pyb(path):
    """{character: pinyin} from "xh<TAB>hn<TAB>py" lines; the first row wins."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] and parts[2]:
                table.setdefault(parts[1], parts[2])
    return table


def read_dictionary(path, known):
    """({word: {reading: weight}}, total weight) of a Rime dict.yaml.

    The total counts every entry, so frequencies stay those of the corpus even
    though only words of known characters are returned.
    """
    words = {}
    total = 0
    in_body = False
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not in_body:
                in_body = line == "..."
                continue
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) < 3:
                sys.exit(f"{path}:{n}: want word<TAB>reading<TAB>weight")
            word, reading, weight = parts[0], parts[1], int(parts[2])
            syllables = reading.split()
            if len(syllables) != len(word) or not all(
                    SYLLABLE_RE.match(s) for s in syllables):
                sys.exit(f"{path}:{n}: reading {reading!r} does not fit {word}")
            total += weight
            if all(c in known for c in word):
                readings = words.setdefault(word, {})
                readings[reading] = readings.get(reading, 0) + weight
    if not in_body:
        sys.exit(f"{path}: no '...' line before the entries")
    return words, total


def read_surnames(path, known):
    """[(surname, reading)] from "surname<TAB>pinyin  # note" lines."""
    out = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            parts = text.split("\t")
            if len(parts) != 2:
                sys.exit(f"{path}:{n}: want surname<TAB>pinyin")
            surname, reading = parts[0].strip(), parts[1].strip()
            syllables = reading.split()
            if not 1 <= len(surname) <= 2 or len(syllables) != len(surname):
                sys.exit(f"{path}:{n}: {reading!r} does not fit {surname}")
            if not all(SYLLABLE_RE.match(s) for s in syllables):
                sys.exit(f"{path}:{n}: bad pinyin {reading!r}")
            if not all(c in known for c in surname):
                sys.exit(f"{path}:{n}: {surname} is not in the pinyin table")
            if surname in seen:
                sys.exit(f"{path}:{n}: {surname} given twice")
            seen.add(surname)
            out.append((surname, " ".join(syllables)))
    return out


def initials(reading):
    return "".join(s[0] for s in reading.split())


def per_billion(weight, total):
    return max(1, round(weight * PER / total))


def main():
    ap = argparse.ArgumentParser(description="Build the phrase and surname "
                                 "readings for initials.")
    ap.add_argument("dict", nargs="?", help="pinyin_simp.dict.yaml")
    ap.add_argument("--pyb", default=os.path.join(HERE, "pyb.tsv"))
    ap.add_argument("--surnames", default=os.path.join(HERE, "surnames.txt"))
    ap.add_argument("--out", default=HERE)
    args = ap.parse_args()

    path = args.dict
    if path is None:
        path = next((p for p in DEFAULT_DICT if os.path.exists(p)), None)
        if path is None:
            sys.exit("no pinyin_simp.dict.yaml found; install "
                     "rime-data-pinyin-simp or give its path")

    pyb = read_pyb(args.pyb)
    words, total = read_dictionary(path, pyb)
    surnames = read_surnames(args.surnames, pyb)

    best = {w: max(sorted(r), key=r.get) for w, r in words.items()}
    weight = {w: sum(r.values()) for w, r in words.items()}

    # A surname reading in pyb gives way to the everyday one outside names.
    reading = {}
    for surname, said in surnames:
        if len(surname) == 1 and pyb[surname] == said and surname in best:
            everyday = best[surname]
            if everyday[0] != said[0]:
                reading[surname] = everyday

    def letter(c):
        return reading.get(c, pyb[c])[0]

    ambiguous = set()
    for word, said in best.items():
        if len(word) < 2:
            continue
        for c, syllable in zip(word, said.split()):
            if syllable[0] != letter(c):
                ambiguous.add(c)
    kept = sorted(w for w in best if len(w) > 1
                  and any(c in ambiguous for c in w))

    # A character alone in a given name: the dictionary's common reading.
    given = {}
    for c, readings in words.items():
        if len(c) != 1:
            continue
        company = reading.get(c, pyb[c])
        common = best[c]
        same = sum(w for r, w in readings.items() if r[0] == company[0])
        if (common[0] != company[0] and readings[common] >= GIVEN_NAME_WEIGHT
                and readings[common] >= GIVEN_NAME_RATIO * same):
            given[c] = common

    rows = {w: (best[w], per_billion(weight[w], total), "") for w in kept}
    for c in set("".join(kept)) | set(reading) | set(given):
        rows[c] = (reading.get(c, ""), per_billion(weight.get(c, 0), total),
                   given.get(c, ""))

    os.makedirs(args.out, exist_ok=True)
    write(os.path.join(args.out, "cyb.tsv"),
          [f"{w}\t{py}\t{pl}\t{mz}"
           for w, (py, pl, mz) in sorted(rows.items())])
    write(os.path.join(args.out, "xsb.tsv"),
          [f"{s}\t{py}" for s, py in sorted(surnames)])

    differ = sum(1 for w in kept if initials(best[w])
                 != "".join(letter(c) for c in w))
    print(f"{path}: {len(words)} words of pyb's characters, "
          f"total weight {total}", file=sys.stderr)
    print(f"cyb.tsv: {len(kept)} words ({differ} read otherwise than "
          f"character by character), {len(rows) - len(kept)} characters, "
          f"{len(ambiguous)} ambiguous", file=sys.stderr)
    print("everyday readings instead of pyb's surname readings: "
          + " ".join(f"{c}={r}" for c, r in sorted(reading.items())),
          file=sys.stderr)
    print("readings alone in a given name: "
          + " ".join(f"{c}={r}" for c, r in sorted(given.items())),
          file=sys.stderr)
    print(f"xsb.tsv: {len(surnames)} surnames", file=sys.stderr)


def write(path, lines):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(line + "\n" for line in lines))
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
