#pragma once
// Whether a document saved again keeps what the one it was opened from held: Python's comparison of
// the two, for the window tests that open a saved document and save it again.

#include "base/PythonRunner.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace KeptDocument {

// Python's comparison of two documents as zipfile and ElementTree read them: nothing the first holds
// is missing from the second, and, when growth is counted, the second holds no more elements of a
// kind than the first (a kind is an element's path of tags; a data source and an interface are
// told apart by their type), so a document opened and saved over and over does not grow. An XML
// entry is compared element by element: the same tag and text, every attribute of the first with
// its value, and every child of the first found among the second's, as often as it occurs. Any
// other entry is compared by its bytes. Left aside, each for its reason, and nothing else:
// - the names of the data entries, made afresh at each save (an object's address and a counter):
//   an entry is known by its bytes, and a reference to it in the XML by the bytes it names;
// - what the window sets up again from the pixels it has when it shows the document:
//   - an axis' divisions (how many, where the first major one stands, their size and the
//     precision of their labels), chosen for the axis' length in pixels; its range is compared;
//   - the read-out tools' pixel places (their boxes' geometry and the sizes their text takes, the
//     ends of their leader lines) and the curve they read by an id made anew with the curve; what
//     a tool reads (its wavelength, its run, its point, its places in the graph's units) and what
//     it shows are compared, but for the places in units of a tool not placed yet, which stands
//     where the graph's pixels put it, and for whether the read-out box is pinned by its centre,
//     which opening sets for the read-out of a tool whose cursor is pinned (a box the program or
//     the user moved before the save was unpinned; its places are compared);
//   - the number format of a graph input that uses its measurement's: the copy it took when it was
//     connected (a sensor measurement's later format is not announced), opened, it takes the
//     measurement's again;
//   - the page manager's solution run, the selected run of the tab shown last;
//   - whether the Concentration graph shows new runs beside the shown ones, which it sets when the
//     legend's runs are shown;
//   - the curves (one per run the legend shows, made when it shows them; a curve's element names
//     no run and keeps only its marker, which the page sets again from the run's wavelength);
//   - the live-scan inset's colour band, which follows the Analyze Solution graph's each time the
//     page shows;
//   - on a Concentration or Time page saved before it ever showed a solution run (its page element
//     names none): its legend's solution run and the data set and measurement each graph and table
//     input reads, which the page sets up for the run it shows first;
//   - a run's bandwidth never stored, which those pages store as 1.0 when they first show the run
//     (a bandwidth stored is compared);
// - numbers the program computes again rather than stores (a place in the graph's units, a
//   fraction of the graph's size, a point's value) within a millionth;
// - when growth is counted: a bundle's own wavelength measurement (written empty, one per bundle
//   alive, passed over when opened: a document opened builds every page's graphs) and the digital
//   interface (one, made when first asked for, as when a device comes back to the interface of an
//   opened document).
// The first line is "ok", "lost" or "grown"; the lines after it say what was lost, what grew, then
// what the second adds.
inline const char *const Check = R"PY(
import collections, hashlib, re, sys, zipfile
import xml.etree.ElementTree as ET
VOLATILE = re.compile(r'data/[A-Za-z]+_[0-9a-f]+_[0-9]+\.tmp')
# (end of an element's path, attributes left aside (None: all of them), attributes kept of those)
DIVISIONS = {'ZLASVCCurrentlySelectedTickSettingsIndex', 'ZLASVCCurrentlySelectedMinorDivisionIndex',
             'ZLASVCDesiredNumberOfMajorDivisions', 'ZLASVCNumberOfMajorDivisions', 'ZLASVCNumberOfMinorDivisions',
             'ZLASVCFirstMajorDivisionValue', 'ZLASVCMajorDivisionSize', 'ZLASVCUnitRangeMantissa',
             'ZLASVCUnitRangeExponent'}
LAYOUT = [(re.compile(r'/ZLinearAxisScaleValueController$'), DIVISIONS, set()),
          (re.compile(r'/ZPlotArea$'), {'ZPABehaviorWhenNewDataSetAdded'}, set()),
          (re.compile(r'/CoordinatesTool$'), {'ZTDDRUniqueId'}, set()),
          (re.compile(r'/CoordinatesTool/SmartTool$'), {'SmartToolCenterAnchorInUnitSpace'}, set()),
          (re.compile(r'/CoordinatesTool/.*/(SmartToolBoxGeom|SmartToolBoxSize|SmartToolBoxRectToDrawt|'
                      r'SmartToolLineBoxPoint|SmartToolLineAnchorPoint|SmartToolLineBoxPosDraw|'
                      r'SmartToolBoxPositionRelativeToAnchor)$'), None, set()),
          (re.compile(r'/PageManager$'), {'SolutionRunNumber'}, set())]
# Elements compared by their number alone.
COUNTED = [re.compile(r'/ZRenderSet/ZRSIndividualRenederer$')]
# What a Concentration or Time page sets up when it first shows a solution run.
SET_UP = {'BundleInput': {'BundleDataSetID', 'BundleMeasID'}, 'RunLegend': {'SolutionRunNumber'}}
# A run parameter's value as QDataStream writes a QVariant: a null one, and the double 1.0.
NULL_VARIANT, ONE = 'AAAAAAE=', 'AAAABgA/8AAAAAAAAA=='
UNSET_BANDWIDTH = 'unset bandwidth'
# Numbers computed again: places in units (X, Y), the inset's fractions, a read-out's value.
COMPUTED = {'X', 'Y', 'TargetYValue'}
TYPED = {'DataSource': 'DataMeasSourceType', 'Interface': 'Type'}
REBUILT = {'DataSource[1012]', 'Interface[15]'}
def kind(e):
    return e.tag + ('[%s]' % e.get(TYPED[e.tag]) if e.tag in TYPED else '')
