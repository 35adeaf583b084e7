"""CSV fixtures for the macro CSV field commands, and the fields csv.reader finds.

Arguments: file path, delimiter name (comma or tab), encoding (8bit or utf16), row count,
query file, output file. The query file holds "row col" lines; each output line is the
field's text, or "<none>" when the row or column does not exist.
"""
import csv
import sys

path, delim, enc, rows, queries, out = sys.argv[1:7]
sep = ',' if delim == 'comma' else '\t'
rows = int(rows)
table = []
for r in range(rows):
    n = 3 + r % 4
    table.append(['r%dc%d%s' % (r, c, 'x' * ((r * 7 + c) % 11)) for c in range(n)])
if enc == 'utf16':
    f = open(path, 'w', encoding='utf-16-le', newline='')
    f.write('\ufeff')
else:
    f = open(path, 'w', encoding='latin-1', newline='')
csv.writer(f, delimiter=sep, quoting=csv.QUOTE_NONE, lineterminator='\r\n').writerows(table)
f.close()

with open(path, encoding='utf-16' if enc == 'utf16' else 'latin-1', newline='') as f:
    back = list(csv.reader(f, delimiter=sep, quoting=csv.QUOTE_NONE))
with open(queries) as q, open(out, 'w') as o:
    for line in q:
        if not line.strip():
            continue
        r, c = map(int, line.split())
        o.write((back[r][c] if r < len(back) and c < len(back[r]) else '<none>') + '\n')
