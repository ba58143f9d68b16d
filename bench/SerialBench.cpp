/*
 * Measures serial reception over a pseudo-terminal: bytes written to the master are received
 * through SerialPort's thread or, for comparison, by a bare read loop on the slave. In both
 * throughput benchmarks the writer waits until an atomic byte count reaches its target, so an
 * iteration ends with the data received, not merely written. A third benchmark sends nothing and
 * measures the processor time the process spends while the receive thread waits.
 */
#include "BenchCheck.h"

#include "devicecomm/serial/SerialPort.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kChunk = 4096;
// Keep this a multiple of kChunk: 4,194,304 bytes are exactly 1,024 chunks. Otherwise the last
// chunk would overshoot the target and its surplus would count towards the next iteration.
constexpr int kTotal = 4 << 20; // bytes per iteration

// A pseudo-terminal in raw mode whose slave is "ttyUSB0" of a temporary device folder.
struct Pty {
    Pty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        QFile::link(QString::fromLatin1(name), folder.filePath("ttyUSB0"));
        SerialPort::SetDeviceFolder(folder.path());
        path = QString::fromLatin1(name);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
        // The folder setting outlives this object, so it is put back here. Declare a Pty before
        // the SerialPort using it, so that the port is destroyed first.
        SerialPort::SetDeviceFolder("/dev");
    }
    QTemporaryDir folder;
    QString path;
    int master = -1, slave = -1;
};

class Counter : public ISerialPortEvents {
public:
    void OnRecvData(const void *, int size) override { mBytes.fetch_add(size); }
    void OnRecvError(int) override {}
    std::atomic<long> mBytes{0};
};

bool OpenRaw(SerialPort &port, benchmark::State &state) {
    if (port.OpenPort("ttyUSB0") && port.SetParams(115200, ISerialPort::NoParity, 8, 1))
        return true;
    state.SkipWithError("no pty");
    return false;
}

// Returns only when every byte is accepted: a short write advances the pointer, and a result of
// zero or an error yields and tries again.
void WriteAll(int fd, const char *data, int size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n > 0) {
            data += n;
            size -= static_cast<int>(n);
        } else {
            std::this_thread::yield();
        }
    }
}

// Device to program through SerialPort and its receive thread.
void BM_SerialPortReceiveThread(benchmark::State &state) {
    Pty pty;
    SerialPort port;
    if (!OpenRaw(port, state))
        return;
    Counter counter;
    port.StartRecvThread(&counter);
    const std::string chunk(kChunk, 'x');
    for (auto _ : state) {
        const long target = counter.mBytes.load() + kTotal;
        for (int sent = 0; sent < kTotal; sent += kChunk)
            WriteAll(pty.master, chunk.data(), kChunk);
        while (counter.mBytes.load() < target)
            std::this_thread::yield();
    }
    // The counter is destroyed before the port, so the thread must stop while the counter still
    // exists.
    port.StopRecvThread();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotal));
}

// The reference: the same bytes through plain read() calls on the slave.
void BM_PlainReadLoop(benchmark::State &state) {
    Pty pty;
    // This loop bypasses SerialPort::SetParams, so it sets raw mode itself. In line mode the
    // terminal would hold back the x bytes, which contain no newline, and echo them to the master.
    termios raw{};
    cfmakeraw(&raw);
    tcsetattr(pty.slave, TCSANOW, &raw);
    const std::string chunk(kChunk, 'x');
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread reader([&] {
        char buffer[100];
        while (!stop.load()) {
            const ssize_t n = ::read(pty.slave, buffer, sizeof buffer);
            if (n > 0)
                received.fetch_add(n);
        }
    });
    for (auto _ : state) {
        const long target = received.load() + kTotal;
        for (int sent = 0; sent < kTotal; sent += kChunk)
            WriteAll(pty.master, chunk.data(), kChunk);
        while (received.load() < target)
            std::this_thread::yield();
    }
    // The flag must be set before the byte is sent. The reader is usually blocked in read(), and
    // the byte wakes it to see the flag; in the other order it could consume the byte, find stop
    // still false and block again, and join() would never return.
    stop.store(true);
    ::write(pty.master, "x", 1);
    reader.join();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTotal));
}

// An idle port's receive thread: processor time per second of waiting.
void BM_IdleReceiveThreadCpu(benchmark::State &state) {
    Pty pty;
    SerialPort port;
    if (!OpenRaw(port, state))
        return;
    Counter counter;
    for (auto _ : state) {
        timespec before{}, after{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        port.StartRecvThread(&counter);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        port.StopRecvThread();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        // The wait is half a second, hence the factor 2: 0.001 s of processor time gives 2 ms per
        // second. Each iteration overwrites the value, so the last one is reported.
        state.counters["cpu_ms_per_s"] =
            2 * 1e3 * ((after.tv_sec - before.tv_sec) + 1e-9 * (after.tv_nsec - before.tv_nsec));
    }
}

} // namespace

// Real time is used because much of the work happens on another thread, which the benchmark
// thread's own processor time would not include.
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SerialPortReceiveThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleReceiveThreadCpu)->Iterations(BenchIterations(2))->Unit(benchmark::kMillisecond)->UseRealTime();
