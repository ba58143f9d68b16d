#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"
#include "calculator/language/ZCalcSymbolArray.h"

#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QDomElement;
class ZCalcParser;
class ZCalcScopedExpression;
struct ASTNode;
struct symbol;

// Writes syntax trees as nested "ASTNode" elements and reads them back into the scope being
// opened, resolving names to that scope's symbols and references to repository sources by id.
// While a scope is opened it also keeps which loaded expressions still wait for symbols, so the
// container can prepare them in an order where every symbol they use exists.
//
// One exists per scope container for the length of its Save or Open; the container owns it.
// Calculator thread. Documents come from anywhere: reading is bounded in depth and in nodes per
// tree, and whatever cannot be read leaves a null child, which validation reports.
class ZCalcSaveOpenHelper {
public:
    // How number texts are converted on reading.
    enum CalcConversionState : qint32 {
        NoConversion = 0,
        PointToComma = 1, // the first '.' becomes ','
        CommaToPoint = 2, // the first ',' becomes '.'
    };

    // Nodes one stored tree may give; the parser's longest text gives far fewer.
    static constexpr int MaxTreeNodes = 200000;

    ZCalcSaveOpenHelper(ZCalcParser *parser, ZCalcParserLib::ScopeType::Enum scope, double rulesVersion);
    ~ZCalcSaveOpenHelper();
    ZCalcSaveOpenHelper(const ZCalcSaveOpenHelper &) = delete;
    ZCalcSaveOpenHelper &operator=(const ZCalcSaveOpenHelper &) = delete;

    double GetRulesVersion() const { return mRulesVersion; }
    ZCalcParserLib::ScopeType::Enum GetScope() const { return mScope; }
    void ClearExpressionResources();
    void SetConversionState(bool fileUsesDecimalComma, bool usesDecimalComma);
    CalcConversionState GetConversionState() const { return mConversionState; }

    // ---- trees ----
    // Appends the root's element to parent; nothing for a null root.
    void SaveAbstractSyntaxTree(QDomElement &parent, ASTNode *root);
    // The first "ASTNode" child of parent into *root (null when there is none or it gives no node).
    void OpenAbstractSyntaxTree(QDomElement &parent, ASTNode **root);
    void RecSaveAST(QDomElement &parent, ASTNode *node, int depth = 0);
    // Reads the first or the last "ASTNode" child of parent.
    void RecLoadAST(QDomElement &parent, bool first, ASTNode **node, int depth);
    // Reads the element itself.
    void RecLoadAST(QDomElement &element, ASTNode **node, int depth);
    void RecLoadExpListAST(QDomElement &element, bool first, ASTNode **node, int depth);
    static bool HasTwoChildren(QDomElement &element);

    // ---- attributes ----
    // The default when absent, 0 when present but not a number.
    static int LoadAttributeValue(QDomElement &element, const QString &name, int defaultValue);
    static bool LoadAttributeValue(QDomElement &element, const QString &name, QString &value);
    // A new[] UTF-8 copy in *text, or null when absent.
    static bool LoadAttributeString(QDomElement &element, const QString &name, char **text);
    bool LoadAttributeSymbol(QDomElement &element, const QString &name, bool isFunction, bool hasDataSourceId,
                             bool ownScope, bool &unresolved, symbol **found);
    // A readable name for a reference whose source is gone; new[] UTF-8.
    char *ConstructUnknownSymbolString(QDomElement &element);
    static bool ConvertConstant(char *text, CalcConversionState state);
    void AdjustSmoothValueForVersion1File(ASTNode *node);

    // ---- restoring in dependency order ----
    void AddPendingExpression(int index, const ZCalcSymbolArray &waitingFor);
    bool NotifyOnSymbolDefined(symbol *s, bool associate);
    bool NotifyOnSymbolsDefined(symbol *s);
    void RemoveDefinedSymbols(ZCalcSymbolArray &list) const;
    int NumPendingExpressions() const { return static_cast<int>(mPending.size()); }
    int NumReadyExpressions() const { return static_cast<int>(mReady.size()); }
    // The most recently readied index; callers check NumReadyExpressions first.
    int PopReadyExpressionIndex();
    void CacheExpressionValidity(ZCalcScopedExpression *expression, ZCalcParserLib::ExpressionValidity::Enum validity);
    bool RetrieveExpressionValidity(ZCalcScopedExpression *expression,
                                    ZCalcParserLib::ExpressionValidity::Enum &validity) const;
    void CacheExpressionUnrecognizedCharacter(ZCalcScopedExpression *expression, QChar character);
    bool RetrieveExpressionUnrecognizedCharacter(ZCalcScopedExpression *expression, QChar &character) const;

private:
    void AddKnownSymbolsWithoutDataSourceIDs();
    // Reads the payload of a node whose type and spacing are set. Returns the node to keep: the
    // node itself, or, when the budget ran out before it could be kept as its saved form reads
    // back, its one child in its place (the node is then freed).
    ASTNode *LoadPayload(QDomElement &element, ASTNode *node, int depth);
    // A node made by the reader itself, within the budget; null when the budget is spent.
    ASTNode *NewBudgetedNode(ZCalcParserLib::NodeType::Enum type);

    ZCalcParser *mParser; // not owned
    ZCalcParserLib::ScopeType::Enum mScope;
    double mRulesVersion;
    std::map<int, std::unique_ptr<ZCalcSymbolArray>> mPending;
    QMap<ZCalcScopedExpression *, ZCalcParserLib::ExpressionValidity::Enum> mValidities;
    QMap<ZCalcScopedExpression *, QChar> mCharacters;
    std::vector<int> mReady; // used last in, first out
    QStringList mKnownNames; // the constants' names, which have no data source
    ZCalcSymbolArray mDefined;
    CalcConversionState mConversionState = NoConversion;
    int mNodesLeft = MaxTreeNodes; // of the tree being read
};
