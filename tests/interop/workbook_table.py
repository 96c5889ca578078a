#!/usr/bin/python3
# What three readers make of the workbooks sheetdump --xlsx writes, sheet by
# sheet, as the table of docs/interop.md gives it: LibreOffice (through UNO,
# a profile of its own that recalculates every workbook on loading), Gnumeric
# (ssconvert --recalc) and SheetJS (Node.js).
#
#   workbook_table.py --build BUILD --samples DIR [--node-modules DIR] [--out DIR] [FILE...]
#
# BUILD holds bin/sheetdump and bin/formula_interop_tests (whose
# --write-rules makes RULES.WK1, the sheet of one formula per rule of 1-2-3).
# The sheets are every Lotus file of DIR that sheetdump reads, RULES.WK1 and
# the FILEs (examples/budget.wk1 by default). The table goes to standard
# output as Markdown, and every difference found is listed after it.
#
# For every sheet, against sheetdump --json:
#   numbers    every number cell read back bit for bit (and for SheetJS every
#              formula's stored number too, as it does not recalculate)
#   dates      the cells with a date or time carry a date or time format
#   errors     ERR as #VALUE!, NA as #N/A, stored and after recalculation
#   hidden     the cells of the hidden format hidden (the format ;;;)
#   unlocked   the cells of a Lotus file whose protection bit is clear
#              unlocked, and no other cell; the sheet protected when the
#              file's protection is on (wrong counts all three)
#   names      the range names defined, on the same cells, the original name
#              in the comment of every name the workbook had to change
#   recalc     every non-volatile formula with a stored number or text, after
#              recalculation: numbers within 1e-13 relative, texts equal,
#              no TRUE or FALSE where a number is stored
import argparse
import gzip
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET
import zipfile

# Stored results that no formula of today gives back, for a reason of the
# file's own, with the reason.
KNOWN = {
    ('CRLFR9.WK1', 'B2'): 'the 1-2-3 release 9 that saved it stores "abcdef" for "abc"&@CHAR(13)&@CHAR(10)&"def"',
}