def load(path):
    with zipfile.ZipFile(path) as z:
        entries = {name: z.read(name) for name in z.namelist() if not name.endswith('/')}
    digest = {name: hashlib.sha256(data).hexdigest()[:16] for name, data in entries.items()}
    def named(text):
        return VOLATILE.sub(lambda m: 'entry:' + digest.get(m.group(0), 'missing:' + m.group(0)), text or '')
    counts = collections.Counter()
    bandwidth = set()
    def canonical(e, path, kinds, parent, unshown=False, unplaced=False):
        path += '/' + e.tag
        kinds += '/' + kind(e)
        counts[kinds] += 1
        aside = set()
        for pattern, names, keep in LAYOUT:
            if pattern.search(path):
                aside |= (set(e.attrib) - keep) if names is None else names
        if e.tag == 'InputNumberFormatter' and parent.get('InputUsingDefaultNumberFormat') == 'TRUE':
            aside |= set(e.attrib)
        if e.tag == 'LineGraph' and parent.tag == 'PageDisplay' and parent.get('PageDisplayType') == '3':
            aside.add('DrawVisibileSpectrum')
        unshown = unshown or (e.tag == 'Page' and e.get('PageType') in ('2', '3') and 'SolutionRunNumber' not in e.attrib)
        if unshown and e.tag in SET_UP:
            aside |= SET_UP[e.tag]
        unplaced = unplaced or (e.tag == 'CoordinatesTool' and e.get('IsUninitialized') == 'TRUE')
        if unplaced and e.tag.endswith('InUnits'):
            aside |= set(e.attrib)
        values = dict(e.attrib)
        if e.tag == 'ParameterValue' and e.get('ID') in bandwidth and e.get('Value') == NULL_VARIANT:
            values['Value'] = UNSET_BANDWIDTH
        attributes = tuple(sorted((k, named(v)) for k, v in values.items() if k not in aside))
        children = [canonical(c, path, kinds, e, unshown, unplaced) for c in e]
        children = tuple(c for c, child in zip(children, e)
                         if not any(p.search(path + '/' + child.tag) for p in COUNTED))
        return (e.tag, attributes, named(e.text).strip(), children)
    xml = {}
    for n, d in entries.items():
        if n.endswith('.xml'):
            root = ET.fromstring(d)
            bandwidth.update(p.get('RunParameterID') for p in root.iter('RunParameterDefinition')
                             if p.get('RunParameterName') == 'Bandwidth')
            xml[n] = canonical(root, '', n + ':', ET.Element('document'))
    data = collections.Counter('%s (%d bytes)' % (digest[n], len(entries[n])) for n in entries
                               if not n.endswith('.xml'))
    named_entries = {n for n in entries if not n.endswith('.xml') and not VOLATILE.fullmatch(n)}
    return xml, data, named_entries, counts
def near(a, b):
    try:
        return abs(float(a) - float(b)) <= 1e-6 * max(1.0, abs(float(a)))
    except ValueError:
        return False
def same_value(key, a, b):
    if a == b or (a == UNSET_BANDWIDTH and b == ONE):
        return True
    if key == 'LiveScanPos':
        a, b = a.split(','), b.split(',')
        return len(a) == len(b) and all(near(x, y) for x, y in zip(a, b))
    return key in COMPUTED and near(a, b)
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
(xa, da, na, ca), (xb, db, nb, cb) = load(sys.argv[1]), load(sys.argv[2])
growth = len(sys.argv) > 3 and sys.argv[3] == 'growth'
for name in sorted(xa):
    if name in xb:
        compare(xa[name], xb[name], name)
    else:
        lost.append('entry %s' % name)
lost += ['data entry %s' % e for e in sorted((da - db).elements())]
lost += ['entry %s' % n for n in sorted(na - nb)]
added += ['data entry %s' % e for e in sorted((db - da).elements())]
grown = []
if growth:
    grown = ['%s %d -> %d' % (k, ca[k], cb[k]) for k in sorted(cb)
             if cb[k] > ca[k] and not any(r in k.split('/') for r in REBUILT)]
    if sum(db.values()) > sum(da.values()):
        grown.append('data entries %d -> %d' % (sum(da.values()), sum(db.values())))
print('lost' if lost else 'grown' if grown else 'ok: %d entries kept' % (sum(da.values()) + len(xa)))
for line in lost[:20]:
    print('  lost: ' + line)
for line in grown[:20]:
    print('  grown: ' + line)
for line, count in sorted(collections.Counter(added).items()):
    print('  added: %s (%d)' % (line, count))
)PY";

// Whether the element counts are compared too: not for a document another program wrote (prdoc
// writes the pages it fills, the window one per tab it built).
enum class Growth { Counted, NotCounted };

// Python's verdict on `second`, saved from what was opened of `first`: "ok ..." when nothing is lost
// (nor grown, when counted), else "lost" or "grown" and what; printed with what the second adds.
inline QByteArray Verdict(const QString &first, const QString &second, Growth growth = Growth::Counted) {
    QByteArray out;
    QStringList arguments{first, second};
    if (growth == Growth::Counted)
        arguments << QStringLiteral("growth");
    if (!RunPython(QString::fromLatin1(Check), &out, arguments))
        return "python: " + out;
    std::printf("%s against %s: %s", qPrintable(QFileInfo(second).fileName()), qPrintable(QFileInfo(first).fileName()),
                out.constData());
    return out.trimmed();
}

}  // namespace KeptDocument
