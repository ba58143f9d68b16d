/*
 * Checks how the repository is written to a document element, how such an element is checked, and
 * how it is opened again. Python scripts read, reorder and damage the XML, or build the data files
 * beside it, so the format is judged by a second implementation and not just by the code that
 * wrote it. Scripts take their input as arguments and answer on standard output, which the tests
 * split into lines or cases. CheckDocument and CheckDataEntries report problems without opening
 * anything; Open does the actual loading.
 */
#include "data/core/ZDataRepository.h"

#include "FakeDataSource.h"
#include "RepositoryTestSupport.h"
#include "base/PythonRunner.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/ZTimeMeasurement.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Only the first of the eleven parts varies, so equal numbers give equal IDs, and a test can name
// a source or run by its number alone.
ExperimentUID Id(uint n) {
    return ExperimentUID(n, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4);
}

class ZDataRepositoryDocumentTest : public StartedRepositoryTest {
protected:
    // Uses n both for the ID and as the run number. The parameter set has to be created before its
    // values are set, and a return of 0 is the expected result of each setter.
    void AddRun(uint n, const QString &name) {
        ZDataParameterManager *parameters = ZDataParameterManager::Instance();
        parameters->CreateRunParameterSet(Id(n));
        QVariant number(n), text(name);
        ASSERT_EQ(parameters->_SetRunParameterValue(Id(n), ZData::DataParameter::RunNumber, number, true), 0);
        ASSERT_EQ(parameters->_SetRunParameterValue(Id(n), ZData::DataParameter::RunName, text, true), 0);
    }
    // Looks the run up by its number, not its ID. An unknown run gives an empty string, which is
    // how the tests see that a reset has removed it.
    QString RunName(uint n) const {
        QVariant name;
        ZDataParameterManager::Instance()->GetRunParameterValue(name, n, ZData::DataParameter::RunName);
        return name.toString();
    }
};

} // namespace

// Python's xml.etree reads the saved element: its children in order, the type of every live saved
// source, no deleted source; afterwards no source is left marked as written.
TEST_F(ZDataRepositoryDocumentTest, PythonReadsTheSavedElement) {
    // Three sources of which just the first may reach the document: the second is removed below,
    // and the third is switched off for saving.
    auto *calculation = new FakeDataSource(Id(1), ZData::DataSourceType::Calculation);
    auto *gone = new FakeDataSource(Id(2), ZData::DataSourceType::Calculation);
    auto *unsaved = new FakeDataSource(Id(3), ZData::DataSourceType::UserEnteredData);
    unsaved->SetRepositorySave(false);
    for (FakeDataSource *source : {calculation, gone, unsaved})
        mRepository->_AddDataSource(source);
    ASSERT_TRUE(mRepository->RemoveDataSource(Id(2), true));
    AddRun(1, "Blank");

    const QDomDocument document = SaveDocument();
    // The saved mark is working state of a save; one left set would be carried into the next save.
    for (const ZDataSource *source : mRepository->GetDataSources())
        EXPECT_FALSE(source->IsSavedMark());
    // Prints three lines: the tags of the root's children in order, then type, virtual flag and ID
    // of each DataSource, then whether a run group exists. A missing EUID prints as an empty
    // string, so such an entry ends in a colon.
    const QString script = QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
print(' '.join(c.tag for c in root))
print(' '.join(c.get('DataMeasSourceType') + ':' + c.get('MeasurementIsVirtual') + ':' + (c.get('EUID') or '')
               for c in root.findall('DataSource')))
print(root.find('RunParameters/RunParameterGroup') is not None)
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {document.toString()})) << out.constData();
    const QStringList lines = QString::fromUtf8(out).trimmed().split('\n');
    // Checked first because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3);
    // Three DataSource elements are the two masters and Id(1). The removed and the unsaved source
    // would have made it five.
    EXPECT_EQ(lines[0], "SelectionManager MasterTimeMeasurement MasterDateTimeMeasurement DataTimerMeasurement "
                        "DataSource DataSource DataSource RunParameters");
    // The wavelength and index masters write nothing of their own: they are rebuilt, not read.
    EXPECT_EQ(lines[1], QStringLiteral("1012:FALSE: 1006:FALSE: 1007:FALSE:%1").arg(Id(1).ToString()));
    EXPECT_EQ(lines[2], "True");
}