def column_number(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


def position(address):
    m = re.fullmatch(r'\$?([A-Z]+)\$?(\d+)', address)
    return int(m.group(2)) - 1, column_number(m.group(1)) - 1


def address_of(row, col):
    letters = ''
    c = col + 1
    while c:
        c, r = divmod(c - 1, 26)
        letters = chr(65 + r) + letters
    return '%s%d' % (letters, row + 1)


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


# ---- what sheetdump says ----

def expected(doc):
    """The facts of one sheet by (row, col)."""
    protection = bool(doc['settings'].get('protection'))
    lotus = doc.get('format') in ('wk1', 'wks')
    e = {'cells': 0, 'formulas': 0, 'numbers': {}, 'formula_numbers': {}, 'dates': set(), 'errors': {},
         'hidden': set(), 'unlocked': set(), 'recalc': {}, 'volatile': 0, 'names': doc.get('names', []),
         'protection': protection, 'protectable': set()}
    for c in doc['cells']:
        at = position(c['cell'])
        if at[0] >= 1048576 or at[1] >= 16384:
            continue
        e['cells'] += 1
        t = c['type']
        v = c.get('value')
        special = c.get('value_special')
        if t == 'formula':
            e['formulas'] += 1
            modern = c.get('formula_modern') or ''
            if 'NOW(' in modern or 'RAND(' in modern:
                e['volatile'] += 1
            elif isinstance(v, (int, float)) and not isinstance(v, bool):
                e['recalc'][at] = float(v)
            elif isinstance(v, str):
                e['recalc'][at] = v
            if isinstance(v, (int, float)) and not isinstance(v, bool):
                e['formula_numbers'][at] = float(v)
        elif t == 'number' and isinstance(v, (int, float)) and not isinstance(v, bool):
            e['numbers'][at] = float(v)
        if special:
            e['errors'][at] = '#N/A' if special == 'nan' else '#VALUE!'
        if 'date' in c or 'time' in c:
            e['dates'].add(at)
        if c.get('hidden'):
            e['hidden'].add(at)
        if 'format_word' in c:
            e['protectable'].add(at)
        # The cell's own protection bit decides, whether the sheet's
        # protection is on or not (on, the workbook's sheet is protected).
        if lotus and 'format_word' in c and not (c['format_word'] & 0x80):
            e['unlocked'].add(at)
    return e


def workbook_names(book):
    """The defined names of the workbook as written: name -> (reference, comment)."""
    with zipfile.ZipFile(book) as z:
        root = ET.fromstring(z.read('xl/workbook.xml'))
    ns = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
    out = {}
    for d in root.iter(ns + 'definedName'):
        out[d.get('name')] = (d.text or '', d.get('comment'))
    return out


def plain_range(ref):
    # Sheet1!$A$1:$B$2 (the workbook, SheetJS, Gnumeric) or
    # $Sheet1.$A$1:$B$2 (LibreOffice).
    ref = ref.replace('$', '').replace("'", '')
    parts = [p.split('!')[-1].split('.')[-1] for p in ref.split(':')]
    return parts[0] + ':' + (parts[1] if len(parts) > 1 else parts[0])


def lotus_range(r):
    a, b = r.split('..')
    return a + ':' + b


def protected_sheet():
    """A WK1 worksheet whose protection is on, with unprotected cells (a
    number, a label, a blank, a formula) beside a protected one. (A label
    has no format word in the JSON view, so labels are not counted.)"""
    def record(op, body):
        return struct.pack('<HH', op, len(body)) + body

    def start(fmt, col, row):
        return struct.pack('<BHH', fmt, col, row)
    out = record(0x00, struct.pack('<H', 0x0406)) + record(0x24, b'\x01')
    out += record(0x0E, start(0x71, 0, 0) + struct.pack('<d', 1.5))    # A1 unprotected
    out += record(0x0E, start(0xF1, 0, 1) + struct.pack('<d', 2.5))    # A2 protected
    out += record(0x0F, start(0x71, 1, 0) + b"'open\x00")             # B1 unprotected label
    out += record(0x0C, start(0x71, 1, 1))                             # B2 unprotected blank
    # C1 +$A$1*2, unprotected: A1 absolute, the number 2, times, return.
    code = b'\x01' + struct.pack('<HH', 0, 0) + b'\x00' + struct.pack('<d', 2) + b'\x0B\x03'
    out += record(0x10, start(0x71, 2, 0) + struct.pack('<dH', 3.0, len(code)) + code)
    return out + record(0x01, b'')


# ---- LibreOffice ----

LO_READER = r'''
import json, sys
from uno_office import office_desktop, open_hidden
profile, files = sys.argv[1], sys.argv[2:]
with office_desktop(profile, 'workbook_table') as desktop:
    result = {}
    for f in files:
        doc = open_hidden(desktop, f)
        sheet = doc.Sheets.getByIndex(0)
        formats = doc.NumberFormats
        cells = []
        cursor = sheet.createCursor(); cursor.gotoEndOfUsedArea(False)
        last_row, last_col = cursor.RangeAddress.EndRow, cursor.RangeAddress.EndColumn
        kinds = {}
        for r in sheet.queryContentCells(1 | 2 | 4 | 16).RangeAddresses:
            for row in range(r.StartRow, r.EndRow + 1):
                for col in range(r.StartColumn, r.EndColumn + 1):
                    kinds[(row, col)] = 1
        # Formatted empty cells too: every cell with a style of its own.
        ranges = sheet.getCellFormatRanges()
        for i in range(ranges.Count):
            a = ranges.getByIndex(i).RangeAddress
            if a.EndRow > 70000 or a.EndColumn > 1000:
                continue
            for row in range(a.StartRow, a.EndRow + 1):
                for col in range(a.StartColumn, a.EndColumn + 1):
                    kinds[(row, col)] = 1
        for (row, col) in sorted(kinds):
            c = sheet.getCellByPosition(col, row)
            t = c.Type.value
            key = c.NumberFormat
            fmt = formats.getByKey(key)
            p = c.CellProtection
            item = {'r': row, 'c': col, 'type': t, 'fmt': fmt.FormatString, 'ftype': fmt.Type,
                    'locked': p.IsLocked, 'hidden': p.IsHidden, 'err': c.getError()}
            if t == 'VALUE':
                item['n'] = repr(c.getValue())
            elif t == 'TEXT':
                item['s'] = c.getString()
            elif t == 'FORMULA':
                rt = c.FormulaResultType2.value if hasattr(c.FormulaResultType2, 'value') else c.FormulaResultType2
                item['rt'] = rt
                item['n'] = repr(c.getValue())
                item['s'] = c.getString()
            cells.append(item)
        names = []
        for n in doc.NamedRanges.ElementNames:
            names.append([n, doc.NamedRanges.getByName(n).Content])
        result[f] = {'cells': cells, 'names': names, 'protected': sheet.isProtected()}
        doc.close(True)
    sys.stdout.write(json.dumps(result))
'''


def libreoffice(books, work):
    profile = os.path.join(work, 'profile')
    os.makedirs(os.path.join(profile, 'user'), exist_ok=True)
    with open(os.path.join(profile, 'user', 'registrymodifications.xcu'), 'w') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                '<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" '
                'oor:op="fuse"><value>0</value></prop></item>\n</oor:items>\n')
    script = os.path.join(work, 'lo_reader.py')
    with open(script, 'w') as f:
        f.write(LO_READER)
    # The reader imports uno_office from this folder.
    here = os.path.dirname(os.path.abspath(__file__))
    r = run(['/usr/bin/python3', script, profile] + books, timeout=1800, env=dict(os.environ, PYTHONPATH=here))
    if r.returncode != 0:
        sys.exit('LibreOffice reader failed: ' + r.stderr.decode(errors='replace'))
    raw = json.loads(r.stdout)
    out = {}
    for book, d in raw.items():
        cells = {}
        for it in d['cells']:
            cells[(it['r'], it['c'])] = it
        out[book] = {'cells': cells, 'names': d['names'], 'protected': d['protected']}
    return out


