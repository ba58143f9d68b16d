#pragma once

#include <cstdint>
#include <mutex>

class CZipAutoBuffer;

namespace ZipArchiveLib {

// The salts of AES entries: a 260-byte pool mixed with SHA-1 and refilled from the system's
// random source, handed out through a 260-byte output area. One process-wide pool serves every
// archive; GetRandom may be called from any thread.
class CRandomPool {
public:
    static constexpr unsigned PoolSize = 260;

    CRandomPool();
    ~CRandomPool();
    CRandomPool(const CRandomPool &) = delete;
    CRandomPool &operator=(const CRandomPool &) = delete;

    void GetRandom(CZipAutoBuffer &buffer);
    void GetRandom(unsigned char *buffer, unsigned size);

    // The system's random bytes (getrandom); throws 200 when there are none.
    static void SystemRandom(unsigned char *buffer, unsigned size);

private:
    void Update();
    static void Mix(unsigned char *area);

    std::mutex mMutex;
    unsigned char mPool[PoolSize];
    unsigned char mOutput[PoolSize];
    unsigned mPosition = 0;
};

} // namespace ZipArchiveLib