// What a document holds of the repository's own sources and runs comes back after a reset, also
// when Python has shuffled the element's children.
TEST_F(ZDataRepositoryDocumentTest, OpensWhatItSavedInAnyOrder) {
    // A changed name and the ID from before the save are the traces by which the document's time
    // measurement is known after opening.
    mRepository->GetTimeMeasurement()->SetLongName(QStringLiteral("Elapsed"));
    const ExperimentUID timeID = mRepository->GetTimeMeasurement()->GetDataSourceID();
    AddRun(2, "Sample A");
    const QString saved = SaveDocument().toString();

    QByteArray shuffled;
    // Copies the child list before removing anything, since removing while iterating over the root
    // would skip children. Appending in reverse puts RunParameters first and SelectionManager
    // last.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
children = list(root)
for c in children:
    root.remove(c)
for c in reversed(children):
    root.append(c)
print(ET.tostring(root, encoding='unicode'))
)PY"),
                          &shuffled, {saved}))
        << shuffled.constData();

    // Each text starts from its own reset. The empty run name proves that nothing of the first
    // pass is left to make the second one succeed.
    for (const QString &text : {saved, QString::fromUtf8(shuffled)}) {
        mRepository->Reset();
        ASSERT_EQ(RunName(2), "");
        QDomDocument document;
        ASSERT_TRUE(document.setContent(text));
        QDomElement root = document.documentElement();
        QString problem;
        // The check comes before Open, as its verdict is only useful while nothing has been
        // changed; its reason is printed if a sound document is refused.
        ASSERT_TRUE(mRepository->CheckDocument(root, &problem)) << problem.toStdString();
        mRepository->Open(root);
        EXPECT_EQ(RunName(2), "Sample A");
        EXPECT_EQ(mRepository->GetTimeMeasurement()->GetDataSourceID(), timeID);
        EXPECT_EQ(mRepository->GetTimeMeasurement()->GetLongName(), "Elapsed");
        // Time, date-time and timer measurements plus the two masters make 5. Adding the two
        // masters' DataSource elements as new sources would make 7.
        EXPECT_EQ(mRepository->GetDataSources().size(), 5); // the repository's own sources are not added again
    }
}

