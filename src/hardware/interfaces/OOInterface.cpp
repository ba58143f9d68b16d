/*
 * Runs a USB spectrometer as a data source: a sample thread reads spectra, derives corrected ones
 * from a stored dark and reference, and leaves them for a poll to deliver to ten measurements.
 * SetUsbDriver prepares the wavelength table and blackbody curve, PreStartSampling clears old
 * data, and StartSampling wakes the thread. Acquire writes spectra under mAcquisitionMutex and
 * time series under mSeriesMutex; PollForData takes both out and calls subscribers with neither
 * held. Locks nest in one order: mThreadMutex, mAcquisitionMutex, mSeriesMutex. Save and Open keep
 * the calibration in a binary file beside the document.
 */
#include "hardware/interfaces/OOInterface.h"

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/OODataThread.h"
#include "hardware/interfaces/OrvekInterfaceChannel.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/core/ProgressCancelException.h"
#include "base/core/ZProgressTask.h"
#include "base/module/ZModuleInstance.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/numeric/ZPointEx.h"
#include "base/numeric/ZSavitskyGolaySmoothHelper.h"
#include "base/timers/ZHighResolutionTimer.h"
#include "base/timers/ZSystemUtility.h"
#include "devicecomm/usb/UsbDriver.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

// Both settle times are in milliseconds and shared by every instance. They are atomic because a
// setter may run while another thread is about to sleep for them.
std::atomic<int> OOInterface::sCalibrationSettleTime{500};
std::atomic<int> OOInterface::sLampSettleTime{200};

namespace {

constexpr int sSpectrometerSensorID = 3001;
// Five time series followed by five whole spectra. PollForData delivers nothing until the sensor
// has at least this many measurements, as it indexes them up to 5 + 4.
constexpr int sMeasurementCount = 10;
// Pixels 0 to 5 are left out of delivered spectra even when the valid range starts at 0.
// GetSpectra still returns them.
constexpr int sFirstDeliveredPixel = 6;
std::atomic<int> sCalibrationFileCounter{0};

// A copy that shares no data with the original: the vectors cross threads, and an implicitly
// shared one would be detached by its owner while another thread reads it.
QVector<double> Detached(const QVector<double> &values) {
    return QVector<double>(values.cbegin(), values.cend());
}

bool IsFinite(const QVector<double> &values) {
    return std::all_of(values.cbegin(), values.cend(), [](double v) { return std::isfinite(v); });
}

// c0 + c1 i + c2 i^2 + ..., the power built by repeated multiplication.
QVector<double> Polynomial(const QVector<double> &coefficients, int pixels) {
    QVector<double> table(pixels);
    for (int i = 0; i < pixels; ++i) {
        double sum = 0.0, power = 1.0;
        for (double c : coefficients) {
            sum += c * power;
            power *= i;
        }
        table[i] = sum;
    }
    return table;
}

} // namespace

// The type chosen here later decides which coefficient format BuildWavelengthTable reads. The
// thread is started last because it uses this object's members as soon as it runs.
OOInterface::OOInterface(ZData::InterfaceType::Enum type) {
    SetInterfaceType(type);
    auto *channel = new OrvekInterfaceChannel(this);
    channel->SetChannelType(Quorv::ChannelType::KQAnalog);
    channel->SetName(QStringLiteral("Spectrometer"));
    channel->SetChannelID(0);
    AppendChannel(channel);
    mThread = std::make_unique<OODataThread>(this);
    mThread->start(QThread::InheritPriority);
}

// The stop flag is set before the wake, so the thread finds it on waking and returns. It must have
// ended before the members are destroyed, since it uses the mutexes, the driver and the spectra
// through this object.
OOInterface::~OOInterface() {
    mStop.store(true);
    Wake();
    mThread->WaitForExit();
    mThread.reset();
}

void OOInterface::RegisterInterfaceClasses() {
    // Each row covers a single type, so the three values need not be adjacent. The creator passes
    // the requested type on to the constructor.
    for (int type : {ZData::InterfaceType::OceanOptics, ZData::InterfaceType::Spectrometer,
                     ZData::InterfaceType::KelvoSpectrometer}) {
        InterfaceClassRow row;
        row.mFirstType = row.mLastType = type;
        row.mCreate = [](ZData::InterfaceType::Enum created,
                         ZData::InterfaceSubType::Enum) -> OrvekInterface * {
            return new OOInterface(created);
        };
        InterfaceClassTable::Instance().AddRow(row);
    }
}

void OOInterface::SetCalibrationSettleTime(int milliseconds) {
    sCalibrationSettleTime.store(std::max(0, milliseconds));
}

void OOInterface::SetLampSettleTime(int milliseconds) {
    sLampSettleTime.store(std::max(0, milliseconds));
}

// Setting the request under the mutex means a wake that arrives just before the thread starts
// waiting is not lost. The thread holds mThreadMutex throughout Acquire, so this call also blocks
// until a running acquisition of that thread ends. Calling it with mAcquisitionMutex held can
// therefore deadlock.
void OOInterface::Wake() {
    {
        std::scoped_lock locker(mThreadMutex);
        mWakeRequested = true;
    }
    mWake.notify_all();
}

QString OOInterface::GetSerialNumber() const {
    std::scoped_lock locker(mAcquisitionMutex);
    return mSerialNumber;
}

// Device --------------------------------------------------------------------------------------

