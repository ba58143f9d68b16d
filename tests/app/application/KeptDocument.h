#pragma once
// Whether a document saved again keeps what the one it was opened from held: Python's comparison of
// the two, for the window tests that open a saved document and save it again.

#include "base/PythonRunner.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <cstdio>

namespace KeptDocument {

// Python's comparison of two documents as zipfile and ElementTree read them: nothing the first holds
// is missing from the second. An XML entry is compared element by element: the same tag and text,
// every attribute of the first with its value, and every child of the first found among the
// second's, as often as it occurs. Any other entry is compared by its bytes. Left aside:
// - the names of the data entries, made afresh at each save (an object's address and a counter):
//   an entry is known by its bytes, and a reference to it in the XML by the bytes it names;
// - what the window sets up again when it shows the document: an axis' scale (from the data and
//   the axis' pixels) and the ranges the controller keeps of the runs last shown, whether a graph
//   shows new runs beside the shown ones (set as the legend shows runs), the read-out tools (their
//   box, marker and state, and the curve they read by an id made anew with the curve), the
//   live-scan inset's place, a graph input's number format (its measurement's, taken when the graph
//   is built), the page manager's solution run (the selected run of the last tab shown), and pixel
//   positions within a millionth;
// - the symbols of the master time measurement's sets, which opening hands out again by run number
//   alone (runs of different groups share one).
// The first line is "ok" or "lost"; the lines after it say what was lost, then what the second adds.
inline const char *const Check = R"PY(
import collections, hashlib, re, sys, zipfile
import xml.etree.ElementTree as ET
VOLATILE = re.compile(r'data/[A-Za-z]+_[0-9a-f]+_[0-9]+\.tmp')
# (end of an element's path, attributes left aside; None: all of them)
LAYOUT = [(re.compile(r'/ZLinearAxisScaleValueController$'), None),
          (re.compile(r'/GraphAxisScalesMapElement$'), None),
          (re.compile(r'/ZPlotArea$'), {'ZPABehaviorWhenNewDataSetAdded'}),
          (re.compile(r'/CoordinatesTool(/.*)?$'), None),
          (re.compile(r'/Page$'), {'LiveScanPos'}),
          (re.compile(r'/PageManager$'), {'SolutionRunNumber'}),
          (re.compile(r'/BundleInput/InputNumberFormatter$'), None),
          (re.compile(r'/MasterTimeMeasurement/DataSetAttributes/DataSymbol$'), None)]
POSITION = {'X', 'Y'}
def load(path):
    with zipfile.ZipFile(path) as z:
        entries = {name: z.read(name) for name in z.namelist() if not name.endswith('/')}
    digest = {name: hashlib.sha256(data).hexdigest()[:16] for name, data in entries.items()}
    def named(text):
        return VOLATILE.sub(lambda m: 'entry:' + digest.get(m.group(0), 'missing:' + m.group(0)), text or '')
    def canonical(e, path):
        path += '/' + e.tag
        aside = set()
        for pattern, names in LAYOUT:
            if pattern.search(path):
                aside |= set(e.attrib) if names is None else names
        attributes = tuple(sorted((k, named(v)) for k, v in e.attrib.items() if k not in aside))
        return (e.tag, attributes, named(e.text).strip(), tuple(canonical(c, path) for c in e))
    xml = {n: canonical(ET.fromstring(d), '') for n, d in entries.items() if n.endswith('.xml')}
    data = collections.Counter('%s (%d bytes)' % (digest[n], len(entries[n])) for n in entries
                               if not n.endswith('.xml'))
    named_entries = {n for n in entries if not n.endswith('.xml') and not VOLATILE.fullmatch(n)}
    return xml, data, named_entries
def same_value(key, a, b):
    if a == b:
        return True
    try:
        return key in POSITION and abs(float(a) - float(b)) <= 1e-6 * max(1.0, abs(float(a)))
    except ValueError:
        return False
def own_kept(a, b):
    attributes = dict(b[1])
    return a[0] == b[0] and a[2] == b[2] and all(k in attributes and same_value(k, v, attributes[k]) for k, v in a[1])
def kept(a, b):
    if not own_kept(a, b):
        return False
    pool = list(b[3])
    for child in a[3]:
        i = next((i for i, c in enumerate(pool) if c == child), None)
        if i is None:
            i = next((i for i, c in enumerate(pool) if kept(child, c)), None)
        if i is None:
            return False
        pool.pop(i)
    return True
def brief(e, other=None):
    changed = dict(e[1]) if other is None else {k: v for k, v in e[1] if dict(other[1]).get(k) != v}
    return '%s %s "%s"' % (e[0], changed, e[2][:40])
lost, added = [], []
def compare(a, b, path):
    if not own_kept(a, b):
        lost.append('%s: %s, now %s' % (path, brief(a, b), brief(b, a)))
        return
    pool = list(b[3])
    unmatched = []
    for child in a[3]:
        i = next((i for i, c in enumerate(pool) if c == child), None)
        if i is not None:
            pool.pop(i)
            continue
        i = next((i for i, c in enumerate(pool) if kept(child, c)), None)
        if i is None:
            unmatched.append(child)
        else:
            compare(child, pool.pop(i), '%s/%s' % (path, child[0]))  # kept: names what it adds
    # A changed child: the remaining one of the same tag (and attributes, when there is one) is
    # looked into, to name what changed.
    for child in unmatched:
        i = next((i for i, c in enumerate(pool) if c[0] == child[0] and c[1] == child[1]), None)
        if i is None:
            i = next((i for i, c in enumerate(pool) if c[0] == child[0]), None)
        if i is None:
            lost.append('%s/%s' % (path, brief(child)))
        else:
            compare(child, pool.pop(i), '%s/%s' % (path, child[0]))
    added.extend('%s/%s' % (path, c[0]) for c in pool)
(xa, da, na), (xb, db, nb) = load(sys.argv[1]), load(sys.argv[2])
for name in sorted(xa):
    if name in xb:
        compare(xa[name], xb[name], name)
    else:
        lost.append('entry %s' % name)
lost += ['data entry %s' % e for e in sorted((da - db).elements())]
lost += ['entry %s' % n for n in sorted(na - nb)]
added += ['data entry %s' % e for e in sorted((db - da).elements())]
print('lost' if lost else 'ok: %d entries kept' % (sum(da.values()) + len(xa)))
for line in lost[:20]:
    print('  lost: ' + line)
for line, count in sorted(collections.Counter(added).items()):
    print('  added: %s (%d)' % (line, count))
)PY";

// Python's verdict on `second`, saved from what was opened of `first`: "ok ..." when nothing is lost,
// else "lost" and what; printed with what the second adds.
inline QByteArray Verdict(const QString &first, const QString &second) {
    QByteArray out;
    if (!RunPython(QString::fromLatin1(Check), &out, {first, second}))
        return "python: " + out;
    std::printf("%s against %s: %s", qPrintable(QFileInfo(second).fileName()), qPrintable(QFileInfo(first).fileName()),
                out.constData());
    return out.trimmed();
}

}  // namespace KeptDocument
