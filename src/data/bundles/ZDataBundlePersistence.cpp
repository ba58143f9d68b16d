#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZDataInput.h"

#include "base/xml/DomUtils.h"

#include <QDomDocument>

namespace {

const QString AlignmentModeAttribute = QStringLiteral("BundleAlignmentMode");
const QString GenericTokenModeAttribute = QStringLiteral("BundleGenericTokenMode");
const QString FrameModeAttribute = QStringLiteral("BundleBurstMode");
const QString TrackingModeAttribute = QStringLiteral("AllInputTrackingMode");
const QString LegacyLockedAttribute = QStringLiteral("BundleAllInputLocked");
const QString InputElement = QStringLiteral("BundleInput");

// A decimal attribute, or the fallback when it is missing or no number.
int ReadInt(const QDomElement &element, const QString &name, int fallback) {
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

void ZDataBundle::Save(QDomElement &element) {
    element.setAttribute(AlignmentModeAttribute, int(mRequestedAlignmentMode));
    element.setAttribute(GenericTokenModeAttribute, mGenericTokenMode);
    element.setAttribute(FrameModeAttribute, int(mFrameMode));
    element.setAttribute(TrackingModeAttribute, mAllInputsTrackingMode);
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        QDomElement child = element.ownerDocument().createElement(InputElement);
        SaveInput(input.get(), child);
        element.appendChild(child);
    }
}

void ZDataBundle::Open(QDomElement &element) {
    mEventsSuppressed = true;
    bool ok = false;
    const unsigned mode = element.attribute(AlignmentModeAttribute).toUInt(&ok);
    // A mode no bundle knows is no mode: the inputs' own preferences decide.
    mRequestedAlignmentMode = ok && mode <= unsigned(ZData::ZAlignmentMode::Time_Interpolated)
                                  ? ZData::ZAlignmentMode::Enum(mode)
                                  : ZData::ZAlignmentMode::Undefined;
    mGenericTokenMode = ReadInt(element, GenericTokenModeAttribute, 0);
    const int frame = ReadInt(element, FrameModeAttribute, 0);
    mFrameMode = frame >= 0 && frame <= int(ZData::FrameMode::AsDataIsAvailable) ? ZData::FrameMode::Enum(frame)
                                                                                 : ZData::FrameMode::Off;
    bool locked = false;
    if (element.hasAttribute(LegacyLockedAttribute)) {
        DomUtils::ReadBool(element, LegacyLockedAttribute, locked);
        mAllInputsTrackingMode = locked ? 3 : 0;
    } else if (element.hasAttribute(TrackingModeAttribute)) {
        mAllInputsTrackingMode = ReadInt(element, TrackingModeAttribute, mAllInputsTrackingMode);
    }
    for (QDomElement child = element.firstChildElement(InputElement); !child.isNull();
         child = child.nextSiblingElement(InputElement)) {
        const unsigned index = child.attribute(QStringLiteral("BundleIndex")).toUInt(&ok);
        if (ZDataInput *input = GetInput(ok ? index : 0u))
            OpenInput(input, child);
    }
    if (!mInformationOnly) {
        ClearAligningTasks();
        ResetAlignment(ZData::BundleDataChangeAction::BundleOpened, ZData::DataValueChangeAction::Undefined, true);
        CompleteAlignment();
    }
    mEventsSuppressed = false;
}
