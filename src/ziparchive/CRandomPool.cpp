/*
 * Serves random bytes from an output area and refills it from a hidden pool once it is used up.
 * Update turns the old pool into the next output, stirs fresh system bytes into the pool and mixes
 * both areas. The mutex guards both areas and the read position.
 */
#include "ziparchive/CRandomPool.h"

#include "ziparchive/CSha1.h"
#include "ziparchive/CZipAutoBuffer.h"
#include "ziparchive/CZipException.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace ZipArchiveLib {

CRandomPool::CRandomPool() {
    std::memset(mPool, 0, sizeof mPool);
    std::memset(mOutput, 0, sizeof mOutput);
    Update();
    for (int i = 0; i < 20; ++i)
        Mix(mPool);
    // The first Update filled the output from the zeroed pool; this second one brings system
    // randomness into it.
    Update();
}

CRandomPool::~CRandomPool() {
    OPENSSL_cleanse(mPool, sizeof mPool);
    OPENSSL_cleanse(mOutput, sizeof mOutput);
}

void CRandomPool::SystemRandom(unsigned char *buffer, unsigned size) {
    unsigned done = 0;
    while (done < size) {
        const ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CZipException(CZipException::genericError);
        }
        done += unsigned(n);
    }
}

void CRandomPool::Mix(unsigned char *area) {
    // Takes 13 steps of 20 bytes. Each step starts from the 20 bytes before it, wrapping round:
    // step 0 uses bytes 240 to 259, step 20 the bytes 0 to 19 just mixed.
    for (unsigned i = 0; i <= PoolSize - 20; i += 20) {
        unsigned char state[20], block[64];
        for (unsigned k = 0; k < 20; ++k)
            state[k] = area[(i + PoolSize - 20 + k) % PoolSize];
        for (unsigned k = 0; k < 64; ++k)
            block[k] = area[(i + k) % PoolSize];
        CSha1::Transform(state, block);
        std::memcpy(area + i, state, 20);
    }
}

void CRandomPool::Update() {
    std::memcpy(mOutput, mPool, PoolSize);
    unsigned char fresh[PoolSize];
    SystemRandom(fresh, PoolSize);
    for (unsigned i = 0; i < PoolSize; ++i)
        mPool[i] = static_cast<unsigned char>(~mOutput[i] ^ fresh[i]);
    OPENSSL_cleanse(fresh, sizeof fresh);
    Mix(mPool);
    Mix(mOutput);
}

void CRandomPool::GetRandom(unsigned char *buffer, unsigned size) {
    std::scoped_lock lock(mMutex);
    for (unsigned i = 0; i < size; ++i) {
        if (mPosition == PoolSize) {
            Update();
            mPosition = 0;
        }
        buffer[i] = mOutput[mPosition++];
    }
}

void CRandomPool::GetRandom(CZipAutoBuffer &buffer) {
    // Takes no lock itself, since the overload it calls locks a mutex that is not recursive.
    GetRandom(reinterpret_cast<unsigned char *>(buffer.GetBuffer()), buffer.GetSize());
}

} // namespace ZipArchiveLib
