#pragma once
// The demo document that prdoc records, as its recorder and the window tests that open it both
// know it: the dye it shows, the standards kept of it on the Concentration page, and what prdoc
// prints of what it wrote.

#include "data/storage/IDataRead.h"
#include "data/storage/ZDataSet.h"

#include "support/TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <cstdio>

namespace DemoDocument {

// The dye: absorbance AbsorbancePerConcentration x c at BandNm, a band BandWidthNm wide.
constexpr double BandNm = 520.0;
constexpr double BandWidthNm = 45.0;
constexpr double AbsorbancePerConcentration = 1.2;
// The standards, kept in this order in the rows of the standards table: the table's own
// prefilled concentrations, so that nothing is typed.
inline QVector<double> StandardConcentrations() {
    return {0.2, 0.4, 0.6, 0.8};
}
// The run type of a concentration run, as prdoc prints it.
constexpr int ConcentrationRunType = 3;

// The values kept in a data set so far, in order (the live value not yet kept left out).
inline QVector<double> KeptValues(ZDataSet *set) {
    QVector<double> values;
    ZData::IDataRead *read = set ? set->GetDataRead() : nullptr;
    for (unsigned i = 0; read && i < set->GetNonPreviewDataSize(); ++i) {
        ZDataValue value;
        if (read->GetDataAtIndex(i, value) == ZData::DataError::NoError)
            values << value.GetNumber();
    }
    return values;
}

// The times at which those values were kept, in the same order.
inline QVector<double> KeptTimes(ZDataSet *set) {
    QVector<double> times;
    ZData::IDataRead *read = set ? set->GetDataRead() : nullptr;
    for (unsigned i = 0; read && i < set->GetNonPreviewDataSize(); ++i) {
        ZDataValue time;
        if (read->GetIndependentValueAtIndex(i, time) == ZData::DataError::NoError)
            times << time.GetNumber();
    }
    return times;
}

// prdoc's lines for the standards: "standard <row>: <concentration as the table shows it>
// <absorbance kept, in full>".
inline QByteArray StandardLine(int row, const QString &concentration, double absorbance) {
    return QStringLiteral("standard %1: %2 %3\n").arg(row).arg(concentration).arg(absorbance, 0, 'g', 17).toUtf8();
}

// What prdoc says it wrote: its runs and its standards.
struct Written {
    struct Standard {
        QString concentration;  // as the table showed it
        double absorbance = 0;
    };
    QList<Standard> standards;
    unsigned concentrationRun = 0;  // 0 when prdoc named none

    static Written Read(const QByteArray &said) {
        Written written;
        for (const QByteArray &line : said.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (line.startsWith("standard ") && words.size() == 4)
                written.standards << Standard{QString::fromLatin1(words[2]), words[3].toDouble()};
            if (line.startsWith("run ") && line.endsWith("run type " + QByteArray::number(ConcentrationRunType)))
                written.concentrationRun = words.value(1).toUInt();
        }
        return written;
    }
};

// What prdoc said it wrote into the demo document (empty until Write ran).
inline QByteArray &Said() {
    static QByteArray said;
    return said;
}

// The demo document prdoc records, written to `path`; false when prdoc failed, which it reports.
// It is recorded once a process (a recording of half a minute) and kept in memory: each test's
// staging folder goes with the test.
inline bool Write(const QString &path) {
    static QByteArray bytes;
    if (bytes.isEmpty()) {
        QTemporaryDir folder;
        const QString demo = folder.filePath(QStringLiteral("demo.pr"));
        QProcess prdoc;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        prdoc.setProcessEnvironment(environment);
        prdoc.start(PrismTest::PrdocPath(), {QStringLiteral("demo"), demo});
        const bool finished = prdoc.waitForFinished(600000);
        Said() = prdoc.readAllStandardOutput();
        std::printf("prdoc demo:\n%s%s", Said().constData(), prdoc.readAllStandardError().constData());
        QFile made(demo);
        if (!finished || prdoc.exitCode() != 0 || !made.open(QIODevice::ReadOnly))
            return false;
        bytes = made.readAll();
    }
    QFile file(path);
    return bytes.size() > 100000 && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace DemoDocument