bool OOInterface::SetUsbDriver(UsbDriver *driver) {
    std::scoped_lock locker(mAcquisitionMutex);
    if (!mDriver.SetUsbDriver(driver))
        return false;
    // Detaching keeps the calibration, the serial number and the tables, so the last spectra can
    // still be shown and the calibration still be saved.
    if (!driver)
        return true;
    const QString serial = mDriver.GetSerialNumber();
    const int pixels = mDriver.GetPixelCount();
    // A calibration belongs to one device and is usable only at its pixel count. A reference of
    // 2048 pixels is dropped when a 3648 pixel device arrives. One loaded by Open survives if the
    // device reports the serial number stored in the document.
    const bool otherLength = (!mReference.isEmpty() && mReference.size() != pixels) ||
                             (!mDark.isEmpty() && mDark.size() != pixels);
    if (otherLength || serial != mSerialNumber) {
        mReference.clear();
        mDark.clear();
        mStoredWavelengths.clear();
    }
    mSerialNumber = serial;
    // The device just attached has not been given this object's settings yet, so the integration
    // time is sent at once and all eight lamps are put out.
    SetIntegrationTimeNow(mIntegrationTime.load());
    for (int lamp = 0; lamp < 8; ++lamp)
        mDriver.SetLampState(lamp, false);
    if (!BuildWavelengthTable())
        return false;
    // Needs the new wavelength table, so it must follow BuildWavelengthTable. A curve of another
    // length would keep Acquire from computing transmittance, absorbance and relative spectra.
    mBlackbody = BuildBlackbody(mColorTemperature.load());
    // The wavelength in force is placed on the new table.
    PlaceTimeAcquisitionPixel(mTimeAcquisitionWavelength.load());
    return true;
}

// Reads the polynomial coefficients in the format of the interface type and evaluates them once
// per pixel. Every path ends in ComputeValidRange, so the valid range matches the table in force,
// even an empty one. The caller holds mAcquisitionMutex.
bool OOInterface::BuildWavelengthTable() {
    const int pixels = mDriver.GetPixelCount();
    // No table is better than one left from another device or read from damaged coefficients.
    const auto fail = [this]() {
        mWavelengths.clear();
        ComputeValidRange();
        return false;
    };
    QVector<double> coefficients;
    switch (GetInterfaceType()) {
    case ZData::InterfaceType::OceanOptics:
        // Four info slots hold one coefficient each as text, constant term first. All four must
        // parse, as a missing one would shift every higher term.
        for (int slot = 1; slot <= 4; ++slot) {
            QString text;
            bool ok = false;
            if (!mDriver.GetInfo(slot, text))
                return fail();
            coefficients << text.trimmed().toDouble(&ok);
            if (!ok) {
                qDebug() << "OOInterface: unreadable wavelength coefficient" << slot << text;
                return fail();
            }
        }
        break;
    case ZData::InterfaceType::Spectrometer: {
        // Block layout, little-endian: signature in bytes 0 to 3, type in 4 and 5, coefficient
        // length in bytes in 6 and 7, then the doubles from byte 8.
        unsigned char block[256] = {};
        int received = 0;
        if (!mDriver.GetInfo(block, 256, &received) || received < 256) {
            qDebug("Failed to read back pixel-to-wavelength calibration coefficients: actual=%d", received);
            return fail();
        }
        const quint32 signature = qFromLittleEndian<quint32>(block);
        const int type = qFromLittleEndian<quint16>(block + 4);
        const int length = qFromLittleEndian<quint16>(block + 6);
        // The length limits give 2 to 20 coefficients: 16 / 8 = 2 and 167 / 8 = 20. The largest
        // case ends at byte 8 + 160 = 168, inside the 256 byte block.
        if (signature != 0x0CA1DA4A || type != 3 || length < 16 || length > 167) {
            qDebug("Invalid calibration coefficient data: sig=%x, type=%d, cnt=%d", signature, type,
                   length / 8);
            return fail();
        }
        for (int j = 0; j < length / 8; ++j) {
            double c = 0.0;
            // Copied rather than read through a double pointer, because the byte block need not be
            // aligned for a double.
            memcpy(&c, block + 8 + 8 * j, sizeof c);
            coefficients << c;
        }
        break;
    }
    case ZData::InterfaceType::KelvoSpectrometer: {
        QString text;
        if (!mDriver.GetInfo(0, text))
            return fail();
        // Coefficients not found in the text stay zero, while one that is present but unreadable
        // fails the whole table. For "a:400\nb:0.5\n" the third search finds no colon and the
        // result is {400, 0.5, 0, 0}.
        coefficients = {0.0, 0.0, 0.0, 0.0};
        int colon = -1;
        for (int j = 0; j < 4; ++j) {
            // Starting at -1 makes the first search begin at position 0; each later one begins
            // just after the previous colon. A value counts only if a line break ends it.
            colon = text.indexOf(QLatin1Char(':'), colon + 1);
            if (colon < 0)
                break;
            const int end = text.indexOf(QLatin1Char('\n'), colon);
            if (end < 0)
                break;
            bool ok = false;
            coefficients[j] = text.mid(colon + 1, end - colon - 1).trimmed().toDouble(&ok);
            if (!ok) {
                qDebug() << "OOInterface: unreadable wavelength coefficient"
                         << text.mid(colon + 1, end - colon - 1);
                return fail();
            }
        }
        break;
    }
    default:
        ComputeValidRange();
        return true;
    }
    const QVector<double> table = Polynomial(coefficients, pixels);
    // A coefficient that is not a number, or one that overflows, gives no usable table.
    if (!IsFinite(coefficients) || !IsFinite(table)) {
        qDebug() << "OOInterface: wavelength coefficients give no finite table";
        return fail();
    }
    mWavelengths = table;
    ComputeValidRange();
    return true;
}

// Searches outward from the middle for the first pixel beyond each limit, and that pixel is itself
// included. For 200, 300, 400, 500, 600, 700 nm with limits 350 and 550, the range is pixels 1 to
// 4, or 300 to 600 nm. A limit of zero switches the search off for both ends. With an empty table
// both ends are 0, so callers must check for emptiness before indexing.
void OOInterface::ComputeValidRange() {
    mFirstValidPixel = 0;
    mLastValidPixel = 0;
    const int n = mWavelengths.size();
    const double minimum = mDriver.GetMinimumWavelength();
    const double maximum = mDriver.GetMaximumWavelength();
    if (minimum != 0.0 && maximum != 0.0) {
        for (int p = n / 2; p < n; ++p) {
            if (mWavelengths[p] > maximum) {
                mLastValidPixel = p;
                break;
            }
        }
        if (n >= 2) {
            for (int p = n / 2; p >= 1; --p) {
                if (mWavelengths[p] < minimum) {
                    mFirstValidPixel = p;
                    break;
                }
            }
        }
    }
    // Zero here means that no pixel lies above the maximum, so the range runs to the end of the
    // table.
    if (mLastValidPixel == 0)
        mLastValidPixel = std::max(n - 1, 0);
}

