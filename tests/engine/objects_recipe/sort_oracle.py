# Each input line: names of one set as hex byte strings (empty: "-"); the output line gives the
# record order of Python's stable sort, names first and empty names last.
import sys

with open(sys.argv[1]) as f, open(sys.argv[2], "w") as out:
    for line in f:
        names = [b"" if h == "-" else bytes.fromhex(h) for h in line.split()]
        order = sorted(range(len(names)), key=lambda r: (names[r] == b"", names[r]))
        out.write(" ".join(map(str, order)) + "\n")