// A damaged or hostile element is refused before anything changes: the open experiment stays.
TEST_F(ZDataRepositoryDocumentTest, DamagedElementsAreRefusedWithNothingChanged) {
    // One source and one run stand for the open experiment; they also give the script a source
    // with an ID and a parameter value to damage.
    mRepository->_AddDataSource(new FakeDataSource(Id(1), ZData::DataSourceType::Calculation));
    AddRun(1, "Kept");
    const QString saved = SaveDocument().toString();
    // Every case works on its own deep copy, so each document carries one kind of damage. The
    // cases are bad numbers and IDs, a source given twice, a changed type, broken run parameters
    // and another root tag. The hostile value is nine bytes, the last four all ones, with nothing
    // after them. A lambda holds one expression, hence the list used as a loop, and the "or",
    // which runs its right side because set returns None.
    const QString script = QStringLiteral(R"PY(
import base64, copy, struct, sys, xml.etree.ElementTree as ET
base = ET.fromstring(sys.argv[1])
def case(change):
    root = copy.deepcopy(base)
    change(root)
    return ET.tostring(root, encoding='unicode')
sources = lambda r: r.findall('DataSource')
table = lambda r: r.find('RunParameters/RunParameterGroup')
def first_value(r):
    return table(r).find('RunParameterSet').find('ParameterValue')
def hostile_value(r):
    v = first_value(r)
    v.set('Value', base64.b64encode(struct.pack('>IbI', 9, 0, 0xFFFFFFFF)).decode())
def duplicate(r):
    r.append(copy.deepcopy(sources(r)[-1]))
def another_type(r):
    sources(r)[-1].set('DataMeasSourceType', '1001')
cases = [
    lambda r: sources(r)[0].set('DataMeasSourceType', 'many'),
    lambda r: sources(r)[0].set('EUID', '{not-an-id}'),
    duplicate,
    another_type,
    lambda r: table(r).find('RunParameterSet').set('RunParameterID', 'x'),
    lambda r: table(r).find('RunParameterDefinition').set('RunParameterAttributes', '-1'),
    lambda r: first_value(r).set('ID', ''),
    hostile_value,
    lambda r: [v.set('RunNumber', '1e3') for v in table(r).iter('ParameterValue') if v.get('RunNumber')],
    lambda r: r.set('x', '1') or r.__setattr__('tag', 'Other'),
]
print('\n@@\n'.join(case(c) for c in cases))
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {saved})) << out.constData();
    // The separator has line breaks on both sides, so the split gives one XML text per case.
    const QStringList cases = QString::fromUtf8(out).split(QStringLiteral("\n@@\n"));
    // Guards the loop: a lost separator would merge cases, and fewer documents would be tested
    // without notice.
    ASSERT_EQ(cases.size(), 10);
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(cases[i]));
        QString problem;
        // Only the check runs and Open is never called, so the experiment seen below must be the
        // one set up above. A refusal must also give a reason.
        EXPECT_FALSE(mRepository->CheckDocument(document.documentElement(), &problem));
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_EQ(RunName(1), "Kept");
        EXPECT_NE(mRepository->GetDataSource(Id(1)), nullptr);
    }
}

// Before a document opens, every data entry its element names is looked at in the copy of its
// entries (Python writes them with struct): each storage's file must hold the records the element
// counts (12 bytes a number; a text its flag word, its byte length and its UTF-16 characters).
// Gone, shorter (truncated or emptied), no plain file of the data folder or named by two storages,
// the entry is told with its measurement and counts, so that the document can be refused rather
// than opened without the values; an entry counting none may be gone.
TEST_F(ZDataRepositoryDocumentTest, DataEntriesHoldWhatTheDocumentCounts) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Builds one folder per case with main.xml and its data files. The "<" in the struct formats
    // turns padding off: a number takes 4 + 8 = 12 bytes, where native alignment could make it 16.
    // "Lösung" takes 4 + 4 + 12 = 20 bytes and "B" takes 10. In the file table None makes a folder
    // in place of the file, and but() copies the whole set before it changes or drops one entry.
    const QString script = QStringLiteral(R"PY(
import os, struct, sys
root = sys.argv[1]
def numbers(values):
    return b''.join(struct.pack('<Id', 0, v) for v in values)
def texts(words):
    return b''.join(struct.pack('<Ii', 0, 2 * len(w)) + w.encode('utf-16-le') for w in words)
def storage(tag, name, count, kind='0'):
    return '<%s StorageType="%s" FileName="%s" DataCacheDataSize="%d" CacheEpsilon="1e-09"/>' % (tag, kind, name, count)
def source(long_name, dependent, independent):
    return ('<DataSource DataMeasSourceType="1000" LongName="%s"><DataSet><DataSegmentElement>%s%s'
            '</DataSegmentElement></DataSet></DataSource>' % (long_name, dependent, independent))
NUM, TXT, X = 'data/Z_60f0_1.tmp', 'data/Z_60f0_2.tmp', 'data/Z_60f0_3.tmp'
def case(name, files, absorbance=NUM, notes=TXT, absorbance_count=3, empty=None):
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, 'data'))
    for entry, data in files.items():
        if data is None:
            os.makedirs(os.path.join(folder, entry))
        else:
            open(os.path.join(folder, entry), 'wb').write(data)
    xml = ('<DataRepository>' +
           source('Absorbance', storage('DependentStorageElement', absorbance, absorbance_count),
                  storage('IndependentStorageElement', X, 3)) +
           source('Notes', storage('DependentStorageElement', notes, 2, '7'), '') +
           (source('Empty', storage('DependentStorageElement', empty, 0), '') if empty else '') +
           '</DataRepository>')
    open(os.path.join(folder, 'main.xml'), 'w').write(xml)
