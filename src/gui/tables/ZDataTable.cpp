/*
 * Assembles a scrolling table from sections that follow the rows or columns of one content
 * section. InitializeContent has to come first, because the header and the row numbers are created
 * on demand and linked to the content. Size reports from sections and changes of the bar's
 * visibility are posted as an event that ends in UpdateLayout, while resizing the table or showing
 * a section lays it out at once. The scroll bar's value drives the content and the row numbers by
 * the same difference, and wheel turns go through the bar too.
 */
#include "gui/tables/ZDataTable.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/tables/ZDataContentTable.h"
#include "gui/tables/ZDataStatsHeaderTable.h"
#include "gui/tables/ZIndexTable.h"
#include "gui/tables/ZTableSection.h"
#include "gui/tables/ZTableSupport.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataToken.h"

#include "base/events/ZOneArgDelegate.h"

#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// Qt hands out an unused id in its user range, so customEvent can tell this event from others by
// its type alone.
const QEvent::Type ZUpdateLayoutEvent::sEventType = QEvent::Type(QEvent::registerEventType());

namespace {

using SectionDelegate = ZOneArgDelegate<ZDataTable, ZDataTable, ZTableSection &>;

// Set while a wheel turn is forwarded to the scroll bar, which may hand it back.
bool sForwardingWheel = false;

} // namespace

ZDataTable::ZDataTable(QGraphicsItem *parent) : QGraphicsWidget(parent) {
    mScrollBar = new QScrollBar(Qt::Vertical);
    mScrollBar->setObjectName(QStringLiteral("EmbeddedVerticalScrollBar"));
    // Using the bar must not take the keyboard focus from the content, since the index column
    // shades selected rows only while the content has it.
    mScrollBar->setFocusPolicy(Qt::NoFocus);
    mScrollBarProxy = new QGraphicsProxyWidget(this);
    mScrollBarProxy->setWidget(mScrollBar);  // the proxy owns the bar
    mScrollBarProxy->setFocusPolicy(Qt::NoFocus);
    mScrollBarProxy->hide();
    setAttribute(Qt::WA_NoSystemBackground);
    connect(mScrollBar, SIGNAL(rangeChanged(int, int)), this, SLOT(OnVerticalScrollRangeChanged(int, int)));
    connect(mScrollBar, SIGNAL(valueChanged(int)), this, SLOT(OnVerticalScrollValueChanged(int)));
}

ZDataTable::~ZDataTable() {
    SubscribeAutoSized(mHeader, false);
    SubscribeAutoSized(mBottom, false);
    SubscribeAutoSized(mIndex, false);
    SubscribeAutoSized(mBottomLeft, false);
    // The bar stops reporting before the sections go.
    disconnect(mScrollBar, nullptr, this, nullptr);
    // Deleted here and not left to the QGraphicsItem destructor, which would delete the children
    // only after this body, when the bundle has already been released. The linked sections go
    // before the content they follow.
    delete mHeader;
    delete mBottom;
    delete mIndex;
    delete mBottomLeft;
    delete mContent;
    if (mBundle) {
        if (ZData::IRepository *repository = ZData::Repository())
            repository->ReleaseBundleInterface(mBundle);
    }
}

void ZDataTable::SubscribeAutoSized(ZTableSection *section, bool subscribe) {
    if (!section)
        return;
    // Built anew for each call: the same object and method stand for the earlier subscription when
    // it is removed.
    const SectionDelegate delegate(this, &ZDataTable::OnTableSectionAutoSized);
    if (subscribe)
        section->AutoSized.AddDelegate(delegate);
    else
        section->AutoSized.RemoveDelegate(delegate);
}

// Calls pure virtual factories, so it cannot run from this class's constructor. The bundle is made
// first so that the content factory can already reach it through GetDataBundle.
void ZDataTable::InitializeContent() {
    mBundle = CreateDataBundle();
    mContent = CreateContentSection();
    if (mContent) {
        mContent->setParentItem(this);
        mContent->SetVerticalScrollBar(mScrollBar);
    }
}

