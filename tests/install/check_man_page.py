#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks a manual page against its program's --help, so the two cannot
drift apart. On a difference it says exactly what to add, change or remove.

  check_man_page.py PAGE PROGRAM VERSION options      every option of PROGRAM --help
                                                      has an item under OPTIONS (.TP)
                                                      that names its default
  check_man_page.py PAGE PROGRAM VERSION subcommands  every subcommand of PROGRAM --help
                                                      has a subsection (.SS NAME) with
                                                      the usage lines of PROGRAM NAME
                                                      --help and each of its options

The page must also render without groff warnings and carry VERSION in .TH.
Exit status 0 when they agree, 1 with one paragraph per difference.
"""

import os
import re
import shlex
import subprocess
import sys

# Font macros: those that alternate two fonts join their words without a
# blank, the others with one.
ALTERNATING = {'BI', 'IB', 'BR', 'RB', 'IR', 'RI'}
SINGLE = {'B', 'I', 'SM', 'SB'}


def plain(text):
    """The words of a roff text line, escapes taken out."""
    text = re.sub(r'\\f(\[[^]]*\]|.)', '', text)
    text = text.replace('\\-', '-').replace('\\e', '\\').replace('\\&', '').replace('\\(aq', "'")
    return text


def parse_page(path):
    """{section: {'text': [...], 'items': [(tag, body)], 'subsections': {name: [text lines]}}}"""
    sections = {}
    section = sub = None
    item = None
    expect_tag = False
    with open(path, encoding='utf-8') as f:
        for raw in f:
            line = raw.rstrip('\n')
            if line.startswith('.\\"'):
                continue
            macro, _, rest = line.partition(' ') if line.startswith('.') else ('', '', line)
            name = macro[1:]
            if name == 'SH':
                section = sections.setdefault(plain(rest).strip('"'), {'text': [], 'items': [], 'subsections': {}})
                sub = item = None
                continue
            if section is None:
                continue
            if name == 'SS':
                sub = plain(rest).strip('"')
                section['subsections'][sub] = []
                item = None
                continue
            if name in ('TP',):
                expect_tag = True
                continue
            if name in ('PP', 'P', 'LP'):
                item = None
                continue
            if name in ALTERNATING:
                text = ''.join(shlex.split(plain(rest)))
            elif name in SINGLE:
                text = ' '.join(shlex.split(plain(rest)))
            elif name:
                continue  # .nf, .fi, .br and the like
            else:
                text = plain(rest)
            if expect_tag:
                item = (text, [])
                section['items'].append(item)
                expect_tag = False
            elif item is not None:
                item[1].append(text)
            section['text'].append(text)
            if sub is not None:
                section['subsections'][sub].append(text)
    return sections


def run(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit('%s failed: %s' % (' '.join(argv), result.stderr.strip()))
    return result.stdout


def squeeze(text):
    return ' '.join(text.split())


def roff_line(text):
    return '.B ' + text.replace('-', '\\-')


def check_options(page, sections, program, base):
    problems = []
    help_text = run([program, '--help'])
    listed = {}  # long option -> (default or None, whether it takes a value)
    names_in_positionals = []
    in_positionals = False
    for line in help_text.splitlines():
        if line.startswith('Positionals:'):
            in_positionals = True
        elif line and not line.startswith(' '):
            in_positionals = False
        if in_positionals:
            names_in_positionals += re.findall(r'\b([A-Z][A-Z_]+)=', line)
            continue
        if not line.startswith('  -'):
            continue
        usage = re.split(r'\s{2,}', line.strip())[0]
        names = [n for n in re.findall(r'--[\w-]+', usage.split(' ')[0])]
        if not names:
            continue
        default = re.search(r'=(\S+)$', usage)
        takes_value = re.match(r'\S+ [A-Z]', usage) is not None and 'Excludes:' not in usage
        listed[names[0]] = (default.group(1) if default else None, takes_value)

    options = sections.get('OPTIONS', {'items': [], 'text': []})
    described = {}
    for tag, body in options['items']:
        for name in re.findall(r'--[\w-]+', tag):
            described[name] = ' '.join([tag] + body)
    for name, (default, takes_value) in listed.items():
        if name not in described:
            problems.append('%s does not describe %s. Add under .SH OPTIONS:\n.TP\n.B%s %s%s\nWhat it does%s.'
                            % (page, name, 'I' if takes_value else '', name.replace('-', '\\-'),
                               ' " VALUE"' if takes_value else '', ' (default %s)' % default if default else ''))
        elif default and default not in described[name]:
            problems.append('%s: the item for %s must name its default, %s, as %s --help does.'
                            % (page, name, default, base))
    for name in described:
        if name not in listed:
            problems.append('%s describes %s, which %s --help does not list: remove its item.'
                            % (page, name, base))
    text = ' '.join(options['text'])
    for name in names_in_positionals:
        if name not in text:
            problems.append('%s: %s --help names the option %s; describe it under .SH OPTIONS.'
                            % (page, base, name))
    return problems


def check_subcommands(page, sections, program, base):
    problems = []
    overview = run([program, '--help'])
    names = []
    listing = False
    for line in overview.splitlines():
        if line.startswith('subcommands:'):
            listing = True
        elif listing and line.startswith('  '):
            names.append(line.split()[0])
    subsections = sections.get('SUBCOMMANDS', {'subsections': {}})['subsections']
    for name in names:
        help_text = run([program, name, '--help'])
        lines = help_text.splitlines()
        usage = [lines[0][len('usage: '):]] if lines and lines[0].startswith('usage: ') else []
        for more in lines[1:]:
            if more.startswith(' ') and more.strip().startswith(base + ' '):
                usage.append(more.strip())
            else:
                break
        if name not in subsections:
            problems.append('%s lacks the subcommand %s. Add under .SH SUBCOMMANDS:\n.SS %s\n.nf\n%s\n.fi\nWhat it does.'
                            % (page, name, name, '\n'.join(roff_line(u) for u in usage)))
            continue
        text = [squeeze(t) for t in subsections[name]]
        for u in usage:
            if squeeze(u) not in text:
                problems.append('%s, .SS %s: the usage line is not the one %s %s --help prints. Put this line '
                                'between .nf and .fi:\n%s' % (page, name, base, name, roff_line(u)))
        joined = ' '.join(text)
        for option in sorted(set(re.findall(r'(?<![\w-])--[a-z][\w-]*', help_text))):
            if not re.search(re.escape(option) + r'(?![\w-])', joined):
                problems.append('%s, .SS %s: %s %s --help has %s; name it in the subsection.'
                                % (page, name, base, name, option))
    for name in subsections:
        if name not in names:
            problems.append('%s has a subsection for %s, which %s --help does not list: remove it.'
                            % (page, name, base))
    return problems


def main(argv):
    if len(argv) != 4 or argv[3] not in ('options', 'subcommands'):
        sys.exit(__doc__)
    page, program, version, mode = argv
    name = os.path.basename(page)
    base = os.path.basename(program)
    problems = []
    warnings = subprocess.run(['groff', '-man', '-ww', '-z', page], stderr=subprocess.PIPE, text=True).stderr
    if warnings.strip():
        problems.append('%s does not render cleanly:\n%s' % (name, warnings.strip()))
    with open(page, encoding='utf-8') as f:
        th = next((l for l in f if l.startswith('.TH ')), '')
    if version not in th:
        problems.append('%s: put the version %s into its .TH line.' % (name, version))
    sections = parse_page(page)
    check = check_options if mode == 'options' else check_subcommands
    problems += check(name, sections, program, base)
    for p in problems:
        print(p + '\n', file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
