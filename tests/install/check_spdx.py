#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every source file of the tree (C and C++, CMake, shell scripts, Python)
says its licence in an SPDX-License-Identifier line within its first three
lines, so a file copied out of the project still carries it.
  check_spdx.py SOURCE_DIR
Lists the files without one and exits 1; exits 0 when all have it."""
import os
import re
import subprocess
import sys

SOURCE = re.compile(r'(\.(c|cc|cpp|h|hpp|cmake|py|sh|in)|/CMakeLists\.txt)$')
SCRIPTS = ('scripts/', '.ci/', 'tests/isolate')


def source_files(root):
    """The tracked files when this is a git checkout (so build trees and
    stray files do not count), else every file outside hidden and build
    directories."""
    try:
        listed = subprocess.run(['git', '-C', root, 'ls-files', '-z'], capture_output=True, check=True)
        paths = [p for p in listed.stdout.decode().split('\0') if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith('.') and d != 'build'] if top == root else \
                [d for d in dirs if not d.startswith('.')]
            paths += [os.path.relpath(os.path.join(top, f), root) for f in files]
    return sorted(p for p in paths
                  if SOURCE.search('/' + p) or (p.startswith(SCRIPTS) and '.' not in os.path.basename(p)))


def main():
    root = sys.argv[1]
    missing = []
    for path in source_files(root):
        with open(os.path.join(root, path), 'rb') as f:
            head = b''.join(f.readline() for _ in range(3))
        if b'SPDX-License-Identifier: ' not in head:
            missing.append(path)
    for path in missing:
        print(f'{path}: no "SPDX-License-Identifier:" line in its first three lines '
              f'(add "// SPDX-License-Identifier: GPL-3.0-or-later" or "# ..." at the top)')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
