#include "base/log/ZMessageOutput.h"

#include "base/module/ZSystemFolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

const QString ZMessageOutput::sDebugMsg = QStringLiteral("Debug: %1\n");
const QString ZMessageOutput::sInfoMsg = QStringLiteral("Info:  %1\n");
const QString ZMessageOutput::sWarningMsg = QStringLiteral("Warning: %1\n");
const QString ZMessageOutput::sCriticalMsg = QStringLiteral("Critical: %1\n");
const QString ZMessageOutput::sFatalMsg = QStringLiteral("Fatal: %1\n");

char ZMessageOutput::sOutputBuffer[ZMessageOutput::sOutputBufferSize];
std::mutex ZMessageOutput::sOutputMutex;

QString ZMessageOutput::BuildLogPathName(const QString &name) {
    const QString folder = ZSystemFolders::GetMakerApplicationPath(name);
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name + QStringLiteral(".log"));
}

QString ZMessageOutput::BuildPreviousLogPathName(const QString &name) {
    return BuildLogPathName(name) + QStringLiteral(".1");
}

// Earlier versions logged below a maker's folder of their own; its log goes, and so does the folder
// when nothing else is in it.
static void RemoveFormerLog(const QString &name) {
    const QString base = ZSystemFolders::GetLocalApplicationSupportPath();
    if (base.isEmpty())
        return;
    const QString maker = base + QLatin1Char('/') + QLatin1String(ZSystemFolders::sFormerMakerFolderName);
    const QString folder = maker + QLatin1Char('/') + name;
    if (QFileInfo(maker).isSymLink() || QFileInfo(folder).isSymLink() || !QFileInfo(folder).isDir())
        return;
    const QString log = folder + QLatin1Char('/') + name + QStringLiteral(".log");
    QFile::remove(log);
    QFile::remove(log + QStringLiteral(".1"));
    QDir().rmdir(folder);  // only when empty
    QDir().rmdir(maker);
}

bool ZMessageOutput::initialize(const QString &name) {
    const QString path = BuildLogPathName(name);
    // On a first start the folder does not exist yet; without it the run would go unlogged.
    ZSystemFolders::MakePrivatePath(QFileInfo(path).absolutePath());
    RemoveFormerLog(name);
    // The previous run's log stays beside the new one, for a run that ended badly.
    const QByteArray native = QFile::encodeName(path);
    const QByteArray previous = QFile::encodeName(BuildPreviousLogPathName(name));
    const bool kept = ::rename(native.constData(), previous.constData()) == 0 || errno == ENOENT;

    // Open first and then take over descriptor 2: a failed open leaves standard error usable,
    // where reopening the stream in place would close it.
    bool opened = false;
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::fflush(stderr);
        opened = ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
        ::close(fd);
    }
    qInstallMessageHandler(&ZMessageOutput::output);
    if (!opened)
        qWarning() << "ZMessageOutput::initialize: cannot open the log file" << path;
    if (!kept)
        qWarning() << "ZMessageOutput::initialize: cannot keep the previous log as" << QFile::decodeName(previous);
    return opened;
}

void ZMessageOutput::output(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    Q_UNUSED(context)
    QString text;
    switch (type) {
    case QtDebugMsg:
        text = sDebugMsg.arg(message, 0, QLatin1Char(' '));
        break;
    case QtInfoMsg:
        text = sInfoMsg.arg(message, 0, QLatin1Char(' '));
        break;
    case QtWarningMsg:
        text = sWarningMsg.arg(message, 0, QLatin1Char(' '));
        break;
    case QtCriticalMsg:
        text = sCriticalMsg.arg(message, 0, QLatin1Char(' '));
        break;
    case QtFatalMsg:
        text = sFatalMsg.arg(message, 0, QLatin1Char(' '));
        break;
    }
    {
        std::scoped_lock lock(sOutputMutex);
        WriteLocked(text);
    }
    if (type == QtFatalMsg)
        std::abort();
}

// Writes text as UTF-8 and flushes. Surrogate pairs become one code point; a lone surrogate, which
// has no UTF-8 form, becomes U+FFFD.
void ZMessageOutput::WriteLocked(const QString &text) {
    const QChar *chars = text.constData();
    const int count = text.size();
    int used = 0;
    for (int i = 0; i < count; ++i) {
        char32_t code = chars[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < count && chars[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(chars[i], chars[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(code)) {
            code = 0xFFFD;
        }

        if (used > sOutputBufferSize - 4) {
            std::fwrite(sOutputBuffer, 1, size_t(used), stderr);
            used = 0;
        }
        char *out = sOutputBuffer + used;
        if (code < 0x80) {
            out[0] = char(code);
            used += 1;
        } else if (code < 0x800) {
            out[0] = char(0xC0 | (code >> 6));
            out[1] = char(0x80 | (code & 0x3F));
            used += 2;
        } else if (code < 0x10000) {
            out[0] = char(0xE0 | (code >> 12));
            out[1] = char(0x80 | ((code >> 6) & 0x3F));
            out[2] = char(0x80 | (code & 0x3F));
            used += 3;
        } else {
            out[0] = char(0xF0 | (code >> 18));
            out[1] = char(0x80 | ((code >> 12) & 0x3F));
            out[2] = char(0x80 | ((code >> 6) & 0x3F));
            out[3] = char(0x80 | (code & 0x3F));
            used += 4;
        }
    }
    if (used > 0)
        std::fwrite(sOutputBuffer, 1, size_t(used), stderr);
    std::fflush(stderr);
}