def lo_facts(got):
    """The readings of one workbook in the terms of the comparison."""
    f = {'number': {}, 'date': set(), 'error': {}, 'hidden': set(), 'unlocked': set(), 'value': {}, 'names': {}}
    for at, it in got['cells'].items():
        t = it['type']
        if t == 'VALUE':
            f['number'][at] = float(it['n'])
        ft = it['ftype']
        if ft & (2 | 4):  # com.sun.star.util.NumberFormat DATE, TIME
            f['date'].add(at)
        if it['fmt'] == ';;;':
            f['hidden'].add(at)
        if not it['locked']:
            f['unlocked'].add(at)
        if t == 'FORMULA':
            if it['err']:
                f['value'][at] = ('error', it['s'])
                f['error'][at] = it['s']
            elif it['rt'] == 2:  # TEXT
                f['value'][at] = ('text', it['s'])
            elif ft & 1024:  # LOGICAL
                f['value'][at] = ('text', it['s'].upper())
            else:
                f['value'][at] = ('number', float(it['n']))
        elif it['err']:
            f['error'][at] = it['s']
    for n, content in got['names']:
        f['names'][n] = plain_range(content)
    f['sheet_protected'] = got['protected']
    return f


# ---- Gnumeric ----

def gnumeric(book, work):
    base = os.path.join(work, os.path.basename(book))
    xml_out, csv_out = base + '.gnumeric', base + '.gnumeric.csv'
    r1 = run(['ssconvert', '--recalc', '-T', 'Gnumeric_XmlIO:sax:0', book, xml_out], timeout=600)
    r2 = run(['ssconvert', '--recalc', '-T', 'Gnumeric_stf:stf_assistant', '-O', 'format=raw separator=,', book, csv_out],
             timeout=600)
    if not os.path.exists(xml_out) or not os.path.exists(csv_out):
        sys.exit('ssconvert failed on %s: %s %s' % (book, r1.stderr.decode(errors='replace'), r2.stderr.decode(errors='replace')))
    data = open(xml_out, 'rb').read()
    if data[:2] == b'\x1f\x8b':
        data = gzip.decompress(data)
    return ET.fromstring(data), parse_csv(open(csv_out, encoding='utf-8', errors='replace', newline='').read())