// Evaluates Planck's law per pixel, with the wavelength in micrometres, scaled so that the peak is
// close to 1: at 2898 K, 1000 nm gives about 0.9986. The temperature must be positive because it
// is a divisor. The curve is no longer than the wavelength table, so it is empty without one.
// Rebuild it whenever the table or the temperature changes.
QVector<double> OOInterface::BuildBlackbody(int kelvin) const {
    const int pixels = std::min(mDriver.GetPixelCount(), mWavelengths.size());
    QVector<double> curve(pixels);
    const double t = kelvin;
    for (int i = 0; i < pixels; ++i) {
        const double lambda = mWavelengths[i] / 1000.0;
        if (!(lambda > 0.0)) {
            curve[i] = 0.0; // no light at wavelengths that are not
            continue;
        }
        // The exponential is taken in float and becomes infinite for large exponents, which makes
        // the curve value 0. At 200 nm and 300 K the exponent is 14388 / 60, about 240, well past
        // what a float can hold.
        const float e = std::exp(static_cast<float>(14388.0 / (lambda * t)));
        curve[i] =
            37405.0 / (std::pow(lambda, 5) * (static_cast<double>(e) - 1.0)) / (1.288e-15 * std::pow(t, 5));
    }
    return curve;
}

// Polls -----------------------------------------------------------------------------------------

OrvekSensor *OOInterface::GetSpectrometerSensor() const {
    const OrvekInterfaceChannels &channels = GetChannelList();
    return channels.isEmpty() || !channels.first() ? nullptr : channels.first()->GetOrvekSensor();
}

// Returns a positive, finite period in every case, falling back to 1 second. The sample loop adds
// it to its deadline and Acquire divides by it, so zero would leave the deadline standing still
// and break the time stamps.
double OOInterface::SamplePeriodOfSensor() const {
    OrvekSensor *sensor = GetSpectrometerSensor();
    const double period = sensor ? sensor->GetSamplePeriod(true) : 1.0;
    return period > 0.0 && std::isfinite(period) ? period : 1.0;
}

// Called repeatedly: it keeps the link alive and adds the spectrometer sensor once. After that the
// existing sensor makes it return early.
void OOInterface::PollForConnections() {
    if (UsbDriver *driver = mDriver.GetUsbDriver(); driver && driver->GetConnectionType() == 2) {
        // Keeps the Bluetooth link busy.
        const double now = ZHighResolutionTimer::GetCurrentTimeInMs();
        if (now - mLastKeepAliveTime > 2000.0) {
            QString ignored;
            mDriver.GetInfo(1, ignored);
            mLastKeepAliveTime = now;
        }
    }
    const OrvekInterfaceChannels &channels = GetChannelList();
    if (channels.isEmpty() || channels.first()->GetSensor())
        return;
    OrvekSensor *sensor = AddSensor(channels.first(), sSpectrometerSensorID, false);
    if (!sensor)
        return;
    // Spectra come as whole blocks over wavelength, not at the sample period.
    for (OrvekMeasurement *measurement : sensor->GetAllMeasurements())
        measurement->SetHasRegularTimeInterval(false);
}

void OOInterface::RaiseReadError() {
    Quorv::ErrorEventArgs args(Quorv::ErrorCode::DataReadError);
    RaiseHardwareEvent(&Quorv::IQuorv::HardwareError, args);
}

// Hands finished data to the measurements. Indexes 0 to 4 receive the time series and 5 to 9 the
// whole spectra, both in the order current, dark-corrected, absorbance, transmittance, relative.
// Acquire fills mSeries in that same order, so the two must be changed together.
void OOInterface::PollForData() {
    // Taking the flag with an exchange reports a failure once. Sampling is ended before the event
    // is raised, so a handler already sees it stopped, and the pending spectrum is dropped.
    if (mError.exchange(false)) {
        mSampling.store(false);
        mNewSpectrum.store(false);
        RaiseReadError();
        return;
    }
    OrvekSensor *sensor = GetSpectrometerSensor();
    const OrvekMeasurementVector measurements =
        sensor ? sensor->GetAllMeasurements() : OrvekMeasurementVector();
    const bool deliver = measurements.size() >= sMeasurementCount;
    {
        // The flag and the points go together under the lock: each acquisition is delivered once,
        // whole, and the sample thread never waits for the measurements' subscribers.
        std::scoped_lock locker(mAcquisitionMutex);
        if (!mNewSpectrum.exchange(false) || !deliver)
            return; // without the sensor the series keep growing until it is there
        const QVector<double> *ordered[5] = {&mCurrent, &mDarkCorrected, &mAbsorbance, &mTransmittance,
                                             &mRelative};
        for (int i = 0; i < 5; ++i) {
            const QVector<double> &spectrum = *ordered[i];
            std::vector<ZPointEx<double>> &points = mDelivery[i];
            points.clear();
            if (mWavelengths.isEmpty() || spectrum.size() < 10)
                continue;
            // Inside the valid range, the spectrum and the table alike.
            const int first = std::max(sFirstDeliveredPixel, mFirstValidPixel);
            // The spectrum and the table can differ in length, so the last index is limited by
            // both as well as by the valid range. A range left empty by this delivers no frame.
            const int last = std::min({mLastValidPixel, spectrum.size() - 1, mWavelengths.size() - 1});
            if (last < first)
                continue;
            points.resize(size_t(last - first + 1));
            for (int k = first; k <= last; ++k)
                points[size_t(k - first)] = ZPointEx<double>(mWavelengths[k], spectrum[k]);
        }
    }

    QList<double> series[5];
    {
        // Swapping empties the shared lists in a moment, so the sample thread can append again
        // while the points are being delivered.
        std::scoped_lock locker(mSeriesMutex);
        for (int i = 0; i < 5; ++i)
            series[i].swap(mSeries[i]);
    }
    for (int i = 0; i < 5; ++i) {
        // A series is a flat list of time, value, time, value, hence the step of two.
        for (int k = 0; k + 1 < series[i].size(); k += 2) {
            ZPointEx<double> point(series[i][k], series[i][k + 1]);
            measurements[i]->OnReceiveData(&point, 1);
        }
    }

    Quorv::IQuorv *hardware = Quorv::Hardware();
    for (int i = 0; i < 5; ++i) {
        // mDelivery is read here without a lock. That works because only this method uses it; the
        // sample thread writes the spectra it was copied from, not the buffers.
        std::vector<ZPointEx<double>> &points = mDelivery[i];
        if (points.empty())
            continue;
        // Each spectrum is one frame of its data sets.
        OrvekMeasurement *measurement = measurements[5 + i];
        Quorv::MeasurementEventArgs args(measurement);
        if (hardware)
            measurement->BurstStarted.Raise(*hardware, args);
        measurement->OnReceiveData(points.data(), int(points.size()));
        if (hardware)
            measurement->BurstDone.Raise(*hardware, args);
    }
}

