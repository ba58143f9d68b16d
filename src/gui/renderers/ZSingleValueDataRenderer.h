#pragma once

#include "gui/renderers/ZSingleValueRenderer.h"

#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataToken.h"

namespace ZData {
class IDataBundle1D;
class IDataSource;
class ISingleValueDataSource;
class ZDataSourceDeletedEventArgs;
class ZDataSourceTypeChangingArgs;
class ZDataSourceUndeletedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZNameChangedEventArgs;
class ZNumberFormatterChangedEventArgs;
class ZSingleValueChangedEventArgs;
class ZUnitChangedEventArgs;
class ZVisibilityChangedEventArgs;
} // namespace ZData

// Shows the current value of a single-value source (an experimental constant, an immediate
// calculation) as a value line: reads it through a one-input bundle it owns, follows the source's
// name and symbol and keeps the value in view on its axis. A source deleted for good is let go;
// one deleted undoably is followed again when it comes back. GUI thread only.
class ZSingleValueDataRenderer : public ZSingleValueRenderer, public ZData::IDataBundleOwner {
    Q_OBJECT
public:
    ZSingleValueDataRenderer(QGraphicsWidget *parent, ZTwoDimensionDataRender *ownerRenderer, ZLinearAxis *axis,
                             ZPlotArea *plotArea, QString name, ZDataValue value, ZDataValueRole role,
                             QColor colour, double opacity, QFont font, ZData::ISingleValueDataSource &source);
    ~ZSingleValueDataRenderer() override;

    QString GetBundleOwnerDescription() const override { return mDescription; }
    bool AllowsSnapshotTimeOffset() const override { return false; }
    bool AcceptsDataSourceReplacement(const ExperimentUID &, const ExperimentUID &, bool) override { return false; }

    void SetUnitOfMeasure(ZData::UnitType::Enum unit) override;
    void SetAdapterToken(const ZAdapterToken &token) override;
    void UpdateDataValue();
    ZDataToken GetDataTokenForDisplayedDataSource() const;
    bool IsUsingThisData(const ZDataToken &token) const;

    ZData::IDataBundle1D *GetBundle() const { return mBundle; }
    ZData::ISingleValueDataSource *GetSource() const { return mSource; }
    bool IsSubscribedToSource() const { return mSourceSubscribed; }

private:
    void AddDataBundle1DEvents();
    void RemoveDataBundle1DEvents();
    void AddSingleValueDataSourceEvents(ZData::ISingleValueDataSource &source);
    // keepUndeleted: leave the subscription that brings the others back.
    void RemoveSingleValueDataSourceEvents(ZData::ISingleValueDataSource &source, bool keepUndeleted = false);
    void AddDataSourceEvents(ZData::IDataSource &source);
    void RemoveDataSourceEvents(ZData::IDataSource &source, bool keepUndeleted);

    void OnInputBaseUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &);
    void OnInputDefaultUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &);
    void OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &);
    void OnBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &);
    void OnDataSourceTypeChanging(ZData::IDataSource &, ZData::ZDataSourceTypeChangingArgs &) {}
    void OnDataSourceNameChanged(ZData::IDataSource &, ZData::ZNameChangedEventArgs &args);
    void OnDataSourceVisibilityChanged(ZData::IDataSource &, ZData::ZVisibilityChangedEventArgs &) {}
    void OnDataSourceDeleted(ZData::IDataSource &, ZData::ZDataSourceDeletedEventArgs &args);
    void OnDataSourceUndeleted(ZData::IDataSource &, ZData::ZDataSourceUndeletedEventArgs &);
    void OnDataSourceDefaultUnitChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &) {}
    void OnDataSourceDefaultNumberFormatterChanged(ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &) {}
    void OnSingleValueDataValueChanged(ZData::ISingleValueDataSource &, ZData::ZSingleValueChangedEventArgs &) {}
    void OnSingleValueDataSymbolChanged(ZData::ISingleValueDataSource &, ZData::ZDataSymbolChangedEventArgs &args);
    void TakeSymbolColour(const QColor &colour);

    QString mDescription = QStringLiteral("ZSingleValueDataRenderer");
    ZData::IDataBundle1D *mBundle = nullptr;          // owned: handed back to the repository
    ZData::ISingleValueDataSource *mSource = nullptr; // looks only; null once deleted for good
    bool mSourceSubscribed = false;
};