def parse_csv(t):
    rows, field, row, quoted, i = [], '', [], False, 0
    while i < len(t):
        c = t[i]
        if quoted:
            if c == '"' and i + 1 < len(t) and t[i + 1] == '"':
                field += '"'; i += 1
            elif c == '"':
                quoted = False
            else:
                field += c
        elif c == '"':
            quoted = True
        elif c == ',':
            row.append(field); field = ''
        elif c in '\r\n':
            if c == '\r' and i + 1 < len(t) and t[i + 1] == '\n':
                i += 1
            row.append(field); field = ''
            rows.append(row); row = []
        else:
            field += c
        i += 1
    if field or row:
        row.append(field); rows.append(row)
    return rows


GNM = '{http://www.gnumeric.org/v10.dtd}'
GNUMERIC_DATE = re.compile(r'(^|[^"\\])[dmyhs]', re.I)


def gnumeric_is_date(fmt):
    if fmt is None or fmt in ('General', '@'):
        return False
    plain = re.sub(r'"[^"]*"|\\.|\[[^\]]*\]', '', fmt)
    return bool(re.search(r'[dmyhs]', plain, re.I)) and 'E+' not in plain


def gnumeric_facts(got, e):
    root, csv = got
    f = {'number': {}, 'date': set(), 'error': {}, 'hidden': set(), 'unlocked': set(), 'value': {}, 'names': {}}
    sheet = root.find(GNM + 'Sheets/' + GNM + 'Sheet')
    f['sheet_protected'] = sheet.get('Protected') == '1'
    for c in sheet.iter(GNM + 'Cell'):
        at = (int(c.get('Row')), int(c.get('Col')))
        vt = c.get('ValueType')
        text = c.text or ''
        if vt == '40' and not text.startswith('='):
            f['number'][at] = float(text)
        elif vt == '50':
            f['error'][at] = text
    styles = []
    for region in sheet.iter(GNM + 'StyleRegion'):
        st = region.find(GNM + 'Style')
        styles.append((int(region.get('startRow')), int(region.get('endRow')), int(region.get('startCol')),
                       int(region.get('endCol')), st.get('Format'), st.get('Locked'), st.get('Hidden')))

    def style_at(at):
        for r0, r1, c0, c1, fmt, locked, hid in styles:
            if r0 <= at[0] <= r1 and c0 <= at[1] <= c1:
                return fmt, locked
        return 'General', '1'

    wanted = set(e['numbers']) | set(e['formula_numbers']) | e['dates'] | e['hidden'] | e['protectable'] | set(e['errors'])
    for at in wanted:
        fmt, locked = style_at(at)
        if gnumeric_is_date(fmt):
            f['date'].add(at)
        if fmt == ';;;':
            f['hidden'].add(at)
        if locked == '0':
            f['unlocked'].add(at)
    for at in e['recalc']:
        row, col = at
        cell = csv[row][col] if row < len(csv) and col < len(csv[row]) else None
        # The CSV does not tell a text of digits from a number: a stored
        # text is compared with the cell's text as it stands.
        f['value'][at] = ('text', cell) if isinstance(e['recalc'][at], str) and cell is not None else csv_value(cell)
    for at in e['errors']:
        row, col = at
        cell = csv[row][col] if row < len(csv) and col < len(csv[row]) else ''
        if at not in f['error'] and cell.startswith('#'):
            f['error'][at] = cell
    names = root.find(GNM + 'Names')
    for n in (names if names is not None else []):
        f['names'][n.find(GNM + 'name').text] = plain_range(n.find(GNM + 'value').text or '')
    return f


