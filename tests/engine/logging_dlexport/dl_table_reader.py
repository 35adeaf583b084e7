# Reads a data-log table as a spreadsheet would (csv over UTF-16) and, given the records it
# was written from, computes every field it should hold: dates and times from the stamps by
# datetime, scaled numbers by plain arithmetic and % formatting.
import csv, datetime, io, json, struct, sys

path, delim = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
text = raw.decode('utf-16')  # the byte-order mark picks the byte order and is dropped
assert text.endswith('\r\n'), 'every line ends in CR LF'
lines = text[:-2].split('\r\n')
out = {'lines': lines, 'rows': list(csv.reader(io.StringIO('\n'.join(lines)), delimiter=delim)),
       'marks': text.count('\ufeff') + 1}

if len(sys.argv) > 3:
    layout = json.loads(sys.argv[3])
    data = open(layout['records'], 'rb').read()
    size = layout['recSize']
    base = datetime.datetime(2000, 1, 1)
    expect = []
    for at in range(0, len(data), size):
        r = data[at:at + size]
        stamp = base + datetime.timedelta(seconds=struct.unpack_from('<I', r, 0)[0])
        fields = {'date': stamp.strftime('%d/%m/%y'), 'time': stamp.strftime(layout.get('timeFormat', '%H:%M'))}
        if 'sub' in layout:
            fields['sub'] = '0.%d' % r[layout['sub']]
        chans = []
        for c in layout['channels']:
            p = 10 + 2 * c['word']
            if c['type'] == 'u16':
                v = struct.unpack_from('<H', r, p)[0]
                chans.append('%d' % v)
            elif c['type'] == 'i16scaled':
                v = struct.unpack_from('<h', r, p)[0] * c['gain'] + c['offset']
                v = int(v + (0.5 if v >= 0 else -0.5))
                chans.append('%.*f' % (c['decimals'], v / 10 ** c['decimals']))
            elif c['type'] == 'str8':
                chans.append(r[p:p + c['most']].split(b'\0')[0].decode('latin-1'))
            elif c['type'] == 'str16':
                chans.append(r[p:p + 2 * c['most']].decode('utf-16-le').split('\0')[0])
        row, k = [], 0
        for col in range(len(chans) + 2):
            if col == layout['d']:
                row.append(fields['date'])
            elif col == layout['t']:
                row.append(fields['time'])
                if 'sub' in fields:
                    row.append(fields['sub'])
            else:
                row.append(chans[k])
                k += 1
        expect.append(row)
    out['expect'] = expect
print(json.dumps(out))
