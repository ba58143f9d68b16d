/*
 * Turns events raised by the hardware layer into plain lists that a test can compare. Each class
 * connects itself to the layer in its constructor, so it must exist before the events it should
 * note. From then on the delegates call its methods, which append in order of arrival. LoggedRuns
 * also takes part in the exchange, as its answer goes back through the event's arguments.
 */
#pragma once

#include "hardware/core/HardwareEvents.h"
#include "hardware/core/OrvekHardware.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

// Notes the codes of the layer's hardware errors.
class ErrorLog : public ZEventHandlerHost {
public:
    explicit ErrorLog(OrvekHardware &hardware) {
        hardware.HardwareError.AddDelegate(
            ZTwoArgDelegate<ErrorLog, ErrorLog, Quorv::IQuorv &, Quorv::ErrorEventArgs &>(this, &ErrorLog::On));
    }
    void On(Quorv::IQuorv &, Quorv::ErrorEventArgs &args) { mCodes.push_back(int(args.GetErrorCode())); }
    std::vector<int> mCodes;
};

// Answers the download query (both flags set) and notes the replayed runs as "start <start> <end>
// <flag>" and "end".
class LoggedRuns : public ZEventHandlerHost {
public:
    explicit LoggedRuns(OrvekHardware &hardware) {
        hardware.DownloadLoggedDataQuery.AddDelegate(
            ZTwoArgDelegate<LoggedRuns, LoggedRuns, Quorv::IQuorv &, Quorv::DownloadLoggedDataQueryArgs &>(
                this, &LoggedRuns::Query));
        hardware.StartLoggedDataRun.AddDelegate(
            ZTwoArgDelegate<LoggedRuns, LoggedRuns, Quorv::IQuorv &, Quorv::StartLoggedDataRunArgs &>(
                this, &LoggedRuns::Started));
        hardware.EndLoggedDataRun.AddDelegate(
            ZTwoArgDelegate<LoggedRuns, LoggedRuns, Quorv::IQuorv &, Quorv::EndLoggedDataRunArgs &>(
                this, &LoggedRuns::Ended));
    }
    void Query(Quorv::IQuorv &, Quorv::DownloadLoggedDataQueryArgs &args) {
        ++mQueries;
        args.SetAnswer(0, mAccept);
        args.SetAnswer(1, true);
    }
    void Started(Quorv::IQuorv &, Quorv::StartLoggedDataRunArgs &args) {
        const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
        // The times keep their milliseconds, and an invalid one leaves its place empty. Starts and
        // ends share one list, so their order can be checked too.
        mRuns << QStringLiteral("start %1 %2 %3")
                     .arg(args.GetStartTime().toString(format), args.GetEndTime().toString(format))
                     .arg(args.GetFlag());
    }
    void Ended(Quorv::IQuorv &, Quorv::EndLoggedDataRunArgs &) { mRuns << QStringLiteral("end"); }

    // Goes out as answer 0, so set it before the query is raised; answer 1 stays true either way.
    bool mAccept = true;
    int mQueries = 0;
    QStringList mRuns;
};
