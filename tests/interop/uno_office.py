# One headless LibreOffice on a pipe of its own, reached through UNO: the
# start, the wait for its answer and the end that the scripts reading
# workbooks in it share (libreoffice_values.py, workbook_table.py's reader).
# Run by Debian's python3, which has the uno module.
import contextlib
import os
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue


@contextlib.contextmanager
def office_desktop(profile, name):
    """The office's desktop, for a profile folder of its own; the office is
    ended when the block is left."""
    pipe = '%s_%d' % (name, os.getpid())
    office = subprocess.Popen(
        ['soffice', '-env:UserInstallation=' + uno.systemPathToFileUrl(os.path.abspath(profile)), '--headless',
         '--invisible', '--norestore', '--nologo', '--accept=pipe,name=%s;urp;' % pipe],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
        context = None
        for _ in range(1200):
            try:
                context = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % pipe)
                break
            except Exception:
                time.sleep(0.1)
        if context is None:
            sys.exit('LibreOffice did not answer on its pipe')
        desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
        yield desktop
        try:
            desktop.terminate()
        except Exception:
            pass  # the bridge goes down with the office
    finally:
        try:
            office.wait(timeout=60)
        except subprocess.TimeoutExpired:
            office.kill()


def open_hidden(desktop, path):
    """The workbook at `path`, opened without a window."""
    hidden = PropertyValue()
    hidden.Name, hidden.Value = 'Hidden', True
    return desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), '_blank', 0, (hidden,))