// Without a content section there is nothing to link to, so no header is made and a later call is
// needed. A first call with false still creates the header, but hidden.
void ZDataTable::ShowHeader(bool show) {
    if (!mHeader && mContent) {
        mHeader = CreateHeaderSection();
        if (mHeader) {
            mHeader->setParentItem(this);
            mHeader->setObjectName(QStringLiteral("ColumnHeader"));
            mHeader->LinkColumnsToSection(mContent, true);
            SubscribeAutoSized(mHeader, true);
        }
    }
    if (mHeader)
        mHeader->setVisible(show);
    UpdateLayout();
}

// Works like ShowHeader, except that it links rows and not columns.
void ZDataTable::ShowIndexColumn(bool show) {
    if (!mIndex && mContent) {
        mIndex = CreateIndexSection();
        if (mIndex) {
            mIndex->setParentItem(this);
            mIndex->setObjectName(QStringLiteral("IndexColumn"));
            mIndex->LinkRowsToSection(mContent, true);
            SubscribeAutoSized(mIndex, true);
        }
    }
    if (mIndex)
        mIndex->setVisible(show);
    UpdateLayout();
}

void ZDataTable::OnTableSectionAutoSized(ZTableSection &) {
    PostLayout();
}

// Posting keeps a section that reports from inside its own resize from being laid out again in the
// middle of it. Qt drops the pending event if the table is deleted first.
void ZDataTable::PostLayout() {
    QCoreApplication::postEvent(this, new ZUpdateLayoutEvent, Qt::NormalEventPriority);
    update();
}

void ZDataTable::customEvent(QEvent *event) {
    if (event->type() == ZUpdateLayoutEvent::sEventType)
        UpdateLayout();
}

void ZDataTable::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    UpdateLayout();
}

void ZDataTable::UpdateLayout() {
    if (!mContent)
        return;
    const double W = size().width();
    const double H = size().height();
    const bool index = mIndex && mIndex->isVisible();
    const bool bottomLeft = mBottomLeft && mBottomLeft->isVisible();
    double w = 0.0;
    // The row numbers and the bottom-left header stand in one column, so the wider of the two sets
    // the width for both.
    if (index && bottomLeft)
        w = std::max(mIndex->GetDesiredWidth(), mBottomLeft->GetDesiredWidth());
    else if (index)
        w = mIndex->GetDesiredWidth();
    else if (bottomLeft)
        w = mBottomLeft->GetDesiredWidth();
    const bool leftToRight = QGuiApplication::layoutDirection() != Qt::RightToLeft;
    // x and r are the margins left and right of the content. With W = 500, a side column of 40 and
    // a bar of 15, the content starts at 40 in a left-to-right layout and at 15 in a right-to-left
    // one, and is 445 wide in both.
    double x = leftToRight ? w : 0.0;
    double r = leftToRight ? 0.0 : w;
    // Read once for the whole pass. If placing the content changes the bar's visibility, the
    // layout posted by OnVerticalScrollRangeChanged takes that up.
    const bool bar = mScrollBarProxy->isVisible();
    const double s = bar ? mScrollBarProxy->size().width() : 0.0;
    if (leftToRight)
        r += s;
    else
        x += s;
    double top = 0.0;
    const bool header = mHeader && mHeader->isVisible();
    double headerHeight = 0.0;
    if (header) {
        // The header and the bottom section keep their own heights and take only their width from
        // the table; the content gets the height that is left.
        headerHeight = mHeader->size().height();
        mHeader->setGeometry(QRectF(x, 0.0, W - x - r, headerHeight));
        top = headerHeight;
    }
    double bottom = 0.0;
    if (mBottom && mBottom->isVisible()) {
        bottom = mBottom->size().height();
        mBottom->setGeometry(QRectF(x, H - bottom, W - x - r, bottom));
    }
    mContent->setGeometry(QRectF(x, top, W - x - r, H - top - bottom));
    // A header that refits to its new column widths pushes the content down in the same pass.
    if (header && mHeader->size().height() != headerHeight) {
        // If the header grew from 40 to 60, top moves from 40 to 60 and the content becomes 20
        // lower in height.
        top += mHeader->size().height() - headerHeight;
        mContent->setGeometry(QRectF(x, top, W - x - r, H - top - bottom));
    }
    if (bar) {
        // The bar runs from below the header to the table's lower edge, so it also passes beside
        // the bottom section. The casts keep the embedded widget on whole pixels.
        mScrollBarProxy->resize(mScrollBarProxy->size().width(), int(H - top));
        mScrollBarProxy->setPos(leftToRight ? int(W - r) : 0, int(top));
    }
    const double left = leftToRight ? 0.0 : W - w;
    // Read after the content has its final place, so that the row numbers stay level with their
    // rows even when the header has just grown.
    const QRectF content = mContent->geometry();
    if (index)
        mIndex->setGeometry(QRectF(left, content.y(), w, content.height()));
    if (bottomLeft)
        mBottomLeft->setGeometry(QRectF(left, content.bottom(), w, mBottomLeft->size().height()));
}

