#pragma once

#include "data/core/ZDataToken.h"

#include <QVector>

class QObject;

// What the line graph and the pages ask of a spectrometer selector: a fixed choice of
// measurements (a pair to toggle or a list to cycle) instead of the library's pick menus.
class IExtendedDataSelector {
public:
    virtual bool SetTokenPair(const ZDataToken &first, const ZDataToken &second) = 0;
    virtual bool SetTokenList(const QVector<ZDataToken> &tokens) = 0;
    virtual bool ClearTokenChoice() = 0;
    // Connects the selector's UserRequestMeasurementChange to member (a SLOT() text) of receiver.
    virtual void ConnectMeasurementChange(QObject *receiver, const char *member) = 0;
    // In pair mode, the other token of the pair; false otherwise.
    virtual bool GetPairedToken(const ZDataToken &token, ZDataToken &paired) = 0;
    virtual bool IsTokenSourceNull(int index) = 0;
    virtual bool SetTokenAt(int index, const ZDataToken &token) = 0;
    virtual void RefreshText() = 0;

protected:
    ~IExtendedDataSelector() = default; // not deleted through this interface
};
