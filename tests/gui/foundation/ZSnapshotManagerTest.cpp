/*
 * Tests the snapshot journal against a real staging folder: naming and scaling pictures, saving to
 * XML, opening it again, and refusing file names or pictures it must not read. The journal is a
 * singleton and the staging path is global, so the JournalTest fixture gives each test a temporary
 * folder and clears the journal before and after it. Pictures are staged as files when they are
 * added, and the saved XML refers to them by names relative to the staging folder. Clearing the
 * journal leaves those files in place, and several tests build on that. Python reads the saved
 * journal and its PNG files as an independent check.
 */
#include "gui/foundation/ZSnapshotManager.h"
#include "gui/foundation/ZSnapshot.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "support/StagingEnvironment.h"

#include <QDomDocument>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace {

// A staging folder with its sub-folders and an empty journal.
class JournalTest : public testing::Test {
protected:
    // The order matters: the folder must exist before it becomes the staging path, and its
    // sub-folders before a test adds pictures. Clearing comes last and sets the index back to 0,
    // since the singleton may still hold what an earlier user left.
    void SetUp() override {
        QDir(mStaging.path()).mkpath(QStringLiteral("stage"));
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.filePath(QStringLiteral("stage"))));
        ZModuleInstance::CreateStagingSubDirectories();
        Journal()->ClearSnapshots();
    }
    // Snapshots point into this test's temporary folder, which is removed with the fixture, so
    // none may be left over.
    void TearDown() override { Journal()->ClearSnapshots(); }

    static ZSnapshotManager *Journal() { return ZSnapshotManager::Instance(); }
    // The outline gives the picture more than one colour. The temporary painter ends with its
    // statement, so the pixmap is no longer being painted on when it is returned.
    static QPixmap Picture(int w, int h, QColor colour = Qt::darkCyan) {
        QPixmap picture(w, h);
        picture.fill(colour);
        QPainter(&picture).drawEllipse(2, 2, w - 4, h - 4);
        return picture;
    }
    QString Images() const { return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Images).absolutePath(); }
    // The caller passes the document in because the returned element is a handle into its tree and
    // must not outlive it.
    QDomElement SavedJournal(QDomDocument &dom) {
        QDomElement element = dom.createElement(QStringLiteral("SnapshotManager"));
        dom.appendChild(element);
        Journal()->Save(element);
        return element;
    }
    QDomElement Parse(QDomDocument &dom, const QString &xml) {
        EXPECT_TRUE(dom.setContent(xml));
        return dom.documentElement();
    }

    QTemporaryDir mStaging;
};

}  // namespace

TEST_F(JournalTest, RegistersAsTheDocumentsJournal) {
    // The global accessor must give the same object as the singleton, seen through its interface.
    EXPECT_EQ(SnapshotManager(), static_cast<ISnapshotManager *>(Journal()));
}

