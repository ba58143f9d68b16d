#pragma once

#include <QFont>
#include <QGraphicsWidget>
#include <QIcon>
#include <QList>

class QGraphicsLinearLayout;
class SpectrometerLinearFitContentWidget;
class ZCurveFitDisplayItem;
class ZGraphicsButton;
class ZTextElement;

// What the rows of a fit's box show; fixed for the linear fit's box.
struct CurveFitDisplayOptions {
    bool showParameterNames = false;
    bool showUncertainties = true;
    bool showMse = false;
    bool showRmse = false;
    bool showFirstResult = true;
};

// The rows of a fit's box: one per parameter (abbreviation, "=", value, uncertainty; the lock
// button on the intercept row) and one per shown goodness-of-fit result. Owned by the content
// widget, which replaces it when the rows change. GUI thread.
class CurveFitParameterWidget : public QGraphicsWidget {
    Q_OBJECT
public:
    CurveFitParameterWidget(ZCurveFitDisplayItem *fit, const CurveFitDisplayOptions &options, const QFont &rowFont,
                            SpectrometerLinearFitContentWidget *owner);
    ~CurveFitParameterWidget() override;

    void BuildRows();
    // New numbers in the existing rows.
    void RefreshValues();
    void SetRowFont(const QFont &font);
    static QIcon GetLockIcon(bool locked);
    // The fit went: the rows keep their last texts and the lock does nothing.
    void ForgetFit() { mFit = nullptr; }

    struct ParameterRow {
        ZTextElement *abbreviation = nullptr;
        ZTextElement *name = nullptr;
        ZTextElement *equals = nullptr;
        ZTextElement *value = nullptr;
        ZTextElement *uncertainty = nullptr;
    };
    struct ResultRow {
        ZTextElement *name = nullptr;
        ZTextElement *equals = nullptr;
        ZTextElement *value = nullptr;
    };
    const QList<ParameterRow> &GetParameterRows() const { return mParameterRows; }
    const QList<ResultRow> &GetResultRows() const { return mResultRows; }
    ZGraphicsButton *GetLockButton() const { return mLockButton; }

public slots:
    void SlotZeroToolButtonTriggered(bool on);

private:
    ZTextElement *MakeLabel(const QString &text, Qt::Alignment alignment, QSizePolicy::Policy horizontal);
    QString Uncertainty(int index) const;
    void ClearRows();

    ZCurveFitDisplayItem *mFit = nullptr;   // looks only; the content widget forgets it first
    CurveFitDisplayOptions mOptions;
    QList<ParameterRow> mParameterRows;
    QList<ResultRow> mResultRows;
    QFont mRowFont;
    SpectrometerLinearFitContentWidget *mOwner = nullptr;
    ZGraphicsButton *mLockButton = nullptr; // a child item
};
