#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class CMemParser;
class DataSheetMeasurement;
class QDomElement;

// The binary datasheet a smart sensor carries in its memory: a little-endian base block with the
// sensor's identity, rates and measurement records, then an optional extension area of tagged
// blocks, each part closed by a checksum. Bytes come from files and devices, so every size, count
// and length is checked against the bytes there; a damaged datasheet fails with its code in
// GetLastError(). Created, loaded and written by one caller on one thread.
class DataSheet {
public:
    // Failure codes of a load.
    enum Error : quint32 {
        NoError = 0,
        TooManyMeasurements = 0x81000001,
        SizeMismatch = 0x81000002,
        DataRanOut = 0x81000003, // also a failed record or an extension block of the wrong length
        NoChecksum = 0x81000004,
        ChecksumMismatch = 0x81000005,
        SizeTooLarge = 0x81000006,
    };
    static constexpr int sMaxMeasurements = 32;
    static constexpr int sMaxDatasheetSize = 8192;

    DataSheet();
    ~DataSheet();
    DataSheet(const DataSheet &) = delete;
    DataSheet &operator=(const DataSheet &) = delete;

    // Loads from exactly the array's bytes.
    bool Load(const QByteArray &bytes);
    // Loads from the parser, which must stand at its first byte: checksums and sizes count from it.
    bool Load(CMemParser *parser);
    // Reads the extension area that follows the base block; run by Load.
    bool LoadExt(CMemParser *parser);
    // Writes the datasheet element: its attributes, one "Measurement" per measurement and one
    // "SupportedCmd" per supported command. Children are created through the element's document.
    bool Save(QDomElement &element) const;

    DataSheetMeasurement *FindMeasurement(int id) const;
    // The first "Measurement" child of any datasheet element whose "ID" is id; null when none.
    static QDomElement FindMeasurement(const QDomElement &element, int id);
    // The value of a four-character version text: major x 65536 + minor ("2.01" gives 0x20001);
    // characters other than digits and the first '.' are ignored.
    static quint32 GetVersion(const char *version);

    // Links every calculated or calibrated measurement to the measurement of its first input.
    void ResolveMacroInputs();
    // Deletes the measurements and empties the lists and texts; numbers keep their values.
    void CleanUp();

    quint32 GetLastError() const { return mLastError; }
    int GetSensorID() const { return mSensorID; }
    int GetClass() const { return mClass; }
    int GetMaxDatasheetSize() const { return mMaxDatasheetSize; }
    int GetDatasheetSize() const { return mDatasheetSize; }
    int GetExtSize() const { return mExtSize; }
    quint32 GetVersionValue() const { return GetVersion(mVersion); }
    QString GetModel() const { return mModel; }
    QString GetName() const { return mName; }
    QByteArray GetIcon() const { return mIcon; }
    QString GetExtText() const { return mExtText; }
    int GetExtNumber() const { return mExtNumber; }
    quint32 GetChecksum() const { return mChecksum; }
    bool IsFixedPoint() const { return mFixedPoint; }
    int CountMeasurements() const { return int(mMeasurements.size()); }
    DataSheetMeasurement *GetMeasurement(int index) const { return mMeasurements[size_t(index)].get(); }
    QList<QPair<int, int>> GetSupportedCommands() const { return mSupportedCommands; }

    // Whether a sensor ID selects single-precision floats for its numbers.
    static bool UsesFloats(int sensorID);
    // A rate field as text: "%dHz", or "%ds" of the low 31 bits when bit 31 is set.
    static QString RateText(quint32 rate);

private:
    bool Fail(quint32 error);
    bool ReadCommands(CMemParser *parser, qint64 blockEnd, int length);
    void ReadMeasurementTexts(CMemParser *parser, qint64 blockEnd);
    void ReadMeasurementExtText(CMemParser *parser, qint64 blockEnd);

    int mSensorID = 0;
    int mMaxDatasheetSize = 0;
    int mDatasheetSize = 0;
    int mExtSize = 0;
    int mClass = 0;
    char mVersion[4] = {0, 0, 0, 0};
    QString mModel;
    QByteArray mIcon;
    QString mName;
    QString mExtText;
    int mExtNumber = 0;
    quint32 mMinRate = 0;
    quint32 mMaxRate = 0;
    quint32 mDefaultRate = 0;
    quint32 mLatency = 0;
    quint32 mWarmup = 0;
    quint32 mChecksum = 0;
    quint32 mLastError = NoError;
    std::vector<std::unique_ptr<DataSheetMeasurement>> mMeasurements;
    QList<QPair<int, int>> mSupportedCommands; // command ID, size
    bool mFixedPoint = true;
};