TEST_F(JournalTest, StagingNamesIndexesAndScaling) {
    Journal()->AddSnapshot(Picture(400, 300), QString(), QDateTime::currentDateTime(), QStringLiteral("first"));
    EXPECT_EQ(Journal()->GetNextSnapshotIndex(), 1);
    EXPECT_EQ(Journal()->GetSnapShot(0)->GetImageFilePath(), Images() + QStringLiteral("/JournalSnapshot0.png"));
    struct Case {
        QSize request, result;
    };
    // A picture is fitted into the request with its proportions kept: for 200 x 100 the height
    // limits it, 100 * 400 / 300 = 133 wide; for 100 x 300 the width does, 100 * 300 / 400 = 75
    // high. A request with a side of 0 or -1 gets the full size.
    const Case sizes[] = {{{-1, -1}, {400, 300}}, {{200, 100}, {133, 100}}, {{0, 100}, {400, 300}}, {{100, 300}, {100, 75}}};
    for (const Case &c : sizes) {
        QPixmap picture;
        ASSERT_TRUE(Journal()->GetSnapshotPixmap(0, c.request, picture));
        EXPECT_EQ(picture.size(), c.result) << c.request.width() << "x" << c.request.height();
    }
    // With the index at 3 and file 3 present, the next file is 4 and the index 5.
    Journal()->AddSnapshot(Picture(10, 10), QString(), QDateTime(), QStringLiteral("second"));
    Journal()->AddSnapshot(Picture(10, 10), QString(), QDateTime(), QStringLiteral("third"));
    // An empty file serves as the marker: if the fourth picture were written over it, its size
    // would no longer be 0.
    QFile(Images() + QStringLiteral("/JournalSnapshot3.png")).open(QIODevice::WriteOnly);
    Journal()->AddSnapshot(Picture(10, 10), QString(), QDateTime(), QStringLiteral("fourth"));
    EXPECT_TRUE(Journal()->GetSnapShot(3)->GetImageFilePath().endsWith(QStringLiteral("/JournalSnapshot4.png")));
    EXPECT_EQ(Journal()->GetNextSnapshotIndex(), 5);
    EXPECT_EQ(QFile(Images() + QStringLiteral("/JournalSnapshot3.png")).size(), 0) << "never overwritten";

    // Removing keeps the order and the index; bad indexes change nothing.
    EXPECT_TRUE(Journal()->RemoveSnapshot(1));
    // Seeded so that the loop can show that failed calls leave their output arguments untouched.
    QString annotation = QStringLiteral("untouched");
    QPixmap picture;
    // Three snapshots are left after the removal, so 3 is the first index past the end.
    for (int bad : {-1, 3}) {
        EXPECT_FALSE(Journal()->RemoveSnapshot(bad));
        EXPECT_EQ(Journal()->GetSnapShot(bad), nullptr);
        EXPECT_FALSE(Journal()->GetSnapshotAnnotation(bad, annotation));
        EXPECT_FALSE(Journal()->GetSnapshotPixmap(bad, QSize(), picture));
    }
    EXPECT_EQ(annotation, QStringLiteral("untouched"));
    EXPECT_TRUE(picture.isNull());
    QStringList annotations;
    for (int i = 0; i < Journal()->GetSnapshotCount(); ++i) {
        ASSERT_TRUE(Journal()->GetSnapshotAnnotation(i, annotation));
        annotations << annotation;
    }
    EXPECT_EQ(annotations, (QStringList{"first", "third", "fourth"}));
    EXPECT_EQ(Journal()->GetNextSnapshotIndex(), 5);
    EXPECT_TRUE(QFile::exists(Images() + QStringLiteral("/JournalSnapshot1.png"))) << "the removed picture's file stays";
    Journal()->ClearSnapshots();
    EXPECT_EQ(Journal()->GetSnapshotCount(), 0);
    // Clearing starts the index at 0 again, which removing a single snapshot did not do.
    EXPECT_EQ(Journal()->GetNextSnapshotIndex(), 0);
}