// All members are copied under one lock, so the spectra, the table and the valid range in the
// result belong together.
OOInterface::Spectra OOInterface::GetSpectra() const {
    std::scoped_lock locker(mAcquisitionMutex);
    Spectra copy;
    copy.mCurrent = Detached(mCurrent);
    copy.mDarkCorrected = Detached(mDarkCorrected);
    copy.mAbsorbance = Detached(mAbsorbance);
    copy.mTransmittance = Detached(mTransmittance);
    copy.mRelative = Detached(mRelative);
    copy.mWavelengths = Detached(mWavelengths);
    copy.mBlackbody = Detached(mBlackbody);
    copy.mDark = Detached(mDark);
    copy.mReference = Detached(mReference);
    copy.mFirstValidPixel = mFirstValidPixel;
    copy.mLastValidPixel = mLastValidPixel;
    return copy;
}

// Sampling --------------------------------------------------------------------------------------

bool OOInterface::PreStartSampling() {
    if (mSampling.load())
        return false;
    // Resizes the ring and restarts averaging. It takes mAcquisitionMutex itself, so it is called
    // before the lock below.
    SetAveraging(mAveraging.load());
    {
        std::scoped_lock locker(mAcquisitionMutex);
        mRingCount = 0;
        mCurrent.clear();
        mDarkCorrected.clear();
        mTransmittance.clear();
        mAbsorbance.clear();
        mRelative.clear();
    }
    std::scoped_lock locker(mSeriesMutex);
    mTimeSampleCounter = 0;
    for (QList<double> &list : mSeries)
        list.clear();
    return true;
}

bool OOInterface::StartSampling(int) {
    if (mSampling.load())
        return false;
    // Lamps are switched to their remembered states first and given time to settle, so the first
    // spectrum is not taken while they are still warming up.
    for (int lamp = 0; lamp < 8; ++lamp)
        mDriver.SetLampState(lamp, mLampStates[lamp].load());
    ZSystemUtility::SleepMilliseconds(static_cast<unsigned>(sLampSettleTime.load()));
    mSamplePeriod.store(SamplePeriodOfSensor());
    {
        // The thread examines these values under the same mutex, so it sees either the old run or
        // the complete new one. A deadline of 0 makes the woken thread read at once; at a period
        // of 0.1 s the next read is due at 100 ms.
        std::scoped_lock locker(mThreadMutex);
        mClock.start();
        mNextSampleTime = 0;
        mNewSpectrum.store(false);
        mSampling.store(true);
        mError.store(false);
        mWakeRequested = true;
    }
    mWake.notify_all();
    return true;
}

// The flag is cleared before the wake so the thread goes back to idle instead of reading. Since
// Wake waits for that thread's running acquisition, the lamps go out only after its last spectrum
// has been read.
bool OOInterface::StopSampling() {
    mSampling.store(false);
    Wake();
    OrvekInterface::StopSampling();
    for (int lamp = 0; lamp < 8; ++lamp)
        mDriver.SetLampState(lamp, false);
    return true;
}

// Holds mThreadMutex except while waiting, so starting or waking waits for an acquisition to
// finish. Each pass moves the deadline on by one period and waits for what is left of it. If
// reading took longer than the period, there is no wait and the next read follows directly.
void OOInterface::SampleThread() {
    std::unique_lock locker(mThreadMutex);
    const auto woken = [this] { return mWakeRequested || mStop.load(); };
    for (;;) {
        if (mStop.load())
            return;
        const double period = mSamplePeriod.load();
        mNextSampleTime = static_cast<qint64>(mNextSampleTime + period * 1000.0);
        const qint64 elapsed = mClock.isValid() ? mClock.elapsed() : 0;
        if (elapsed < mNextSampleTime) {
            // While sampling, the wait ends at the deadline or on a wake. While idle it has no
            // time limit, so whoever turns sampling back on must also wake the thread.
            if (mSampling.load())
                mWake.wait_for(locker, std::chrono::milliseconds(mNextSampleTime - elapsed), woken);
            else
                mWake.wait(locker, woken);
            mWakeRequested = false;
        }
        if (mStop.load())
            return;
        if (!mSampling.load())
            continue;
        Acquire(period);
    }
}

// Takes one spectrum on the calling thread, with mAcquisitionMutex keeping it apart from the
// sample thread. The error flag stays set, so the next PollForData also reports a failure.
bool OOInterface::AcquireOnce() {
    Acquire(mSamplePeriod.load());
    return !mError.load();
}