whole = {NUM: numbers([0.1, 0.2, 0.3]), TXT: texts(['Lösung', 'B']), X: numbers([400, 500, 600])}
def but(**change):
    files = dict(whole)
    for k, v in change.items():
        key = {'num': NUM, 'txt': TXT}[k]
        if v == 'gone':
            del files[key]
        else:
            files[key] = v
    return files
case('whole', whole, empty='data/Z_60f0_9.tmp')
case('removed', but(num='gone'))
case('truncated', but(num=numbers([0.1, 0.2, 0.3])[:-1]))
case('emptied', but(num=b''))
case('folder', but(num=None))
case('outside', whole, absorbance='../main.xml')
case('twice', whole, empty=NUM)
case('text-cut', but(txt=texts(['Lösung', 'B'])[:-2]))
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {root.path()})) << out.constData();
    using Problem = ZDataRepository::DataEntryProblem;
    // What the check should tell for each folder: named is the count in the element, held the
    // number of complete records in the file. Three numbers are 36 bytes; one byte less leaves 35,
    // which is two whole records. The cut text file loses the two bytes of "B", so only "Lösung"
    // counts. The "outside" entry is unreadable rather than missing, although nothing lies at that
    // path. In "twice" the later element, "Empty", is the one told, with its own count of 0.
    const struct {
        const char *name;
        Problem::Kind kind;
        const char *entry, *measurement;
        unsigned named, held;
    } cases[] = {
        {"whole", Problem::None, "", "", 0, 0},
        {"removed", Problem::Missing, "data/Z_60f0_1.tmp", "Absorbance", 3, 0},
        {"truncated", Problem::Short, "data/Z_60f0_1.tmp", "Absorbance", 3, 2},
        {"emptied", Problem::Short, "data/Z_60f0_1.tmp", "Absorbance", 3, 0},
        {"folder", Problem::Unreadable, "data/Z_60f0_1.tmp", "Absorbance", 3, 0},
        {"outside", Problem::Unreadable, "../main.xml", "Absorbance", 3, 0},
        {"twice", Problem::NamedTwice, "data/Z_60f0_1.tmp", "Empty", 0, 0},
        {"text-cut", Problem::Short, "data/Z_60f0_2.tmp", "Notes", 2, 1},
    };
    // Each case is read from its own folder, which is also handed to the check because entry names
    // are relative to it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = root.filePath(QString::fromLatin1(c.name));
        QFile file(folder + QStringLiteral("/main.xml"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(file.readAll()));
        const Problem problem = mRepository->CheckDataEntries(document.documentElement(), folder);
        EXPECT_EQ(problem.kind, c.kind);
        // The whole set also has an element that counts 0 and names a file that was never written;
        // that must pass. Without a problem there are no details to compare.
        if (c.kind == Problem::None)
            continue;
        EXPECT_EQ(problem.entry.toStdString(), c.entry);
        EXPECT_EQ(problem.measurement.toStdString(), c.measurement);
        EXPECT_EQ(problem.named, c.named);
        EXPECT_EQ(problem.held, c.held);
        // Only here are two measurements involved, and other names the one that claimed the file
        // first.
        if (c.kind == Problem::NamedTwice) {
            EXPECT_EQ(problem.other.toStdString(), "Absorbance");
        }
    }
}
