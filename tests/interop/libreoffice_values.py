#!/usr/bin/python3
# The LibreOffice side of the workbook tests: it opens workbooks in one
# headless LibreOffice, through UNO, and prints every constant number (and
# date) of each first sheet as LibreOffice holds it, by Python's repr, which
# reads back as the very same double.
#
#   libreoffice_values.py PROFILE_DIR FILE...
#
# Output, one line per item, fields separated by tabs:
#   file <path>            a workbook begins
#   error <message>        LibreOffice did not open it
#   n <row> <col> <repr>   a number cell (0-based row and column)
#   end                    the workbook is done
import sys

from uno_office import office_desktop, open_hidden

profile, files = sys.argv[1], sys.argv[2:]
with office_desktop(profile, 'workbook_values') as desktop:
    out = []
    for f in files:
        out.append('file\t' + f)
        try:
            doc = open_hidden(desktop, f)
        except Exception as e:
            out.append('error\t' + str(e).replace('\t', ' ').replace('\n', ' '))
            out.append('end')
            continue
        sheet = doc.Sheets.getByIndex(0)
        # Constant values and dates (com.sun.star.sheet.CellFlags VALUE | DATETIME).
        for r in sheet.queryContentCells(1 | 2).RangeAddresses:
            rows = sheet.getCellRangeByPosition(r.StartColumn, r.StartRow, r.EndColumn, r.EndRow).DataArray
            for i, row in enumerate(rows):
                for j, v in enumerate(row):
                    if isinstance(v, float):
                        out.append('n\t%d\t%d\t%r' % (r.StartRow + i, r.StartColumn + j, v))
        doc.close(True)
        out.append('end')
    sys.stdout.write('\n'.join(out) + '\n')