// Saved journal read by Python's xml.etree, the pictures' sizes from their IHDR, the times from datetime.
TEST_F(JournalTest, SavesWhatPythonReadsAndOpensItBack) {
    // The 891 milliseconds would round up to the next second, so the later comparison shows that
    // they are cut off.
    const QDateTime first(QDate(2024, 2, 29), QTime(13, 45, 7, 891), Qt::UTC);
    const QDateTime second(QDate(2031, 12, 31), QTime(23, 59, 59), Qt::UTC);
    // The markup and the ampersand have to survive XML escaping on the way out and back.
    Journal()->AddSnapshot(Picture(320, 200), QString(), first, QStringLiteral("Absorbance<br>run 1 & 2"));
    Journal()->AddSnapshot(Picture(64, 48, Qt::red), QStringLiteral("Title"), second, QStringLiteral("second"));
    QDomDocument dom;
    SavedJournal(dom);
    const QString xmlPath = mStaging.filePath(QStringLiteral("journal.xml"));
    QFile xml(xmlPath);
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(dom.toByteArray());
    xml.close();
    // The script looks up each picture by its saved name below the stage folder and takes the size
    // from the PNG header itself. Spaces in annotations become underscores because a space
    // separates the fields of its output and a bar separates the snapshots.
    const QString script = QStringLiteral(R"(
import struct, sys, os
import xml.etree.ElementTree as ET
from datetime import datetime, timezone
root = ET.parse(sys.argv[1]).getroot()
stage = sys.argv[2]
assert root.tag == 'SnapshotManager' and root.get('NextSnapshotIndex') == '2'
expected = [int(datetime(2024, 2, 29, 13, 45, 7, tzinfo=timezone.utc).timestamp()),
            int(datetime(2031, 12, 31, 23, 59, 59, tzinfo=timezone.utc).timestamp())]
out = []
for snap, when in zip(root.findall('Snapshot'), expected):
    assert int(snap.get('SnapshotDateTime')) == when, (snap.get('SnapshotDateTime'), when)
    name = snap.find('SnapshotImage').get('FileName')
    data = open(os.path.join(stage, name), 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n' and data[12:16] == b'IHDR'
    w, h = struct.unpack('>II', data[16:24])
    out.append('%s %s %dx%d' % (name, snap.get('SnapshotAnnotation').replace(' ', '_'), w, h))
print('|'.join(out))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {xmlPath, mStaging.filePath(QStringLiteral("stage"))})) << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("images/JournalSnapshot0.png Absorbance<br>run_1_&_2 320x200|"
                                        "images/JournalSnapshot1.png second 64x48"));

    // Loaded straight from the staged file as the reference for the reopened picture.
    const QImage staged(Images() + QStringLiteral("/JournalSnapshot1.png"));
    Journal()->ClearSnapshots();
    QDomDocument reread;
    // Parsed anew from text, so the journal is opened from what a file would hold and not from the
    // nodes that Save built.
    QDomElement element = Parse(reread, dom.toString());
    Journal()->Open(element);
    ASSERT_EQ(Journal()->GetSnapshotCount(), 2);
    EXPECT_EQ(Journal()->GetNextSnapshotIndex(), 2);
    // The saved time counts whole seconds, so the 891 milliseconds are gone.
    EXPECT_EQ(Journal()->GetSnapShot(0)->GetDateTime(), first.addMSecs(-891));  // to the second
    EXPECT_EQ(Journal()->GetSnapShot(1)->GetDateTime(), second);
    EXPECT_EQ(Journal()->GetSnapShot(1)->GetTitle(), QStringLiteral("Title"));
    EXPECT_EQ(Journal()->GetSnapShot(0)->GetAnnotation(), QStringLiteral("Absorbance<br>run 1 & 2"));
    // Both sides are brought to one pixel format, because images that differ in format would not
    // compare equal.
    EXPECT_EQ(Journal()->GetSnapShot(1)->GetPicture().toImage().convertToFormat(QImage::Format_RGB32),
              staged.convertToFormat(QImage::Format_RGB32));

    // An empty journal saves only its index.
    Journal()->ClearSnapshots();
    QDomDocument empty;
    const QDomElement saved = SavedJournal(empty);
    EXPECT_EQ(saved.attributes().count(), 1);
    EXPECT_EQ(saved.attribute(QStringLiteral("NextSnapshotIndex")), QStringLiteral("0"));
    EXPECT_FALSE(saved.hasChildNodes());
}

