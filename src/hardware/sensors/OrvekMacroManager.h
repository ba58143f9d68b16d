#pragma once

#include <QVector>

struct DigitalEventRecord;
class OrvekMeasurement;
class OrvekMeasurementMacro;
class OrvekSensor;

// The macros of one sensor's measurements in computation order: every macro after the macros it
// reads. Owned by its sensor; the macros belong to their measurements. Used on the hardware layer's
// polling thread.
class OrvekMacroManager {
public:
    explicit OrvekMacroManager(OrvekSensor *sensor = nullptr)
        : mSensor(sensor) {}

    void SetSensor(OrvekSensor *sensor) { mSensor = sensor; }
    // Orders the measurements' macros so that inputs come first and resolves their input macros;
    // false for an unknown input ID, a cycle or no measurements.
    bool BuildMacroList(const QVector<OrvekMeasurement *> &measurements);
    QVector<OrvekMeasurementMacro *> GetMacroList() const { return mMacros; }
    // The first macro whose measurement has that ID; null when none.
    OrvekMeasurementMacro *FindMacro(int id) const;
    // The bytes of one raw sample: the raw sizes of all macros.
    int GetRawSampleSize() const;
    // Prepares every macro for a run.
    void Reset();
    // Flushes what the derivative macros and the sample queues still hold at the end of a run.
    void Finalize();
    // Every calibrated macro reads zero at its last value; undone by UnzeroMacros. True.
    bool ZeroMacros();
    bool UnzeroMacros();
    // Computes every macro over the whole samples of a block (one pass when no macro reads raw
    // bytes), the first at startTime, then flushes the queues. A one-shot computation queues
    // nothing.
    void ComputeMacros(const unsigned char *data, int size, double samplePeriod, double startTime, bool oneShot);
    // Computes every macro for one digital event (the macros keep their point times; decoders read
    // nothing), then flushes the queues.
    void ComputeMacros(DigitalEventRecord &record);
    void SetOneShotMode(bool oneShot);
    void SetZeroOnStart(bool zero);
    bool GetZeroOnStart() const;
    // The measurements that a sample's validity bits make invalid, directly or through their inputs.
    bool GetAffectedMacrosFromValidityBits(int bits, QVector<OrvekMeasurement *> &result);

private:
    // Samples first ... first + count - 1 of a raw block, macro by macro, queued as one sample at a
    // time would queue them; false, nothing computed, when that would not give the same.
    bool ComputeBlock(const unsigned char *data, int sampleSize, int first, int count, double samplePeriod,
                      double startTime);
    static bool Queues(const OrvekMeasurementMacro *macro);

    OrvekSensor *mSensor;                     // not owned
    QVector<OrvekMeasurementMacro *> mMacros; // not owned
};
