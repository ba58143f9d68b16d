#!/usr/bin/env python3
"""Groups the .cpp files of one target into unity batches that compile as they did alone.

Usage: unity_batches.py OUT_DIR PREFIX ROOT BATCH_SIZE FILE...

Writes OUT_DIR/PREFIX_<folder>_<n>.cpp for each batch (only when its text changes) and prints, one
per line, the batch files followed by the files that must stay on their own. A batch includes its
files by their path below ROOT, an include folder of the target, so it hashes the same in any clone.

Files are batched only within their folder. Two files share a batch only when nothing one of them
declares for itself (names in an anonymous namespace, static names and constants, types, aliases and
macros at namespace scope) is declared by the other, and when both have the same "using namespace"
directives, wherever in the file (they reach the code after them in the batch). A file that defines a
macro comes last; one that needs its own moc output stays alone.
"""
import os
import re
import sys

IDENT = re.compile(r'[A-Za-z_]\w*')
KEYWORDS = {
    'const', 'constexpr', 'static', 'inline', 'volatile', 'unsigned', 'signed', 'int', 'double',
    'float', 'char', 'bool', 'void', 'long', 'short', 'auto', 'struct', 'class', 'enum', 'union',
    'template', 'typename', 'operator', 'return', 'extern', 'thread_local', 'mutable', 'explicit',
    'virtual', 'noexcept', 'override', 'final', 'friend', 'namespace', 'using', 'typedef', 'new',
    'delete', 'sizeof', 'decltype', 'true', 'false', 'nullptr', 'public', 'private', 'protected',
}


def strip(text):
    """The text without comments, string and character literals (kept as empty quotes)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            i = n if j < 0 else j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            out.append(' ')
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(')' + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def split_declarators(statement):
    """The statement cut at its commas outside brackets: one part per declared name."""
    parts, depth, start = [], 0, 0
    for i, c in enumerate(statement):
        if c in '([{<':
            depth += 1
        elif c in ')]}>':
            depth = max(0, depth - 1)
        elif c == ',' and depth == 0:
            parts.append(statement[start:i])
            start = i + 1
    parts.append(statement[start:])
    return parts


def analyse(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        raw = f.read()
    alone = bool(re.search(r'\bQ_OBJECT\b|\bQ_GADGET\b|#\s*include\s*"[^"]*\.moc"', raw))
    text = strip(raw)
    names = set()
    defines = set(re.findall(r'^\s*#\s*define\s+(\w+)', text, re.M))
    defines -= set(re.findall(r'^\s*#\s*undef\s+(\w+)', text, re.M))
    names |= defines
    usings = set()
    text = re.sub(r'^\s*#.*$', '', text, flags=re.M)
    # Scopes: 'anon' and 'ns' are namespace scopes, 'other' any other brace.
    stack = []
    statement = []
    i, n = 0, len(text)

    def at_namespace_scope():
        return all(s in ('anon', 'ns') for s in stack)

    def declare(stmt, body):
        s = ' '.join(stmt.split())
        if not s:
            return
        anon = 'anon' in stack
        m = re.match(r'using\s+namespace\s+([\w:]+)\s*$', s)
        if m:
            if not stack:
                usings.add(m.group(1))
            return
        m = re.match(r'(?:template\s*<.*>\s*)?using\s+(\w+)\s*=', s)
        if m:
            names.add(m.group(1))
            return
        if s.startswith('typedef'):
            ids = IDENT.findall(s)
            if ids:
                names.add(ids[-1])
            return
        m = re.match(r'(?:template\s*<.*>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+'
                     r'(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^:]|$)', s)
        if m and (body or ':' in s[m.end(1):]):
            names.add(m.group(1))
            return
        if s.startswith(('class ', 'struct ', 'enum ', 'union ')):
            return
        static = re.match(r'(?:template\s*<.*>\s*)?static\b', s) is not None
        # A constant at namespace scope is the file's own as a static one is.
        constant = (re.match(r'(?:static\s+|inline\s+)*(?:const|constexpr)\b', s) is not None
                    and not body and '(' not in re.split(r'=|\{', s, 1)[0])
        if not (anon or static or constant):
            return
        # Each declarator of the statement: a function's name before its first parenthesis, a
        # variable's before = [ { or its end.
        for part in split_declarators(s):
            head = re.split(r'\(|=|\[|\{', part, 1)[0]
            words = head.split()
            if not words or '::' in words[-1]:
                continue
            ids = [t for t in IDENT.findall(head) if t not in KEYWORDS]
            if ids and not re.fullmatch(r'[A-Z][A-Z0-9_]+', ids[-1]):
                names.add(ids[-1])

    while i < n:
        c = text[i]
        if c == '{':
            stmt = ''.join(statement)
            statement = []
            if at_namespace_scope():
                m = re.search(r'\bnamespace\s*([\w:]*)\s*$', stmt)
                if m:
                    stack.append('ns' if m.group(1) else 'anon')
                    i += 1
                    continue
                declare(stmt, True)
            stack.append('other')
        elif c == '}':
            if stack:
                stack.pop()
            statement = []
        elif c == ';':
            if at_namespace_scope():
                declare(''.join(statement), False)
            statement = []
        else:
            if at_namespace_scope():
                statement.append(c)
        i += 1
    # A directive inside a function reaches only that function, yet there it makes a name of the
    # namespace clash with a file-own name of another file in the batch: count every directive.
    usings |= set(re.findall(r'\busing\s+namespace\s+([\w:]+)\s*;', text))
    return {'names': names, 'usings': frozenset(usings), 'macro': bool(defines), 'alone': alone}


def main():
    out_dir, prefix, root, size = sys.argv[1:5]
    size = int(size)
    files = sys.argv[5:]
    os.makedirs(out_dir, exist_ok=True)
    folders = {}
    alone = []
    for f in files:
        info = analyse(f)
        if info['alone']:
            alone.append(f)
            continue
        rel = os.path.relpath(f, root)
        folders.setdefault(os.path.dirname(rel), []).append((rel, info))
    written = []
    for folder in sorted(folders):
        # Files without directives first, then by their set of directives, macros last of all.
        items = sorted(folders[folder], key=lambda x: (bool(x[1]['usings']), sorted(x[1]['usings']),
                                                       x[1]['macro'], x[0]))
        batches = []
        for rel, info in items:
            placed = False
            for batch in batches:
                if len(batch['files']) >= size or batch['macro']:
                    continue
                # Directives reach the files after them, and may bring names that clash with those
                # an earlier file declares: only files with the same directives share a batch.
                if info['usings'] != batch['usings']:
                    continue
                if batch['names'] & info['names']:
                    continue
                batch['files'].append(rel)
                batch['names'] |= info['names']
                batch['macro'] = info['macro']
                placed = True
                break
            if not placed:
                batches.append({'files': [rel], 'names': set(info['names']),
                                'usings': info['usings'], 'macro': info['macro']})
        tag = re.sub(r'\W', '_', folder)
        for index, batch in enumerate(batches):
            path = os.path.join(out_dir, f'{prefix}_{tag}_{index}.cpp')
            content = ''.join(f'#include "{rel}"\n' for rel in batch['files'])
            old = None
            if os.path.exists(path):
                with open(path) as f:
                    old = f.read()
            if old != content:
                with open(path, 'w') as f:
                    f.write(content)
            written.append(path)
    for name in os.listdir(out_dir):
        path = os.path.join(out_dir, name)
        if path not in written:
            os.remove(path)
    for path in written + alone:
        print(path)


if __name__ == '__main__':
    main()