TEST_F(JournalTest, OpensDefaultsAndBackslashes) {
    // Leaves files 0, 1 and 2 behind for the cases below. The third has its own size, 31 x 21, so
    // a case that opens file 2 can be told from one that opens another.
    Journal()->AddSnapshot(Picture(30, 20), QString(), QDateTime(), QString());
    Journal()->AddSnapshot(Picture(30, 20), QString(), QDateTime(), QString());
    Journal()->AddSnapshot(Picture(31, 21), QString(), QDateTime(), QString());
    Journal()->ClearSnapshots();
    // An invalid time means that the case holds no snapshot and checks the index alone; an invalid
    // picture size means that an empty picture is expected.
    struct Case {
        const char *name;
        QString xml;
        QDateTime time;
        QSize picture;
        QString pathEnd;
        int next;
    };
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // A missing or unreadable time falls back to the epoch, and 86400 seconds are one day after
    // it. An index that is absent, negative or beyond the range of int, such as 4294967295,
    // becomes 0, while INT_MAX - 1 is still kept.
    const Case cases[] = {
        {"no time, no image", "<SnapshotManager NextSnapshotIndex='7'><Snapshot/></SnapshotManager>", epoch, QSize(), QString(), 7},
        {"backslashes", "<SnapshotManager NextSnapshotIndex='3'><Snapshot SnapshotDateTime='86400'>"
                        "<SnapshotImage FileName='images\\JournalSnapshot2.png'/></Snapshot></SnapshotManager>",
         epoch.addDays(1), QSize(31, 21), "/images/JournalSnapshot2.png", 3},
        {"missing file keeps its path", "<SnapshotManager><Snapshot SnapshotDateTime='x'><SnapshotImage FileName='images/JournalSnapshot9.png'/>"
                                        "</Snapshot></SnapshotManager>", epoch, QSize(), "/images/JournalSnapshot9.png", 0},
        {"index past the largest name", "<SnapshotManager NextSnapshotIndex='4294967295'/>", QDateTime(), QSize(), QString(), 0},
        {"largest index kept", "<SnapshotManager NextSnapshotIndex='2147483646'/>", QDateTime(), QSize(), QString(), INT_MAX - 1},
        {"not a number", "<SnapshotManager NextSnapshotIndex='-3'/>", QDateTime(), QSize(), QString(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture quiet;
        Journal()->ClearSnapshots();
        QDomDocument dom;
        QDomElement element = Parse(dom, c.xml);
        Journal()->Open(element);
        EXPECT_EQ(Journal()->GetNextSnapshotIndex(), c.next);
        if (!c.time.isValid())
            continue;
        ASSERT_EQ(Journal()->GetSnapshotCount(), 1);
        const ZSnapshot *snapshot = Journal()->GetSnapShot(0);
        EXPECT_EQ(snapshot->GetDateTime(), c.time);
        // An empty pixmap reports 0 x 0, but a default QSize is -1 x -1, so the expected value has
        // to be translated.
        EXPECT_EQ(snapshot->GetPicture().size(), c.picture.isValid() ? c.picture : QSize(0, 0));
        if (c.pathEnd.isEmpty()) {
            EXPECT_TRUE(snapshot->GetImageFilePath().isEmpty());
        } else {
            // The temporary folder has a new name on each run, so just the end of the path is
            // compared.
            EXPECT_TRUE(snapshot->GetImageFilePath().endsWith(c.pathEnd)) << snapshot->GetImageFilePath().toStdString();
        }
    }
    // The largest index wraps to 0 instead of naming a negative file.
    Journal()->ClearSnapshots();
    QDomDocument largest;
    QDomElement element = Parse(largest, QStringLiteral("<SnapshotManager NextSnapshotIndex='2147483646'/>"));
    Journal()->Open(element);
    Journal()->AddSnapshot(Picture(5, 5), QString(), QDateTime(), QString());
    EXPECT_TRUE(Journal()->GetSnapShot(0)->GetImageFilePath().endsWith(QStringLiteral("/JournalSnapshot2147483646.png")));
    // After 2147483646 the index is back at 0; the search then passes the files 0, 1 and 2 from
    // the start of this test and settles on 3.
    Journal()->AddSnapshot(Picture(5, 5), QString(), QDateTime(), QString());
    EXPECT_TRUE(Journal()->GetSnapShot(1)->GetImageFilePath().endsWith(QStringLiteral("/JournalSnapshot3.png")))
        << "0 to 2 are taken";
}

// Names from a document that would read outside the staging "images" folder, or decode a huge
// picture: an empty picture and path and a warning.
TEST_F(JournalTest, RefusesHostileFileNames) {
    // Real pictures are put where the names below lead: beside the stage folder, inside it, behind
    // a link and in a sub-folder of "images". Otherwise a name could fail just because its file is
    // missing, and the test would prove nothing.
    QTemporaryDir outside;
    const QString secret = outside.filePath(QStringLiteral("x.png"));
    Picture(8, 8).save(secret);
    QFile::copy(secret, mStaging.filePath(QStringLiteral("x.png")));
    QFile::copy(secret, mStaging.filePath(QStringLiteral("stage/x.png")));
    QFile::link(secret, Images() + QStringLiteral("/link.png"));
    QDir(Images()).mkdir(QStringLiteral("sub"));
    QFile::copy(secret, Images() + QStringLiteral("/sub/y.png"));
    const QString huge = Images() + QStringLiteral("/huge.png");
    QByteArray out;
    // Writes a tiny PNG whose header claims 100000 x 100000 pixels of 3 bytes, about 30 GB once
    // decoded. The checksums are right, so the file is not turned down for a damaged chunk.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)
data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0' * 301)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(data)
)"), &out, {huge})) << out.constData();
    // The paths are relative to the stage folder: "images/../x.png" leads to the copy inside it
    // and "images/../../x.png" to the one beside it. The last name does the same with backslashes,
    // which the journal also accepts as separators.
    const char *const names[] = {"../x.png", "/etc/passwd", "images/../../x.png", "images/../x.png", "images/link.png",
                                 "images/sub/y.png", "images/huge.png", "images/..", "images\\..\\x.png"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        Journal()->ClearSnapshots();
        QDomDocument dom;
        QDomElement element = Parse(dom, QStringLiteral("<SnapshotManager><Snapshot><SnapshotImage FileName=\"%1\"/></Snapshot></SnapshotManager>")
                                             .arg(QString::fromLatin1(name)));
        MessageCapture capture;
        Journal()->Open(element);
        // The snapshot itself is kept, without its picture, so one bad name does not cost the user
        // the entry.
        ASSERT_EQ(Journal()->GetSnapshotCount(), 1);
        EXPECT_TRUE(Journal()->GetSnapShot(0)->GetPicture().isNull());
        // The huge file lies directly in "images", so its name is a proper one; here the picture
        // alone has to be empty.
        if (QByteArray(name) != "images/huge.png") {
            EXPECT_TRUE(Journal()->GetSnapShot(0)->GetImageFilePath().isEmpty())
                << Journal()->GetSnapShot(0)->GetImageFilePath().toStdString();
        }
        // One warning among the captured messages is enough; its wording is not checked.
        bool warned = false;
        for (const MessageCapture::Message &m : capture.Messages())
            warned = warned || m.type == QtWarningMsg;
        EXPECT_TRUE(warned);
    }
}

TEST_F(JournalTest, APictureThatCannotBeWrittenIsWrittenAgainBeforeASave) {
    // "images" is a file: nothing can be written below it, not even by root.
    QDir(Images()).removeRecursively();
    QFile blocker(Images());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        MessageCapture capture;
        Journal()->AddSnapshot(Picture(20, 10), QString(), QDateTime(), QStringLiteral("pending"));
        // The failed write is reported at once, but the snapshot stays in the journal with its
        // picture in memory.
        EXPECT_FALSE(capture.Messages().isEmpty());
        QString problem;
        // The obstacle is still there, so the retry fails too and names the file it could not
        // write.
        EXPECT_FALSE(Journal()->StagePendingImages(&problem));
        EXPECT_TRUE(problem.contains(QStringLiteral("JournalSnapshot0.png"))) << problem.toStdString();
    }
    EXPECT_EQ(Journal()->GetSnapshotCount(), 1);
    // Clears the way: the blocking file has to go before a folder of the same name can be created.
    ASSERT_TRUE(QFile::remove(Images()));
    ZModuleInstance::CreateStagingSubDirectories();
    QString problem;
    EXPECT_TRUE(Journal()->StagePendingImages(&problem));
    // Read back from disk, which shows that the retry wrote the picture kept in memory.
    EXPECT_EQ(QImage(Journal()->GetSnapShot(0)->GetImageFilePath()).size(), QSize(20, 10));
    // With the picture written, a further call has nothing left to do and still reports success.
    EXPECT_TRUE(Journal()->StagePendingImages(&problem));
}