def csv_value(cell):
    if cell is None:
        return ('none', '')
    if cell in ('TRUE', 'FALSE') or cell.startswith('#'):
        return ('text', cell)
    try:
        return ('number', float(cell))
    except ValueError:
        return ('text', cell)


# ---- SheetJS ----

SHEETJS_READER = r'''
const path = require('path');
const XLSX = require(path.join(process.argv[2], 'xlsx'));
const out = {};
for (const file of process.argv.slice(3)) {
    const wb = XLSX.readFile(file, { cellFormula: true, cellNF: true, cellStyles: true });
    const ws = wb.Sheets[wb.SheetNames[0]];
    const cells = [];
    for (const k of Object.keys(ws)) {
        if (k[0] === '!') continue;
        const a = XLSX.utils.decode_cell(k), c = ws[k];
        let v = c.v;
        if (typeof v === 'number') v = Object.is(v, -0) ? '-0' : String(v);
        cells.push({ r: a.r, c: a.c, t: c.t, v: v, w: c.w, z: c.z, f: c.f,
                     locked: c.s && c.s.protection ? c.s.protection.locked : undefined });
    }
    const names = ((wb.Workbook && wb.Workbook.Names) || []).map(n => [n.Name, n.Ref, n.Comment || null]);
    out[file] = { cells, names };
}
process.stdout.write(JSON.stringify(out));
'''


def sheetjs(books, modules, work):
    script = os.path.join(work, 'sheetjs_reader.js')
    with open(script, 'w') as f:
        f.write(SHEETJS_READER)
    r = run(['node', script, modules] + books, timeout=900)
    if r.returncode != 0:
        sys.exit('SheetJS reader failed: ' + r.stderr.decode(errors='replace'))
    return json.loads(r.stdout)


def sheetjs_facts(got):
    f = {'number': {}, 'date': set(), 'error': {}, 'hidden': set(), 'unlocked': set(), 'value': {}, 'names': {},
         'protection_read': False}
    for it in got['cells']:
        at = (it['r'], it['c'])
        if it['t'] == 'n' and it.get('v') is not None:
            f['number'][at] = float(it['v'])
            if it.get('f'):
                f['value'][at] = ('number', float(it['v']))
        elif it['t'] == 's':
            f['value'][at] = ('text', it.get('v'))
        if it['t'] == 'e':
            f['error'][at] = it.get('w')
        z = it.get('z')
        if z == ';;;':
            f['hidden'].add(at)
        elif isinstance(z, str) and gnumeric_is_date(z):
            f['date'].add(at)
        if it.get('locked') is not None:
            f['protection_read'] = True
            if not it['locked']:
                f['unlocked'].add(at)
    for n, ref, comment in got['names']:
        f['names'][n] = plain_range(ref)
    return f


# ---- the comparison ----

def bits_equal(a, b):
    return a == b and math.copysign(1, a) == math.copysign(1, b) or (a != a and b != b)


