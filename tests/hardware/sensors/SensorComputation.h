#pragma once

#include "hardware/sensors/OrvekMacroManager.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekMeasurementMacro.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>

#include <map>
#include <memory>
#include <vector>

// The points a measurement's data stream hands on, block by block.
class StreamRecorder : public ZEventHandlerHost {
public:
    explicit StreamRecorder(Quorv::IDataStreamProvider *stream) {
        stream->NewData.AddDelegate(
            ZTwoArgDelegate<StreamRecorder, StreamRecorder, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>(
                this, &StreamRecorder::OnNewData));
    }
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &args) {
        ++mBlocks;
        mPoints.insert(mPoints.end(), args.GetPoints(), args.GetPoints() + args.GetCount());
    }
    std::vector<double> Values() const {
        std::vector<double> values;
        for (const ZPointEx<double> &point : mPoints)
            values.push_back(point.y);
        return values;
    }
    std::vector<double> Times() const {
        std::vector<double> times;
        for (const ZPointEx<double> &point : mPoints)
            times.push_back(point.x);
        return times;
    }
    int mBlocks = 0;
    std::vector<ZPointEx<double>> mPoints;
};

// A sensor built from a datasheet text, its queues sized as for a run without trigger, with a
// recorder on every measurement's stream.
class ComputedSensor {
public:
    explicit ComputedSensor(const QString &xml) {
        QDomDocument document;
        document.setContent(xml);
        mSensor = std::make_unique<OrvekSensor>();
        mSensor->BuildFromDatasheet(document.documentElement());
        for (OrvekMeasurement *measurement : mSensor->GetAllMeasurements()) {
            measurement->GetMacro()->SetDataQueueSize(16384, true);
            mRecorders[measurement->GetID()] = std::make_unique<StreamRecorder>(measurement);
        }
    }
    OrvekSensor &operator*() { return *mSensor; }
    OrvekSensor *operator->() { return mSensor.get(); }
    StreamRecorder &Of(int id) { return *mRecorders.at(id); }
    OrvekMeasurementMacro *Macro(int id) { return mSensor->GetMacroManager().FindMacro(id); }
    // Computes samples given as one value per macro of no raw size: values of raw 8-byte floats.
    void Compute(const std::vector<double> &values, double period = 0.1, double start = 0.0) {
        mSensor->GetMacroManager().ComputeMacros(reinterpret_cast<const unsigned char *>(values.data()),
                                                 int(values.size() * sizeof(double)), period, start, false);
    }

    std::unique_ptr<OrvekSensor> mSensor;
    std::map<int, std::unique_ptr<StreamRecorder>> mRecorders;
};
