# SPDX-License-Identifier: MIT
# Counts the data members and member functions declared in a class body of a header.
# Usage: python3 tools/member-count.py Header.h ClassName (static members and enums not counted)
import re, sys
text = open(sys.argv[1]).read()
cls = sys.argv[2]
text = re.sub(r'//[^\n]*', '', text)
start = re.search(r'class\s+' + cls + r'\b[^;{]*\{', text).end()
depth, i = 1, start
while depth:
    depth += {'{': 1, '}': -1}.get(text[i], 0); i += 1
body = text[start:i - 1]
# Flatten nested braces (inline bodies, enums, initialisers) to nothing.
flat, depth = [], 0
for ch in body:
    if ch == '{':
        if depth == 0: flat.append('{}')
        depth += 1
    elif ch == '}':
        depth -= 1
        if depth == 0: flat.append(';')
    elif depth == 0:
        flat.append(ch)
flat = ''.join(flat)
flat = re.sub(r'\b(public|protected|private)\s*:', ';', flat)
funcs = datas = 0
for decl in flat.split(';'):
    d = ' '.join(decl.split())
    if not d or d.startswith(('enum', 'using', 'friend', 'static constexpr', 'static const ')) or d == '{}':
        continue
    if d.startswith('{}'): d = d[2:].strip()
    if not d: continue
    if re.search(r'\boperator\b|\w\s*\(', d) and not re.search(r'=\s*std::make', d) and not d.startswith('std::function'):
        # a function declaration (its inline body was flattened to {})
        funcs += d.count('{}') if d.count('{}') > 1 else 1
    else:
        datas += d.count(',') + 1 if '<' not in d else d.split('>')[-1].count(',') + 1
print(f"{cls}: {datas} data members, {funcs} member functions")
