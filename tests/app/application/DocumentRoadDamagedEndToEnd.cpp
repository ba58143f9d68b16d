// Damaged copies of the demo document on the document road, on a real X server: Python's zipfile
// takes out the solution's absorbance entry, truncates it, empties it, or makes main.xml name it
// for a second run's values. Each copy, opened from the document menu over the open demo, is
// refused with one error box naming the file and the entry, what it holds and what is missing;
// nothing is written, the damaged file stays as it was, and the demo stays open, unmodified and
// whole, as Save As shows.
#include "app/application/DemoDocument.h"
#include "app/application/KeptDocument.h"
#include "app/application/SolutionRoadSteps.h"

#include "app/document/SpectrometerDocumentManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>

namespace {

using namespace SolutionRoad;

// The strings the refusal is made of: "Error", "The file "%1" could not be opened: %2" and the
// reasons a data entry gives.
enum : unsigned {
    ErrorTitle = 11091,
    NotOpenedFormat = 11242,
    EntryMissing = 11258,
    EntryShort = 11259,
    EntryTwice = 11261,
};

// Python's damaged copies of the demo (argv[1]) in a folder (argv[2]): the entry holding the values
// of the solution run (argv[3]) in the absorbance spectra, as main.xml names it, is removed,
// truncated to half its values, emptied, or named by the run's transmittance spectrum too. Prints
// the entry's name and its number of values.
const char *const Damage = R"PY(
import os, sys, zipfile
import xml.etree.ElementTree as ET
demo, folder, run = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(demo) as z:
    entries = [(i.filename, z.read(i)) for i in z.infolist()]
main = dict(entries)['main.xml']
root = ET.fromstring(main)
def spectrum(name):
    for source in root.iter('DataSource'):
        if source.get('LongName') == name and source.get('DataMeasExpectsFramedData') == 'TRUE':
            for data_set in source.iter('DataSet'):
                if data_set.get('DataGroupNumber') == run:
                    return data_set.find('DataSegmentElement/DependentStorageElement')
absorbance, transmittance = spectrum('Absorbance'), spectrum('Transmittance')
entry, count = absorbance.get('FileName'), int(absorbance.get('DataCacheDataSize'))
def write(name, body=lambda n, b: b, xml=main):
    with zipfile.ZipFile(os.path.join(folder, name + '.pr'), 'w', zipfile.ZIP_DEFLATED) as z:
        for n, b in entries:
            if n == 'main.xml':
                z.writestr(n, xml)
            elif body(n, b) is not None:
                z.writestr(n, body(n, b))
write('removed', lambda n, b: None if n == entry else b)
write('truncated', lambda n, b: b[:12 * (count // 2)] if n == entry else b)
write('emptied', lambda n, b: b'' if n == entry else b)
transmittance.set('FileName', entry)
write('twice', xml=ET.tostring(root))
print(entry, count)
)PY";

class DocumentRoadDamaged : public Fixture {
protected:
    static QByteArray Hash(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    }
};

}  // namespace

TEST_F(DocumentRoadDamaged, DamagedEntriesAreRefusedAndNothingIsWritten) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    mBus.reset();
    Start();
    CollectPageWarnings();
    ASSERT_NO_FATAL_FAILURE(Open(demo));
    const QStringList names = LegendNames();
    unsigned solution = 0;
    ASSERT_TRUE(SolutionView()->GetActiveRunNumber(solution));

    const QString folder = mEnvironment.File(QStringLiteral("damaged"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray said;
    ASSERT_TRUE(RunPython(QString::fromLatin1(Damage), &said, {demo, folder, QString::number(solution)}))
        << said.constData();
    const QStringList written = QString::fromUtf8(said).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(written.size(), 2) << said.constData();
    const QString entry = written[0], count = written[1];

    // Each error box is read, the first grabbed with the window under it, and answered with OK.
    QStringList boxes;
    bool grabbed = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, Window(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        if (!grabbed) {
            grabbed = true;
            const QImage screen = box->screen()->grabWindow(0).toImage();
            EXPECT_TRUE(screen.copy(Window()->frameGeometry())
                            .save(PrismTest::ScreenshotPath(QStringLiteral("document-road-damaged-refused.png"))));
        }
        boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
        box->done(QMessageBox::Ok);
    });
    answer.start(50);
    const QString absorbance = QStringLiteral("Absorbance");
    const struct {
        const char *name;
        QString reason;
    } cases[] = {
        {"removed", Text(EntryMissing).arg(entry, count, absorbance)},
        {"truncated", Text(EntryShort).arg(entry, QString::number(count.toUInt() / 2), count, absorbance)},
        {"emptied", Text(EntryShort).arg(entry, QStringLiteral("0"), count, absorbance)},
        {"twice", Text(EntryTwice).arg(entry, absorbance, QStringLiteral("Transmittance"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".pr");
        const QByteArray before = Hash(path);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(DocumentMenu(1, path));
        ASSERT_TRUE(WaitFor([&] { return !boxes.isEmpty(); }));
        ProcessPostedEvents();
        EXPECT_EQ(boxes.size(), 1) << qPrintable(boxes.join('\n'));
        // The box names the file, the entry and what of it is missing.
        EXPECT_EQ(boxes.value(0).toStdString(),
                  (Text(ErrorTitle) + QStringLiteral(": ") + Text(NotOpenedFormat).arg(QDir::toNativeSeparators(path), c.reason))
                      .toStdString());
        // Nothing written: the damaged file and its folder as they were; the demo still open.
        EXPECT_EQ(Hash(path), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), files);
        EXPECT_EQ(App()->GetDocumentManager()->GetCurrentFilePath(), demo);
        EXPECT_EQ(Window()->windowFilePath(), demo);
        EXPECT_EQ(LegendNames(), names);
        EXPECT_FALSE(Control()->IsExperimentChanged());
    }
    answer.stop();
    EXPECT_TRUE(grabbed);

    // The demo on screen is whole: saved under another name, it keeps all the demo held.
    const QString copy = mEnvironment.File(QStringLiteral("after-refusals.pr"));
    ASSERT_NO_FATAL_FAILURE(DocumentMenu(3, copy));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(copy); }));
    const QByteArray verdict = KeptDocument::Verdict(demo, copy, KeptDocument::Growth::NotCounted);
    EXPECT_TRUE(verdict.startsWith("ok")) << verdict.constData();
}
