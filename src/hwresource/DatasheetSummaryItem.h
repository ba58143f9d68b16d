#pragma once

#include <QDomElement>
#include <QString>
#include <QtGlobal>

// One known sensor of the datasheet index, as the sensor choosers list it. The element is the
// index's own "Sensor" element, shared with the catalogue's document.
struct DatasheetSummaryItem {
    int mSensorID = 0;
    int mIconID = 0;
    quint32 mVersion = 0; // as DataSheet::GetVersion computes it
    int mNumInputs = 0;
    QString mName;     // localized name of "Tag"
    QString mListName; // localized name of "ListNameTag", or the name
    QString mFileName;
    QDomElement mElement;
};