// Replaces each pixel by the mean of 2 * span + 1 pixels, using a running sum. For 1, 2, 6, 4, 5
// with span 1 the sum goes 9, 12, 15 and the result is 1, 3, 4, 5, 5: the outer span pixels at
// either end stay as read. It works from a copy because the sum still needs values already
// overwritten. The window must fit the spectrum, and the caller holds mAcquisitionMutex, which
// also guards mScratch.
void OOInterface::Boxcar(QVector<double> &spectrum, int span) {
    const int m = spectrum.size();
    mScratch.resize(m);
    const double *copy = mScratch.data();
    double *out = spectrum.data();
    std::copy(out, out + m, mScratch.data());
    const double width = 2.0 * span + 1.0;
    double sum = 0.0;
    for (int k = 0; k <= 2 * span; ++k)
        sum += copy[k];
    out[span] = sum / width;
    for (int k = 0; k <= m - 2 * span - 2; ++k) {
        sum += copy[k + 2 * span + 1] - copy[k];
        out[span + 1 + k] = sum / width;
    }
}

// Reads one spectrum, smooths and averages it, computes the derived spectra and appends one point
// to each time series that has data. mAcquisitionMutex is held throughout, so a poll sees the
// results of one acquisition only.
void OOInterface::Acquire(double period) {
    std::scoped_lock locker(mAcquisitionMutex);
    const int averaging = mAveraging.load();
    if (averaging >= 2 && mRing.size() != averaging)
        mRing.resize(averaging);
    // Without averaging the device is read straight into mCurrent. With it, the read goes into the
    // oldest ring slot and mCurrent receives the mean.
    QVector<double> &target = averaging < 2 ? mCurrent : mRing[mRingCount % averaging];
    // A new integration time is sent between two reads, under the lock that guards the device
    // reads here. Taking the flag sends it once.
    if (mPendingIntegrationTime.exchange(false))
        mDriver.SetIntegrationTime(mIntegrationTime.load());
    if (!mDriver.ReadSpectrum(target)) {
        // The first failure ends sampling: the thread reads no more, so a read still in flight
        // when the error is reported cannot report a second one.
        mError.store(true);
        mSampling.store(false);
        return;
    }
    const int m = target.size();

    const int span = mSmoothingSpan.load();
    // A span too wide for this spectrum leaves it as read.
    if (span > 0 && 2 * span + 1 < m)
        Boxcar(target, span);

    if (averaging >= 2) {
        // Spectra of another length cannot be averaged with this one: averaging starts over.
        if (mRingCount > 0 && mSum.size() != m) {
            // The target is itself a ring entry, so the new spectrum has to be kept aside before
            // the ring is cleared.
            QVector<double> fresh = target;
            for (QVector<double> &entry : mRing)
                entry.clear();
            mRing[0] = fresh;
            mRingCount = 0;
        }
        if (mRingCount == 0) {
            mCurrent.resize(m);
            mSum.resize(m);
        }
        double *sum = mSum.data();
        std::fill(sum, sum + m, 0.0);
        // Until the ring is full, only the slots filled since the last restart count. With
        // averaging 4, the second spectrum is averaged over 2 slots; the sixth overwrites slot 1
        // and is averaged over all 4. The sum is rebuilt each time, so no rounding error builds
        // up.
        const int n = std::min(mRingCount + 1, averaging);
        for (int e = 0; e < n; ++e) {
            const double *entry = mRing.at(e).constData();
            for (int i = 0; i < m; ++i)
                sum[i] += entry[i];
        }
        double *current = mCurrent.data();
        for (int i = 0; i < m; ++i)
            current[i] = sum[i] / n;
        ++mRingCount;
    }

    // Derived spectra exist only for this spectrum; no stale ones are kept beside it.
    bool darkDone = false, derived = false;
    // A dark of another length, or none, leaves only the current spectrum. Transmittance,
    // absorbance and relative also need a reference and a blackbody curve of this length.
    if (mDark.size() == mCurrent.size()) {
        darkDone = true;
        mDarkCorrected.resize(m);
        const double *current = mCurrent.constData();
        const double *dark = mDark.constData();
        double *corrected = mDarkCorrected.data();
        for (int i = 0; i < m; ++i)
            corrected[i] = current[i] - dark[i];
        if (mReference.size() == m && mBlackbody.size() == m) {
            derived = true;
            mTransmittance.resize(m);
            mAbsorbance.resize(m);
            mRelative.resize(m);
            const double *reference = mReference.constData();
            const double *blackbody = mBlackbody.constData();
            double *transmittance = mTransmittance.data();
            double *absorbance = mAbsorbance.data();
            double *relative = mRelative.data();
            for (int i = 0; i < m; ++i) {
                // The reference is dark-corrected like the spectrum. A pixel where both are equal
                // would divide by zero, so 1 is used in its place.
                double r = reference[i] - dark[i];
                if (r == 0.0)
                    r = 1.0;
                // Stretches the ratio by 3 percent about one half, then limits it. A ratio of 0.5
                // stays 0.5, giving 50 percent and an absorbance of 0.301; 0.8 becomes 0.809. The
                // lower limit of 0.001 keeps the logarithm finite and caps absorbance at 3, while
                // the upper limit keeps it from going negative.
                const double t = std::clamp((corrected[i] / r - 0.5) * 1.03 + 0.5, 0.001, 1.0);
                transmittance[i] = 100.0 * t;
                absorbance[i] = -std::log10(t);
                relative[i] = t * blackbody[i];
            }
        }
    }
    if (!darkDone)
        mDarkCorrected.clear();
    if (!derived) {
        mTransmittance.clear();
        mAbsorbance.clear();
        mRelative.clear();
    }

    const int c = mTimeAcquisitionPixel.load();
    const int h = mHalfWidth.load();
    // The whole window from c - h to c + h has to lie inside the table, and pixel 0 records
    // nothing. With 2048 pixels and a half width of 2, the last usable centre is 2045.
    if (c != 0 && h <= c && c < mWavelengths.size() - h) {
        std::scoped_lock series(mSeriesMutex);
        // Divided by the rate: the point's time is the decimal a person reads off the rate (0.3 s
        // at 10 Hz), where 3 * 0.1 gives 0.30000000000000004.
        const double t = mTimeSampleCounter / (1.0 / period);
        mSeries[0] << t << GetAverageOfSmoothedData(mCurrent);
        if (darkDone) {
            mSeries[1] << t << GetAverageOfSmoothedData(mDarkCorrected);
            if (derived) {
                mSeries[2] << t << GetAverageOfSmoothedData(mAbsorbance);
                mSeries[3] << t << GetAverageOfSmoothedData(mTransmittance);
                mSeries[4] << t << GetAverageOfSmoothedData(mRelative);
            }
        }
        // Counts recorded points, so time starts at 0 for the first one. Acquisitions that record
        // no point do not advance it.
        ++mTimeSampleCounter;
    }
    // Set last, with mAcquisitionMutex still held, so a poll that finds the flag also finds all
    // the spectra complete.
    mNewSpectrum.store(true);
}

