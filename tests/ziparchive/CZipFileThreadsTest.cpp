/*
 * Sends a megabyte through a named pipe between two threads while one of them keeps signalling the
 * other. The test thread is the one interrupted in both rounds: it writes in the first and reads
 * in the second, while the helper serves the other end in pieces of 4096 bytes. Opening a pipe
 * waits for the other end, so both threads must reach Open before either goes on.
 */
#include "ziparchive/CZipFile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Has to exist although it does nothing: an ignored signal would not interrupt a system call, and
// the default action of SIGUSR1 ends the process.
void Interrupted(int) {}

// Installs a do-nothing handler without SA_RESTART, so that a blocked read or write returns early.
class Interrupts {
public:
    Interrupts() {
        // The braces zero sa_flags, which is what leaves SA_RESTART off.
        struct sigaction action {};
        action.sa_handler = Interrupted;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &mOld);
    }
    ~Interrupts() { sigaction(SIGUSR1, &mOld, nullptr); }

private:
    struct sigaction mOld {};
};

// The i / 251 term keeps the bytes from repeating every 256: index 0 gives 0, index 4096 gives 16.
// A lost or doubled piece of 4096 bytes therefore shows up in the comparison.
std::vector<char> Pattern(std::size_t size) {
    std::vector<char> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);
    return data;
}

} // namespace

// Through a pipe whose other end is slow and keeps interrupting: short writes are finished and
// EINTR retried, and every byte arrives once, in order.
TEST(CZipFileThreads, WritesAndReadsSurviveInterruptions) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("fifo").toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Interrupts interrupts;
    const std::vector<char> data = Pattern(1 << 20);

    for (bool interruptWriter : {true, false}) {
        SCOPED_TRACE(interruptWriter ? "writer interrupted" : "reader interrupted");
        std::atomic<pthread_t> target{};
        // Holds the signals back until the test thread has left Open, which they could interrupt
        // as well. target is stored before this is set, so the helper never signals an empty
        // thread id.
        std::atomic<bool> ready{false};
        std::vector<char> received;
        std::thread other([&] {
            CZipFile file;
            const bool opened = interruptWriter ? file.Open(fifo.c_str(), CZipFile::modeRead, false)
                                                : file.Open(fifo.c_str(), CZipFile::modeWrite, false);
            while (!ready.load())
                std::this_thread::yield();
            if (!opened)
                return;
            std::vector<char> piece(4096);
            for (std::size_t done = 0; done < data.size(); done += piece.size()) {
                pthread_kill(target.load(), SIGUSR1);
                if (interruptWriter) {
                    const unsigned n = file.Read(piece.data(), unsigned(piece.size()));
                    received.insert(received.end(), piece.begin(), piece.begin() + n);
                    if (n == 0)
                        break;
                } else {
                    file.Write(data.data() + done, unsigned(std::min(piece.size(), data.size() - done)));
                }
            }
            // The loop above counts rounds, not bytes received, so whatever is left is collected
            // here until Read returns 0 at the end of the stream.
            if (interruptWriter) {
                while (const unsigned n = file.Read(piece.data(), unsigned(piece.size())))
                    received.insert(received.end(), piece.begin(), piece.begin() + n);
            }
        });
        target = pthread_self();
        CZipFile file;
        ASSERT_TRUE(interruptWriter ? file.Open(fifo.c_str(), CZipFile::modeWrite, false)
                                    : file.Open(fifo.c_str(), CZipFile::modeRead, false));
        ready = true;
        if (interruptWriter) {
            file.Write(data.data(), unsigned(data.size()));
            // Must come before join: the helper reads until the end of the stream, which it sees
            // only once this end is closed.
            file.Close();
            other.join();
        } else {
            received.resize(data.size());
            // A single call has to gather all 256 pieces, however few bytes each system call
            // brings.
            EXPECT_EQ(file.Read(received.data(), unsigned(received.size())), data.size());
            other.join();
            file.Close();
        }
        ASSERT_EQ(received.size(), data.size());
        EXPECT_TRUE(received == data);
    }
}
