#pragma once

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

// Caps the size of files this process may write, so that writing fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mOld);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        Set(bytes);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    void Set(rlim_t bytes) {
        rlimit limit = mOld;
        limit.rlim_cur = std::min(bytes, mOld.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    void Lift() { setrlimit(RLIMIT_FSIZE, &mOld); }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = nullptr;
};