// Averages the 2 * h + 1 pixels around the chosen one; a half width of 0 gives that pixel alone.
// When smoothing is on, each pixel is smoothed before it enters the sum, and where the helper
// suggests no window the raw value is used. The caller holds mAcquisitionMutex, which protects
// mSmoother from being swapped meanwhile.
double OOInterface::GetAverageOfSmoothedData(const QVector<double> &spectrum) {
    const int c = mTimeAcquisitionPixel.load();
    const int h = mHalfWidth.load();
    if (c < h || c + h >= spectrum.size())
        return 0.0;
    const bool smooth =
        mTimeAcquisitionSmoothingSpan.load() >= 1 && mSmoother && mSmoother->GetSmoothingSpan() > 0;
    double sum = 0.0;
    for (int i = c - h; i <= c + h; ++i) {
        int left = 0, right = 0;
        if (smooth && mSmoother->GetNumLeftRightSuggestion(
                          static_cast<unsigned>(i), static_cast<unsigned>(spectrum.size()), left, right))
            sum += mSmoother->GetSmoothedValue(i, left, right, spectrum);
        else
            sum += spectrum[i];
    }
    return sum / (2 * h + 1);
}

// Settings --------------------------------------------------------------------------------------

bool OOInterface::SetIntegrationTime(int microseconds) {
    if (!OODriver::IsIntegrationTimeAcceptable(microseconds))
        return false;
    mIntegrationTime.store(microseconds);
    mPendingIntegrationTime.store(true);
    return true;
}

// Sends the time to the device immediately and takes no lock. Both callers here hold
// mAcquisitionMutex, which keeps the change from falling into a running read.
bool OOInterface::SetIntegrationTimeNow(int microseconds) {
    if (!OODriver::IsIntegrationTimeAcceptable(microseconds))
        return false;
    mIntegrationTime.store(microseconds);
    mDriver.SetIntegrationTime(microseconds);
    return true;
}

bool OOInterface::SetAveraging(int count) {
    std::scoped_lock locker(mAcquisitionMutex);
    // Out-of-range counts are limited, not refused: 0 becomes 1 and 40 becomes 25. Resetting the
    // ring count is enough to discard old spectra, since averaging reads only slots filled since
    // then.
    const int n = std::clamp(count, 1, 25);
    mRing.resize(n);
    mAveraging.store(n);
    mRingCount = 0;
    return true;
}

bool OOInterface::SetSmoothingSpan(int span) {
    const int pixels = mDriver.GetPixelCount();
    // The window must be narrower than the spectrum: with 10 pixels, span 4 covers 9 and is
    // accepted, span 5 covers 11 and is refused. The wider type keeps a huge span from
    // overflowing. With no pixel count known any non-negative span passes, and Acquire checks it
    // against the real spectrum.
    if (span < 0 || (pixels > 0 && 2 * static_cast<qint64>(span) + 1 >= pixels)) {
        qDebug() << "OOInterface::SetSmoothingSpan: refused" << span << "for" << pixels << "pixels";
        return false;
    }
    mSmoothingSpan.store(span);
    return true;
}

bool OOInterface::SetTimeAcquisitionWavelength(double nm) {
    // Stored even if it cannot be placed now, so a wavelength set before a device is attached
    // takes effect in SetUsbDriver.
    mTimeAcquisitionWavelength.store(nm);
    std::scoped_lock locker(mAcquisitionMutex);
    return PlaceTimeAcquisitionPixel(nm);
}

// Picks the nearest pixel and relies on wavelengths rising with the pixel number. Between 500 and
// 502 nm, 500.9 goes to 500 and 501 goes to 502. The negated test also refuses a value that is not
// a number. On refusal the earlier pixel stays in force. The caller holds mAcquisitionMutex.
bool OOInterface::PlaceTimeAcquisitionPixel(double nm) {
    if (mWavelengths.isEmpty() ||
        !(nm >= mWavelengths[mFirstValidPixel] && nm <= mWavelengths[mLastValidPixel]))
        return false;
    int p = mFirstValidPixel;
    while (p < mLastValidPixel && mWavelengths[p] < nm)
        ++p;
    // Half way between two pixels the upper one wins.
    if (p > mFirstValidPixel && mWavelengths[p] - nm > nm - mWavelengths[p - 1])
        --p;
    mTimeAcquisitionPixel.store(p);
    return true;
}

bool OOInterface::SetTimeAcquisitionSmoothingSpan(int span) {
    mTimeAcquisitionSmoothingSpan.store(span);
    // A span of zero or less turns smoothing off through the stored value alone; the helper is
    // kept but GetAverageOfSmoothedData no longer uses it.
    if (span <= 0)
        return true;
    // Built aside: the sample thread keeps smoothing with the old one until the swap.
    auto smoother = std::make_unique<ZSavitskyGolaySmoothHelper>();
    if (!smoother->SetSmoothingSpan(static_cast<unsigned>(span)))
        return false;
    // Declared after the new helper, so the lock is released before the old helper, now held by
    // the local pointer, is destroyed.
    std::scoped_lock locker(mAcquisitionMutex);
    mSmoother.swap(smoother);
    return true;
}

