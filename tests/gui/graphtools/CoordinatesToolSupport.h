/*
 * A test double that counts and records calls to the tool's hooks, then hands each search answer
 * on to the real implementation. Tests read the counters directly, or wait on them while events
 * are processed.
 */
#pragma once

#include "gui/graphtools/ZCoordinatesTool.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"

#include "gui/foundation/ZTextElement.h"

#include <QFont>
#include <QStringList>
#include <QThread>

// A coordinates tool that writes a numbered read-out into its label, as the application's does,
// and records what reaches its hooks and from which thread the answers come.
class RecordingCoordinatesTool : public ZCoordinatesTool {
public:
    using ZCoordinatesTool::ZCoordinatesTool;

    // Counts even without an annotation. The first text is "#1", so each rewrite is visible in the
    // label.
    void UpdateCoordinatesText() override {
        ++updates;
        if (ZSmartToolBox *label = GetAnnotation() ? GetAnnotation()->GetAnchorBox() : nullptr)
            label->UpdateTextAndResizeBoxToText(QStringLiteral("#%1").arg(updates), QFont());
    }
    // Only records the text; the label keeps its present one.
    void RestoreCoordinatesText(const QString &text) override { restored << text; }
    void ZRenderSetAggregatorFindNearestPointCompleted(ZRenderSetAggregator *aggregator,
                                                       ZTwoDimensionDataRender *renderer,
                                                       ZData::ZFindNearestPointEventArgs answer,
                                                       int distance) override {
        ++answers;
        // Compares with the thread the tool lives in.
        if (QThread::currentThread() != thread())
            ++foreignAnswers;
        // Checked before the base class runs, so it reflects the state on arrival.
        if (!IsTracking())
            ++lateAnswers;
        ZCoordinatesTool::ZRenderSetAggregatorFindNearestPointCompleted(aggregator, renderer, answer, distance);
    }
    // Needs an existing annotation; a label without text gives an empty string.
    QString LabelText() const {
        ZSmartToolBox *label = GetAnnotation()->GetAnchorBox();
        return label->mTextElements.empty() ? QString() : label->mTextElements.front()->GetText();
    }

    int updates = 0;
    int answers = 0;
    int foreignAnswers = 0;
    int lateAnswers = 0;
    QStringList restored;
};
