#pragma once
// While it lives, the calling thread meets files' permissions as every user does, also when the
// tests run as root: root's capability to write over them leaves the thread's effective set (it
// stays in the permitted set, and comes back at the end). Capabilities belong to a thread; the
// other threads keep theirs. Without root nothing needs changing.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class FilePermissionsApply {
public:
    FilePermissionsApply() {
        if (::geteuid() != 0) {
            mApplies = true;
            return;
        }
        if (::syscall(SYS_capget, &mHeader, mSaved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {mSaved[0], mSaved[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        mLowered = ::syscall(SYS_capset, &mHeader, lowered) == 0;
        mApplies = mLowered;
    }
    ~FilePermissionsApply() {
        if (mLowered)
            ::syscall(SYS_capset, &mHeader, mSaved);
    }
    FilePermissionsApply(const FilePermissionsApply &) = delete;
    FilePermissionsApply &operator=(const FilePermissionsApply &) = delete;

    // False when root's capability could not be lowered: permissions do not apply then.
    bool Applies() const { return mApplies; }

private:
    __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct mSaved[2]{};
    bool mLowered = false;
    bool mApplies = false;
};