// Turns a width in nanometres into a number of pixels on either side of the chosen one. It is
// measured at the pixel in force now, so set the wavelength first. At 0.5 nm per pixel, a
// bandwidth of 2 reaches its half, 1 nm, two pixels up, and 5 pixels are averaged. Zero, negative
// or non-numeric widths select a single pixel.
bool OOInterface::SetTimeAcquisitionBandwidth(double nm) {
    mTimeAcquisitionBandwidth = nm;
    if (!(nm > 0.0)) {
        mHalfWidth.store(0);
        return true;
    }
    std::scoped_lock locker(mAcquisitionMutex);
    const int c = mTimeAcquisitionPixel.load();
    const int n = mWavelengths.size();
    int stop = n;
    for (int a = c + 1; a < n; ++a) {
        const int order = ZDoubleHelper::Compare(mWavelengths[a] - mWavelengths[c], nm / 2.0, 1e-4);
        if (order == 0) {
            stop = a;
            break;
        }
        // This pixel is already past half the bandwidth, so the one before it is the last inside.
        // At 0.4 nm per pixel and a bandwidth of 2, the third pixel is 1.2 nm away and the half
        // width is 2.
        if (order > 0) {
            stop = a - 1;
            break;
        }
    }
    mHalfWidth.store(std::max(stop - c, 0));
    return true;
}

// With now set, the device is switched and the remembered state is left alone. Otherwise the state
// is only remembered, and StartSampling applies it. GetLampState returns the remembered state, not
// the effect of an immediate switch.
bool OOInterface::SetLampState(int lamp, bool on, bool now) {
    if (now)
        return mDriver.SetLampState(lamp, on);
    if (lamp < 0 || lamp > 7)
        return false;
    mLampStates[lamp].store(on);
    return true;
}

bool OOInterface::GetLampState(int lamp) const {
    return lamp >= 0 && lamp <= 7 && mLampStates[lamp].load();
}

bool OOInterface::SetLampIntensity(int lamp, int intensity) {
    return mDriver.SetLampIntensity(lamp, intensity);
}

bool OOInterface::SetColorTemperature(double kelvin) {
    // Refusing anything outside 1 to the largest int keeps the conversion below defined and the
    // blackbody formula free of a zero temperature. The fraction is dropped: 3200.7 is stored as
    // 3200.
    if (!std::isfinite(kelvin) || kelvin < 1.0 || kelvin > std::numeric_limits<int>::max()) {
        qDebug() << "OOInterface::SetColorTemperature: refused" << kelvin;
        return false;
    }
    const int stored = static_cast<int>(kelvin);
    std::scoped_lock locker(mAcquisitionMutex);
    mColorTemperature.store(stored);
    mBlackbody = BuildBlackbody(stored);
    return true;
}

bool OOInterface::SetReservedFlag(bool flag) {
    mReservedFlag = flag;
    return true;
}

bool OOInterface::SetAdcGain(int gain) {
    mAdcGain = gain;
    return mDriver.SetAdcGain(gain);
}

bool OOInterface::SetAdcOffset(int offset) {
    mAdcOffset = offset;
    return mDriver.SetAdcOffset(offset);
}

// Calibration -----------------------------------------------------------------------------------

bool OOInterface::ReadCalibrationSpectrum(QVector<double> &into) {
    ZSystemUtility::SleepMilliseconds(static_cast<unsigned>(sCalibrationSettleTime.load()));
    std::scoped_lock locker(mAcquisitionMutex);
    // A time set while not sampling waits for the next acquisition; a calibration spectrum must be
    // taken at it, not at the device's previous time.
    if (mPendingIntegrationTime.exchange(false))
        mDriver.SetIntegrationTime(mIntegrationTime.load());
    QVector<double> spectrum;
    bool read = false;
    // Three reads go into the same buffer, so only the third spectrum is kept and only its success
    // counts.
    for (int i = 0; i < 3; ++i)
        read = mDriver.ReadSpectrum(spectrum);
    if (!read)
        return false;
    into.swap(spectrum);
    return true;
}

bool OOInterface::SaveReference() {
    return ReadCalibrationSpectrum(mReference);
}

bool OOInterface::SaveDark() {
    return ReadCalibrationSpectrum(mDark);
}

bool OOInterface::HasReference() const {
    std::scoped_lock locker(mAcquisitionMutex);
    return !mReference.isEmpty();
}

bool OOInterface::HasDark() const {
    std::scoped_lock locker(mAcquisitionMutex);
    return !mDark.isEmpty();
}

bool OOInterface::ClearCalibration() {
    std::scoped_lock locker(mAcquisitionMutex);
    mDark.clear();
    mReference.clear();
    return true;
}

// Returns the highest value outside the 20 pixels at either end, or 0 when the read fails or
// nothing would be left. A spectrum of 41 pixels leaves just pixel 20. The integration time passed
// in stays in force afterwards.
double OOInterface::GetMaxSpectrumValue(int microseconds) {
    std::scoped_lock locker(mAcquisitionMutex);
    SetIntegrationTimeNow(microseconds);
    QVector<double> spectrum;
    if (!mDriver.ReadSpectrum(spectrum) || spectrum.size() <= 40)
        return 0.0;
    return *std::max_element(spectrum.cbegin() + 20, spectrum.cend() - 20);
}

// Bisects between 10,000 and 1,000,000 microseconds for the shortest time whose peak is within 3
// of the peak at the longest. This suits a signal that grows with time until it levels off.
// Sampling is paused meanwhile, so the sample thread takes no spectra at trial times.
bool OOInterface::AutoSetIntegrationTime() {
    const bool wasSampling = mSampling.exchange(false);
    ZProgressTask task(10);
    const auto fail = [&]() {
        mError.store(true);
        mSampling.store(wasSampling);
        task.CompleteTask();
        return false;
    };
    try {
        const double m = GetMaxSpectrumValue(1000000);
        if (m == 0.0)
            return fail();
        task.StartTask();
        int shortTime = 10000, longTime = 1000000;
        for (int round = 0; round < 10; ++round) {
            // The first trial is at 505,000 microseconds. Ten halvings narrow the interval from
            // 990,000 to about 967. The last midpoint tried remains the integration time, as each
            // trial sets it.
            const int mid = (shortTime + longTime) / 2;
            const double v = GetMaxSpectrumValue(mid);
            if (v == 0.0)
                return fail();
            task.UpdateTask();
            // A peak clearly below the long-time peak means the signal is still growing, so the
            // answer lies at a longer time.
            if (m > v + 3.0)
                shortTime = mid;
            else
                longTime = mid;
        }
    } catch (const ProgressCancelException &) {
        mError.store(true);
        mSampling.store(wasSampling);
        Wake();
        throw ProgressCancelException();
    }
    task.CompleteTask();
    mSampling.store(wasSampling);
    // The thread may have gone into its unlimited idle wait during the search and would not notice
    // the restored flag by itself.
    Wake();
    return true;
}

