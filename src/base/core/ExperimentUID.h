#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// Identifier of measurements, runs, data sets, sensors and the other experiment objects: one
// UUID. Documents hold it in QUuid's braced text form. The null identifier has all 16 bytes zero.
// The constructors are constexpr so that the fixed identifiers of the libraries are ready before
// any static initialiser runs.
class ExperimentUID {
public:
    constexpr ExperimentUID() noexcept = default;
    constexpr ExperimentUID(const QUuid &uuid) noexcept
        : mUuid(uuid) {}
    constexpr ExperimentUID(uint l, ushort w1, ushort w2, uchar b1, uchar b2, uchar b3, uchar b4, uchar b5,
                            uchar b6, uchar b7, uchar b8) noexcept
        : mUuid(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) {}

    // The identifier of a braced or plain UUID text; the null identifier when the text is not one.
    static ExperimentUID FromString(const QString &text);
    // The braced text form, as written to documents.
    QString ToString() const { return mUuid.toString(); }

    const QUuid &GetUuid() const { return mUuid; }
    bool IsNull() const { return mUuid.isNull(); }

    friend bool operator==(const ExperimentUID &a, const ExperimentUID &b) { return a.mUuid == b.mUuid; }
    friend bool operator!=(const ExperimentUID &a, const ExperimentUID &b) { return a.mUuid != b.mUuid; }
    // The order of QUuid, in which maps keyed by identifier are saved.
    friend bool operator<(const ExperimentUID &a, const ExperimentUID &b) { return a.mUuid < b.mUuid; }
    friend bool operator>(const ExperimentUID &a, const ExperimentUID &b) { return a.mUuid > b.mUuid; }

    static const ExperimentUID Null;

private:
    QUuid mUuid;
};

inline uint qHash(const ExperimentUID &id, uint seed = 0) noexcept {
    return qHash(id.GetUuid(), seed);
}

Q_DECLARE_METATYPE(ExperimentUID)
