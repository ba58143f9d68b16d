#pragma once

#include <mutex>
#include <utility>

// A value bound to its mutex, for process-wide settings that one thread assigns while others read
// them: reading gives a copy, assigning replaces the value; neither hands out a reference.
template <typename T> class ZSynchronizedValue {
public:
    ZSynchronizedValue() = default;
    explicit ZSynchronizedValue(T value)
        : mValue(std::move(value)) {}
    ZSynchronizedValue(const ZSynchronizedValue &) = delete;

    ZSynchronizedValue &operator=(const T &value) {
        T old; // destroyed after unlocking
        {
            std::scoped_lock lock(mMutex);
            old = std::exchange(mValue, value);
        }
        return *this;
    }
    T Get() const {
        std::scoped_lock lock(mMutex);
        return mValue;
    }
    operator T() const { return Get(); }

private:
    mutable std::mutex mMutex;
    T mValue{};
};