def compare(name, e, f, written_names, recalculates, faults):
    row = {}
    numbers = e['numbers']
    bad = 0
    for at, v in numbers.items():
        g = f['number'].get(at)
        if g is None or not bits_equal(g, v):
            bad += 1
            faults.append('%s %s: number %r read as %r' % (name, address_of(*at), v, g))
    row['numbers'] = (len(numbers), bad)
    bad = 0
    for at in e['dates']:
        if at not in f['date']:
            bad += 1
            faults.append('%s %s: no date or time format' % (name, address_of(*at)))
    row['dates'] = (len(e['dates']), bad)
    bad = 0
    for at, want in e['errors'].items():
        if f['error'].get(at) != want:
            bad += 1
            faults.append('%s %s: error %s read as %r' % (name, address_of(*at), want, f['error'].get(at)))
    row['errors'] = (len(e['errors']), bad)
    bad = 0
    for at in e['hidden']:
        if at not in f['hidden']:
            bad += 1
            faults.append('%s %s: not hidden' % (name, address_of(*at)))
    row['hidden'] = (len(e['hidden']), bad)
    if f.get('protection_read', True):
        bad = 0
        for at in e['unlocked']:
            if at not in f['unlocked']:
                bad += 1
                faults.append('%s %s: not unlocked' % (name, address_of(*at)))
        for at in sorted((e['protectable'] - e['unlocked']) & f['unlocked']):
            bad += 1
            faults.append('%s %s: unlocked, though protected' % (name, address_of(*at)))
        if f['sheet_protected'] != e['protection']:
            bad += 1
            faults.append('%s: the sheet is %sprotected' % (name, '' if f['sheet_protected'] else 'not '))
        row['unlocked'] = (len(e['unlocked']), bad)
    else:
        row['unlocked'] = None
    bad = 0
    for n in e['names']:
        target = lotus_range(n['range'])
        written = [k for k, (ref, comment) in written_names.items()
                   if plain_range(ref) == target and (k == n['name'] or comment == n['name'])]
        if not written:
            bad += 1
            faults.append('%s name %s (%s): not in the workbook' % (name, n['name'], target))
            continue
        k = written[0]
        if f['names'].get(k) != target:
            bad += 1
            faults.append('%s name %s as %s: read as %r' % (name, n['name'], k, f['names'].get(k)))
    row['names'] = (len(e['names']), bad)
    if recalculates:
        stats = {'compared': 0, 'equal': 0, 'known': 0}
        for at, want in e['recalc'].items():
            stats['compared'] += 1
            kind, got = f['value'].get(at, ('none', ''))
            if isinstance(want, str):
                ok = kind == 'text' and got == want
            else:
                ok = kind == 'number' and (got == want or abs(got - want) <= 1e-13 * max(abs(got), abs(want)))
            if ok:
                stats['equal'] += 1
            elif (name, address_of(*at)) in KNOWN:
                stats['known'] += 1
            else:
                faults.append('%s %s: stored %r, recalculated %s %r' % (name, address_of(*at), want, kind, got))
        row['recalc'] = (stats['compared'], stats['compared'] - stats['equal'] - stats['known'], stats['known'])
    else:
        # A reader that does not recalculate: the stored values, numbers bit
        # for bit, texts equal.
        n = bad = 0
        for at, want in list(e['formula_numbers'].items()) + [(k, v) for k, v in e['recalc'].items() if isinstance(v, str)]:
            n += 1
            kind, got = f['value'].get(at, ('none', ''))
            ok = kind == 'text' and got == want if isinstance(want, str) else kind == 'number' and bits_equal(got, want)
            if not ok:
                bad += 1
                faults.append('%s %s: stored %r, read %s %r' % (name, address_of(*at), want, kind, got))
        row['stored'] = (n, bad)
    return row