// ---- scrolling ----

void ZDataTable::OnVerticalScrollRangeChanged(int min, int max) {
    // An empty range means that all rows fit and there is nothing to scroll.
    const bool show = min != max;
    // Only a change of visibility alters the width left for the sections; other range changes need
    // no new layout.
    if (mScrollBarProxy->isVisible() == show)
        return;
    mScrollBarProxy->setVisible(show);
    PostLayout();
}

void ZDataTable::OnVerticalScrollValueChanged(int value) {
    // The new value is stored before the sections scroll, so that a value change raised from
    // within the scrolling is measured from this one and not counted twice.
    const int previous = mLastScrollValue;
    mLastScrollValue = value;
    if (previous == value)
        return;
    // The bar's value grows downwards while the cells move the other way: going from 100 to 130
    // passes -30 to both sections, which keeps the numbers beside their rows.
    if (mContent)
        mContent->ScrollBy(0, previous - value, false);
    if (mIndex)
        mIndex->ScrollBy(0, previous - value, false);
}

void ZDataTable::wheelEvent(QGraphicsSceneWheelEvent *event) {
    // A turn that comes back while it is being forwarded ends here; sending it to the bar again
    // would recurse.
    if (sForwardingWheel)
        return;
    if (event->orientation() != Qt::Vertical || !mScrollBar) {
        event->ignore();
        return;
    }
    // Only a ZDataContentTable has auto scroll to switch off. This is done before the turn is
    // forwarded, so that it is already off when the bar moves.
    if (auto *content = dynamic_cast<ZDataContentTable *>(mContent))
        content->DisableAutoScroll();
    const QPointF at(int(event->pos().x()), int(event->pos().y()));
    // The scene event's delta, 120 for a usual wheel notch, is what QWheelEvent takes as its
    // vertical angle delta. Passing no modifiers makes a turn with Ctrl or Shift scroll like a
    // plain one, where the bar would otherwise move by pages.
    QWheelEvent forwarded(at, mScrollBar->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, event->delta()),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    sForwardingWheel = true;
    QCoreApplication::sendEvent(mScrollBar, &forwarded);
    sForwardingWheel = false;
    // Accepted even when the bar is already at its end, so that the turn does not go on to the
    // items beneath.
    event->accept();
}

// Presses that reach the table itself belong to what lies beneath it.
void ZDataTable::mousePressEvent(QGraphicsSceneMouseEvent *event) {
    event->ignore();
}

void ZDataTable::mouseReleaseEvent(QGraphicsSceneMouseEvent *event) {
    event->ignore();
}

void ZDataTable::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    event->ignore();
}

// The base class would ignore the event and so pass it to the parent item. The empty body leaves
// it accepted, and keys end here.
void ZDataTable::keyPressEvent(QKeyEvent *) {}

