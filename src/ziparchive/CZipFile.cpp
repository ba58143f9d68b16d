/*
 * Wraps one POSIX descriptor, with -1 for closed, and turns failed system calls into exceptions.
 * Open closes whatever was open before; seeking, reading and writing then share the descriptor's
 * single file offset. Read and Write loop because the system may transfer less than asked, so a
 * caller sees a short count from Read just at the end of the file.
 */
#include "ziparchive/CZipFile.h"

#include "ziparchive/CZipException.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CZipFile::CZipFile(const char *path, unsigned mode) {
    Open(path, mode, true);
}

CZipFile::~CZipFile() {
    if (IsClosed())
        return;
    try {
        Close();
    } catch (const CZipException &) {
        // A destructor cannot report; callers that care close explicitly.
    }
}

void CZipFile::ThrowError() const {
    // Some calls fail without setting errno (a write that made no progress); never report 0.
    if (errno == 0)
        errno = EIO;
    throw CZipException(errno, m_szFileName);
}

bool CZipFile::Open(const char *path, unsigned mode, bool throwOnError) {
    if (!IsClosed())
        Close();
    int flags = O_CLOEXEC;
    // The low two bits choose the access; the share flags lie above them and have no effect here.
    switch (mode & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
    }
    if (mode & modeCreate)
        flags |= O_CREAT;
    // Opening for writing empties an existing file unless modeNoTruncate is given, even with
    // modeReadWrite.
    if ((mode & 3) != modeRead && !(mode & modeNoTruncate))
        flags |= O_TRUNC;
    if (mode & modeNoFollow)
        flags |= O_NOFOLLOW;
    int fd;
    do
        fd = ::open(path, flags, 0644);
    while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        if (throwOnError)
            throw CZipException(errno, path);
        return false;
    }
    m_hFile = fd;
    m_szFileName = path;
    return true;
}

void CZipFile::Close() {
    if (IsClosed())
        return;
    const int fd = m_hFile;
    // Marked closed before the call, so that after a throw the destructor does not close the same
    // number again, which may by then belong to another file.
    m_hFile = -1;
    // close() is not retried on EINTR: the descriptor is gone either way on Linux.
    if (::close(fd) != 0 && errno != EINTR) {
        const CZipString path = m_szFileName;
        m_szFileName.clear();
        throw CZipException(errno, path);
    }
    m_szFileName.clear();
}

void CZipFile::Flush() {
    if (::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS)
        ThrowError();  // EINVAL/EROFS: the file (a device, a pipe) does not support syncing
}

ZIP_FILE_USIZE CZipFile::GetPosition() const {
    const off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos == -1)
        ThrowError();
    return ZIP_FILE_USIZE(pos);
}

ZIP_FILE_USIZE CZipFile::Seek(ZIP_FILE_SIZE offset, int from) {
    const int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(m_hFile, off_t(offset), whence);
    if (pos == -1)
        ThrowError();
    return ZIP_FILE_USIZE(pos);
}

// Measures by seeking to the end and back, so the shared offset moves for a moment even though the
// method is const.
ZIP_FILE_USIZE CZipFile::GetLength() const {
    const off_t pos = ::lseek(m_hFile, 0, SEEK_CUR);
    if (pos == -1)
        ThrowError();
    const off_t end = ::lseek(m_hFile, 0, SEEK_END);
    if (end == -1)
        ThrowError();
    if (::lseek(m_hFile, pos, SEEK_SET) == -1)
        ThrowError();
    return ZIP_FILE_USIZE(end);
}

// The file offset stays where it is and may lie past the new end after shortening.
void CZipFile::SetLength(ZIP_FILE_USIZE length) {
    int result;
    do
        result = ::ftruncate(m_hFile, off_t(length));
    while (result != 0 && errno == EINTR);
    if (result != 0)
        ThrowError();
}

unsigned CZipFile::Read(void *buffer, unsigned size) {
    if (size == 0)
        return 0;
    char *out = static_cast<char *>(buffer);
    unsigned done = 0;
    while (done < size) {
        // Cleared so that ThrowError cannot report an error left by an earlier call.
        errno = 0;
        // If 60 of 100 bytes arrive, the next round asks for 40 at out + 60.
        const ssize_t n = ::read(m_hFile, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowError();
        }
        if (n == 0)
            break;  // end of file: a short read is no error
        done += unsigned(n);
    }
    return done;
}

void CZipFile::Write(const void *buffer, unsigned size) {
    const char *in = static_cast<const char *>(buffer);
    unsigned done = 0;
    while (done < size) {
        errno = 0;
        const ssize_t n = ::write(m_hFile, in + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowError();
        }
        if (n == 0) {
            // No progress and no error: the device is full in all but name.
            errno = ENOSPC;
            ThrowError();
        }
        done += unsigned(n);
    }
}