// Document ------------------------------------------------------------------------------------

QString OOInterface::CheckedCalibrationPath(const QString &fileName) {
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = name.split(QLatin1Char('/'));
    const QString data = ZModuleInstance::GetStagingSubDirectoryName(ZModuleInstance::Data);
    if (parts.size() != 2 || parts[0] != data || parts[1].isEmpty() || parts[1] == QLatin1String(".") ||
        parts[1] == QLatin1String(".."))
        return QString();
    const QString path = ZModuleInstance::GetAbsoluteStagingFilePath(data + QLatin1Char('/') + parts[1]);
    if (path.isEmpty() || QFileInfo(path).isSymLink())
        return QString();
    return path;
}

bool OOInterface::Save(QDomElement &element) {
    // The name is chosen once and reused, so later saves replace the same file. The object's
    // address and a counter shared by all instances keep names apart within one run.
    if (mCalibrationFileName.isEmpty()) {
        const QString name = QStringLiteral("SpecCal_%1_%2.tmp")
                                 .arg(reinterpret_cast<quintptr>(this), 8, 16, QLatin1Char('0'))
                                 .arg(sCalibrationFileCounter.fetch_add(1) + 1);
        mCalibrationFileName =
            ZModuleInstance::GetStagingSubDirectoryName(ZModuleInstance::Data) + QLatin1Char('/') + name;
    }
    QVector<double> reference, dark, wavelengths;
    {
        std::scoped_lock locker(mAcquisitionMutex);
        reference = Detached(mReference);
        dark = Detached(mDark);
        // A calibration opened without its device keeps the table it was taken with.
        wavelengths = Detached(mWavelengths.isEmpty() ? mStoredWavelengths : mWavelengths);
    }
    const int n = reference.size();
    // The file is written only when reference, dark and table all have the same non-zero length.
    // Otherwise the document gets no calibration element, only the serial number.
    if (n > 0 && dark.size() == n && wavelengths.size() == n) {
        const QString path = CheckedCalibrationPath(mCalibrationFileName);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Byte order and precision are fixed so that Open reads the same values on any machine.
        // The layout is magic, count, then reference, dark and wavelengths, 8 + 24n bytes in all:
        // 49,160 for 2048 pixels.
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        out << sCalibrationMagic << static_cast<quint32>(n);
        for (const QVector<double> *values : {&reference, &dark, &wavelengths})
            for (double v : *values)
                out << v;
        // QSaveFile replaces the target only on commit, so a failed write leaves an earlier
        // calibration file intact. The element naming the file is added only after the commit
        // succeeds.
        QSaveFile file(path);
        if (!path.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath()) &&
            file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
            QDomElement cal = element.ownerDocument().createElement(QStringLiteral("SpectrometerCal"));
            cal.setAttribute(QStringLiteral("FileName"), mCalibrationFileName);
            element.appendChild(cal);
        } else {
            qWarning() << "OOInterface::Save: cannot write the calibration file" << mCalibrationFileName;
        }
    }
    element.setAttribute(QStringLiteral("SerialNumber"), GetSerialNumber());
    return OrvekInterface::Save(element);
}

bool OOInterface::Open(QDomElement &element) {
    const QString serial = element.attribute(QStringLiteral("SerialNumber"));
    const QString fileName =
        element.firstChildElement(QStringLiteral("SpectrometerCal")).attribute(QStringLiteral("FileName"));
    const QString path = CheckedCalibrationPath(fileName);
    // A name that is not a plain file of the data folder is not followed; saving names a new one.
    mCalibrationFileName = path.isEmpty() ? QString() : fileName;
    QVector<double> reference, dark, wavelengths;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        QDataStream in(&file);
        in.setByteOrder(QDataStream::LittleEndian);
        in.setFloatingPointPrecision(QDataStream::DoublePrecision);
        quint32 magic = 0, n = 0;
        in >> magic >> n;
        // The count is checked before it sizes the vectors. Three arrays of 8-byte values need 24n
        // bytes after the header, so a shorter file is turned away before any of it is read as a
        // calibration.
        if (magic == sCalibrationMagic && n >= 1001 && n <= 4999 &&
            file.size() > 24 * static_cast<qint64>(n)) {
            reference.resize(static_cast<int>(n));
            dark.resize(static_cast<int>(n));
            for (double &v : reference)
                in >> v;
            for (double &v : dark)
                in >> v;
            // Reference and dark are dropped together, because a transmittance needs both. A
            // damaged table further on costs only the table.
            if (in.status() != QDataStream::Ok || !IsFinite(reference) || !IsFinite(dark)) {
                qWarning() << "OOInterface::Open: unusable calibration file" << fileName;
                reference.clear();
                dark.clear();
            } else {
                // The table in force comes from the device; this one is only written back with
                // the calibration while no device gives its own.
                wavelengths.resize(static_cast<int>(n));
                for (double &v : wavelengths)
                    in >> v;
                if (in.status() != QDataStream::Ok || !IsFinite(wavelengths))
                    wavelengths.clear();
            }
        }
    }
    {
        // The file is read before the lock is taken, so acquisition is not held up by the disk.
        // The members are replaced even when nothing was loaded, so a document without a
        // calibration does not inherit the previous one. The serial number lets SetUsbDriver
        // decide whether the calibration fits the device.
        std::scoped_lock locker(mAcquisitionMutex);
        mSerialNumber = serial;
        mReference = reference;
        mDark = dark;
        mStoredWavelengths = wavelengths;
    }
    return OrvekInterface::Open(element);
}