def cell_text(pair):
    if pair is None:
        return 'not read'
    n, bad = pair
    return '%d' % n if bad == 0 else '%d, %d wrong' % (n, bad)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--samples', required=True)
    ap.add_argument('--node-modules', default=None)
    ap.add_argument('--out', default=None)
    ap.add_argument('files', nargs='*')
    a = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    files = a.files or [os.path.join(repo, 'examples', 'budget.wk1')]
    modules = a.node_modules or os.path.join(here, 'node_modules')
    work = a.out or tempfile.mkdtemp(prefix='workbook_table_')
    os.makedirs(work, exist_ok=True)
    sheetdump = os.path.join(a.build, 'bin', 'sheetdump')
    rules = os.path.join(work, 'RULES.WK1')
    r = run([os.path.join(a.build, 'bin', 'formula_interop_tests'), '--write-rules=' + rules])
    if r.returncode != 0:
        sys.exit('formula_interop_tests --write-rules failed')

    inputs = [os.path.join(a.samples, n) for n in sorted(os.listdir(a.samples)) if not n.endswith('.md')]
    protected = os.path.join(work, 'PROTECTED.WK1')
    with open(protected, 'wb') as f:
        f.write(protected_sheet())
    inputs += [rules, protected] + files
    sheets = []
    for p in inputs:
        j = run([sheetdump, '--json', p])
        if j.returncode != 0:
            print('left out %s: sheetdump --json: %s' % (os.path.basename(p), j.stderr.decode(errors='replace').strip()),
                  file=sys.stderr)
            continue
        book = os.path.join(work, os.path.basename(p) + '.xlsx')
        x = run([sheetdump, '--xlsx', book, p])
        if x.returncode != 0:
            print('left out %s: sheetdump --xlsx: %s' % (os.path.basename(p), x.stderr.decode(errors='replace').strip()),
                  file=sys.stderr)
            continue
        # A -0 of the sheet stays a negative zero.
        doc = json.loads(j.stdout, parse_int=lambda t: -0.0 if t == '-0' else int(t))
        sheets.append((os.path.basename(p), doc, book))

    books = [b for _, _, b in sheets]
    lo = libreoffice(books, work)
    sj = sheetjs(books, modules, work)
    faults = {'LibreOffice': [], 'Gnumeric': [], 'SheetJS': []}
    table = []
    for name, doc, book in sheets:
        e = expected(doc)
        written = workbook_names(book)
        renamed = sum(1 for k, (ref, comment) in written.items() if comment)
        rows = {
            'LibreOffice': compare(name, e, lo_facts(lo[book]), written, True, faults['LibreOffice']),
            'Gnumeric': compare(name, e, gnumeric_facts(gnumeric(book, work), e), written, True, faults['Gnumeric']),
            'SheetJS': compare(name, e, sheetjs_facts(sj[book]), written, False, faults['SheetJS']),
        }
        table.append((name, e, renamed, rows))

    versions = [run(['soffice', '-env:UserInstallation=file://' + os.path.abspath(os.path.join(work, 'profile')), '--version']).stdout.decode().strip(),
                run(['ssconvert', '--version']).stdout.decode().strip().splitlines()[0],
                'SheetJS ' + json.load(open(os.path.join(modules, 'xlsx', 'package.json')))['version']]
    print('Measured %s UTC with %s.\n' % (time.strftime('%Y-%m-%d %H:%M', time.gmtime()), '; '.join(versions)))
    print('| sheet | cells, formulas | reader | numbers | date/time | errors | hidden | unlocked | names (renamed) | formula values |')
    print('|---|---|---|---|---|---|---|---|---|---|')
    for name, e, renamed, rows in table:
        first = True
        for reader in ('LibreOffice', 'Gnumeric', 'SheetJS'):
            r = rows[reader]
            if 'recalc' in r:
                n, bad, known = r['recalc']
                rc = '%d' % n + (', %d wrong' % bad if bad else '') + (', %d known' % known if known else '')
                if e['volatile']:
                    rc += ' (%d volatile)' % e['volatile']
            else:
                rc = 'stored: ' + cell_text(r['stored'])
            print('| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |' % (
                name if first else '', '%d, %d' % (e['cells'], e['formulas']) if first else '', reader,
                cell_text(r['numbers']), cell_text(r['dates']), cell_text(r['errors']), cell_text(r['hidden']),
                cell_text(r['unlocked']), cell_text(r['names']) + (' (%d)' % renamed if renamed else ''), rc))
            first = False
    for reader, items in faults.items():
        print('\n%s: %d differences' % (reader, len(items)))
        for it in items[:200]:
            print('  ' + it)
    print('\nknown:')
    for (f, c), why in KNOWN.items():
        print('  %s %s: %s' % (f, c, why))
    if not a.out:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