// ---- drag and drop ----

bool ZDataTable::IsOwnColumnDrag(const QGraphicsSceneDragDropEvent *event) const {
    // The source is null for a drag from another process, so such a drag does not count. The test
    // goes by view and not by table: any view on this scene will do.
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(ZTableSupport::ColumnDragInfo::sMimeTypeName) || !event->source() || !scene())
        return false;
    // Column drags start from the view the sections are shown in.
    for (QGraphicsView *view : scene()->views())
        if (view->viewport() == event->source() || view == event->source())
            return true;
    return false;
}

void ZDataTable::dragEnterEvent(QGraphicsSceneDragDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    // Tested before the data type, because a column drag also carries the data token of its first
    // column and could pass for a drag of data.
    if (IsOwnColumnDrag(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else if (mime && ZDataToken::IsConstantOrDataMeasurementType(*mime)) {
        mDropHighlight = true;
        event->setDropAction(Qt::CopyAction);
        event->accept();
        update();
    } else {
        event->ignore();
    }
}

void ZDataTable::dragMoveEvent(QGraphicsSceneDragDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    // A column drag is let in on entering but refused here and in dropEvent: columns are dropped
    // on a section, not on the table around it.
    if (IsOwnColumnDrag(event)) {
        mDropHighlight = false;
        event->ignore();
    } else if (mime && ZDataToken::IsConstantOrDataMeasurementType(*mime)) {
        event->setDropAction(Qt::CopyAction);
        mDropHighlight = true;
        event->accept();
    } else {
        event->ignore();
    }
}

void ZDataTable::dragLeaveEvent(QGraphicsSceneDragDropEvent *) {
    mDropHighlight = false;
    update();
}

void ZDataTable::dropEvent(QGraphicsSceneDragDropEvent *event) {
    const QMimeData *mime = event->mimeData();
    if (IsOwnColumnDrag(event)) {
        event->ignore();
        return;
    }
    if (mime && ZDataToken::IsConstantOrDataMeasurementType(*mime)) {
        ZDataToken token;
        if (token.LoadFromMimeData(*mime)) {
            DropDataToken(token);
            mDropHighlight = false;
            update();
        }
        event->accept();
        return;
    }
    event->ignore();
}

void ZDataTable::DropDataToken(ZDataToken &) {}

// ---- painting ----

void ZDataTable::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(Qt::gray);
    const bool index = mIndex && mIndex->isVisible();
    // Frames the corner beside the header and above the row numbers, which no section covers. The
    // index gives its horizontal extent and the header its vertical one.
    if (index && mHeader && mHeader->isVisible()) {
        painter->setClipping(false);
        painter->drawRect(QRectF(mIndex->x(), mHeader->y(), mIndex->size().width(), mHeader->size().height()));
    }
    if (index && mBottom && mBottom->isVisible())
        painter->drawRect(QRectF(mIndex->x(), mBottom->y(), mIndex->size().width(), mBottom->size().height()));
    // Without row numbers the space above the bottom-left header is empty, so one frame runs from
    // the header's top to the lower edge of that header.
    if (!index && mBottomLeft && mBottomLeft->isVisible()) {
        painter->setClipping(false);
        const double top = mHeader ? mHeader->y() : 0.0;
        painter->drawRect(QRectF(mBottomLeft->x(), top, mBottomLeft->size().width(),
                                 mBottomLeft->geometry().bottom() - top));
    }
    if (mDropHighlight) {
        IGUIAppearance *appearance = IGUIAppearance::Instance();
        painter->setPen(appearance ? appearance->GetDropTargetPen() : QPen(Qt::blue, 2));
        painter->setBrush(Qt::NoBrush);
        // A pen 2 wide, like the fallback, reaches 1 to either side of its line, so the inset of 1
        // keeps it within the table's bounds.
        painter->drawRect(QRectF(1.0, 1.0, size().width() - 2.0, size().height() - 2.0));
    }
    painter->restore();
}
