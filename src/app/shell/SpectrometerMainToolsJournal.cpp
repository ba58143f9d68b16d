// The main tool bar's journal: taking a snapshot of the shown page with its annotation, showing
// the journal and exporting it as one HTML page.
#include "app/shell/SpectrometerMainTools.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerDialogSupport.h"
#include "app/dialogs/SpectrometerSnapshotDialog.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageDisplayContainer.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZSnapshotManager.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZSettings.h"
#include "base/strings/QStringHelper.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>

#include <cmath>
#include <limits>

namespace {
// Ids for ZResourceManager. The label and format ids are loaded afresh whenever an annotation is
// built, so its wording is fixed from then on and is stored with the snapshot as plain text.
constexpr unsigned STR_SNAPSHOT_DIALOG_TITLE = 10039;
constexpr unsigned STR_EXPORT_TO_FILE_DIALOG_TITLE = 10050;
constexpr unsigned STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME = 11007;
constexpr unsigned STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME = 11011;
constexpr unsigned STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL = 11043;
constexpr unsigned STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL = 11045;
constexpr unsigned STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL = 11049;
constexpr unsigned STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL = 11050;
constexpr unsigned STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL = 11051;
constexpr unsigned STR_PAGE_TOOLBAR_BANDWIDTH_LABEL = 11057;
constexpr unsigned STR_PAGE_TOOLBAR_CUSTOM_SLOPE_INTERCEPT_LABEL_FORMAT = 11058;
constexpr unsigned STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL = 11059;
constexpr unsigned STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL = 11060;
constexpr unsigned STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN = 11067;
constexpr unsigned STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET = 11068;
constexpr unsigned STR_FORMAT_PARAMETER_NAME_AND_VALUE = 11089;
constexpr unsigned STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT = 11090;
constexpr unsigned STR_ERROR_JOURNAL_NOT_EXPORTED = 11950;

// The unit ids go to PageToolServices::UnitName and the run types to GetRunName, so these numbers
// have to agree with what those calls expect.
constexpr int kNanometreUnit = 1288;
constexpr int kMillisecondUnit = 257;
constexpr int kTimeRunType = 0;
constexpr int kLightRunType = 1;
constexpr int kSolutionRunType = 2;

// Separates the annotation's lines. BuildJournalHtml looks for the escaped form of exactly this
// text to restore the breaks, and the time page spells it out again in its two-name pattern, so
// all three places must change together.
const QString LineBreak = QStringLiteral("<br>");

QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

bool RightToLeft() {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

// A unit written in Latin letters (such as "nm") keeps its place beside the number.
bool IsLatinUnit(const QString &unit) {
    // Only the first character is tested: "nm" starts with code 110 and counts as Latin, while a
    // unit starting with an Arabic or Hebrew letter lies above 255 and does not. The empty check
    // comes first because at(0) needs at least one character.
    return !unit.isEmpty() && unit.at(0).unicode() <= 255;
}

// Each "~" in a pattern stands for one direction marker. The markers go in before the arguments
// do, so a "~" inside a label or unit is left as it is.
QString WithDirectionMarks(QString pattern) {
    return pattern.replace(QLatin1Char('~'), QStringHelper::mRightToLeftMarker);
}

// Chooses the order of label, number and unit. The caller's format is used unless the layout runs
// right to left and the unit is Latin; then a fixed pattern replaces it, and nonEuropeanPattern
// counts only when the application does not use European numerals.
QString FormatParameter(const QString &format, const QString &label, const QString &number, const QString &unit,
                        const char *nonEuropeanPattern) {
    if (RightToLeft() && IsLatinUnit(unit)) {
        // With European numerals the parts are simply reversed: the label "Width", the number "5"
        // and the unit "nm" give "nm 5 = Width".
        if (ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesEuropeanNumerals())
            return QStringLiteral("%3 %2 = %1").arg(label, number, unit);
        return WithDirectionMarks(QString::fromLatin1(nonEuropeanPattern)).arg(label, number, unit);
    }
    // The three-argument arg() fills all the places in one pass, so a "%1" or "%2" inside a label
    // is not taken for a place to fill.
    return QString(format).arg(label, number, unit);
}

// Name and value on one line ("%1 = %2").
QString NameAndValue(unsigned label, const QString &value) {
    return Text(STR_FORMAT_PARAMETER_NAME_AND_VALUE).arg(Text(label), value);
}

// Adds one line in either case. Without a usable wavelength the label stays with an empty value
// and unit, so the annotation keeps the same number of lines.
void AppendWavelengthBlock(QString &result, IDataParameterHelper &helper, ZData::ZRunNumber run) {
    double wavelength = -1.0;
    const QString format = Text(STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT);
    const QString label = Text(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL);
    // A successful read is not enough: a value still at -1, or any other negative one, is shown as
    // missing.
    if (helper.GetRunWavelength(run, wavelength) && wavelength >= 0.0)
        result += SpectrometerMainTools::FormatDoubleParameter(format, label, wavelength,
                                                               PageToolServices::UnitName(kNanometreUnit));
    else
        result += format.arg(label, QString(), QString());
    result += LineBreak;
}

// Adds three lines, integration time, scans and smoothing, or nothing at all when the run has no
// settings. No break follows the last line because this block ends the annotations that use it.
// The wavelength and sgSmoothing are read only because the call returns them together with the
// rest.
void AppendSettingsBlock(QString &result, IDataParameterHelper &helper, ZData::ZRunNumber run) {
    double wavelength = -1.0;
    int integration = -1, scans = -1, smoothing = -1, sgSmoothing = -1;
    if (!helper.GetRunSpectrumSettings(run, wavelength, integration, scans, smoothing, sgSmoothing))
        return;
    result += SpectrometerMainTools::FormatIntegerParameter(Text(STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT),
                                                            Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL), integration,
                                                            PageToolServices::UnitName(kMillisecondUnit));
    result += LineBreak;
    result += NameAndValue(STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL, ZNumberFormatter::IntegerToString(scans, true, false));
    result += LineBreak;
    result += NameAndValue(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL, ZNumberFormatter::IntegerToString(smoothing, true, false));
}

// Turns the period into a whole count with a unit to suit and writes it above the bandwidth. The
// caller must have checked the period first, as it is passed on here untested. The closing break
// is needed because the slope block follows.
void AppendSampleRateBlock(QString &result, IDataParameterHelper &helper, double period, double bandwidth) {
    int count = 0;
    QString unit;
    helper.GetSamplePeriodDisplay(count, unit, period);
    const QString format = Text(STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT);
    result += SpectrometerMainTools::FormatIntegerParameter(format, Text(STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL), count, unit);
    result += LineBreak;
    result += SpectrometerMainTools::FormatDoubleParameter(format, Text(STR_PAGE_TOOLBAR_BANDWIDTH_LABEL), bandwidth,
                                                           PageToolServices::UnitName(kNanometreUnit));
    result += LineBreak;
}

// Writes a heading that names the two axes, then slope and intercept on lines of their own. The
// tab decides the vertical axis; the other axis is the known concentration.
void AppendSlopeBlock(QString &result, int tab, bool slopeOk, double slope, double intercept) {
    QString axis;
    switch (tab) {
    case SpectrometerTypes::TabType::AbsorbanceTransmittanceTab:
        axis = Text(STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME);
        break;
    case SpectrometerTypes::TabType::Fluorescence405Tab:
        axis = PageToolServices::LoadLocalizedString(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET);
        break;
    case SpectrometerTypes::TabType::Fluorescence500Tab:
        axis = PageToolServices::LoadLocalizedString(STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN);
        break;
    }
    // A tab outside the three cases leaves the axis empty, and the heading is then just the colon.
    const QString label = axis.isEmpty() ? QString()
                                         : Text(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_INTERCEPT_LABEL_FORMAT)
                                               .arg(axis, Text(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME));
    result += label + QLatin1Char(':') + LineBreak;
    // Without a usable slope both values become empty text, so the two names still appear but no
    // misleading 0 is printed after them.
    const auto number = [slopeOk](double value) {
        return slopeOk ? ZNumberFormatter::DoubleToString(value, false, 3, false, true) : QString();
    };
    result += NameAndValue(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL, number(slope));
    result += LineBreak;
    result += NameAndValue(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL, number(intercept));
}
}  // namespace

// Both hooks start empty, and their callers test them before use: an empty one means the real
// dialog is shown.
std::function<QString(const QString &, const QString &, const QString &)> SpectrometerMainTools::sChooseHtmlFile;
std::function<void(SpectrometerMainTools *)> SpectrometerMainTools::sShowJournal;

// Formats the number first and leaves the order of the parts to FormatParameter. The pattern given
// here keeps label, number and unit in that order, with a direction marker before each part and
// before the equals sign.
QString SpectrometerMainTools::FormatDoubleParameter(const QString &format, const QString &label, double value,
                                                     const QString &unit) {
    return FormatParameter(format, label, ZNumberFormatter::DoubleToString(value, false, 3, false, true), unit,
                           "~%1 ~= ~%2 ~%3");
}

QString SpectrometerMainTools::FormatIntegerParameter(const QString &format, const QString &label, int value,
                                                      const QString &unit) {
    // This pattern starts with the unit and ends with the label, again with a marker before each
    // part.
    return FormatParameter(format, label, ZNumberFormatter::IntegerToString(value, true, false), unit,
                           "~%3 ~%2 ~= ~%1");
}

// Each link from page owner to scene is looked up only if the one before it exists. The display is
// borrowed for the picture: it is laid out at the snapshot size, drawn, and laid out again at its
// old size before the function returns.
QPixmap SpectrometerMainTools::GrabPageImage() {
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    ISpectrometerPageDisplayContainer *display = page ? page->GetDisplayContainer() : nullptr;
    QGraphicsScene *scene = display ? display->GetScene() : nullptr;
    if (!scene)
        return QPixmap();
    // Must be read before the layout below, which gives the display the snapshot size; afterwards
    // the old size could no longer be asked for.
    const QSizeF saved = display->GetSceneRect().size();
    QPixmap image(SnapshotWidth, SnapshotHeight);
    // Whatever the scene leaves unpainted is white, not the pixmap's leftover memory.
    image.fill(Qt::white);
    display->BeginSnapshotLayout();
    display->UpdateLayout(QSizeF(SnapshotWidth, SnapshotHeight), true);
    {
        // The block ends the painter before the display is laid out again and the pixmap is
        // returned. The empty rectangles mean the whole pixmap and the whole scene. With the
        // aspect ratio kept, a 1000 by 500 scene is drawn at 1024 by 512, and the other 256 rows
        // stay white.
        QPainter painter(&image);
        scene->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
    }
    // The old size is put back while the snapshot layout is still in force; EndSnapshotLayout
    // comes last.
    display->UpdateLayout(saved, true);
    display->EndSnapshotLayout();
    return image;
}

// Which lines appear depends on the kind of page. The result is empty without helper, controller
// or page, on a page kind not listed below, and on the concentration and time pages when no run is
// selected.
QString SpectrometerMainTools::BuildSnapshotAnnotation() {
    IDataParameterHelper *helper = SpectrometerServices::ParameterHelper();
    ISpectrometerController *controller = SpectrometerServices::Controller();
    ISpectrometerPageOwner *owner = SpectrometerServices::PageOwner();
    ISpectrometerPage *page = owner ? owner->GetCurrentPage() : nullptr;
    QString result;
    if (!helper || !controller || !page)
        return result;

    ZData::ZRunNumber run = 0, run2 = 0;
    const bool selected = page->GetSelectedRun(run);
    // Set back to 0 in case the failed call wrote to it. The light and solution pages go on to ask
    // for the settings of run 0 when nothing is selected.
    if (!selected)
        run = 0;
    const bool hasRun2 = page->GetActiveRun(run2);
    const int kind = page->GetPageType();
    const int tab = page->GetTabType();
    SpectrometerTypes::MeasurementType type = SpectrometerTypes::MeasurementType(0);
    SpectrometerTypes::MeasurementType timeType = SpectrometerTypes::MeasurementType(0);
    // One tab has two measurement types: the one asked for with false names the solution run, the
    // one asked for with true names the time run.
    SpectrometerTypes::GetMeasurementTypeForTab(tab, false, type);
    SpectrometerTypes::GetMeasurementTypeForTab(tab, true, timeType);

    QString name;
    switch (kind) {
    // The name line needs a selected run, but the settings are asked for either way.
    case SpectrometerTypes::PageType::AnalyzeLightPage:
        helper->GetRunName(run, SpectrometerTypes::MeasurementType(0), kLightRunType, name);
        if (selected)
            result = name + LineBreak;
        AppendSettingsBlock(result, *helper, run);
        break;
    case SpectrometerTypes::PageType::AnalyzeSolutionPage:
        helper->GetRunName(run, type, kSolutionRunType, name);
        if (selected) {
            result = name + LineBreak;
            AppendWavelengthBlock(result, *helper, run);
        }
        AppendSettingsBlock(result, *helper, run);
        break;
    case SpectrometerTypes::PageType::ConcentrationPage: {
        if (!selected)
            break;
        helper->GetRunName(run, type, kSolutionRunType, name);
        double slope = 0.0, intercept = 0.0;
        int source = -1;
        // Here the slope counts only when its source is 0, whereas the time page below accepts any
        // source but -1, the value set before the call.
        const bool slopeOk = controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) && source == 0;
        result = name + LineBreak;
        AppendWavelengthBlock(result, *helper, run);
        AppendSlopeBlock(result, tab, slopeOk, slope, intercept);
        break;
    }
    case SpectrometerTypes::PageType::TimePage: {
        if (!selected)
            break;
        helper->GetRunName(run, type, kSolutionRunType, name);
        bool rateOk = false;
        // The helper leaves the period alone when the run stored none.
        double period = std::numeric_limits<double>::quiet_NaN(), bandwidth = -1.0;
        // The sample rate belongs to the second, timed run. Without one, rateOk stays false and
        // the sample rate block is left out.
        if (hasRun2) {
            QString name2;
            helper->GetRunName(run2, timeType, kTimeRunType, name2);
            // The call may succeed and still leave the period at NaN, so both are checked; a NaN
            // period must not reach AppendSampleRateBlock.
            rateOk = helper->GetRunSampleRateAndBandwidth(run2, period, bandwidth) && !std::isnan(period);
            result = QStringLiteral("%1<br>%2").arg(name, name2);
        } else {
            result = name;
        }
        double slope = 0.0, intercept = 0.0;
        int source = -1;
        const bool slopeOk = controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source) && source != -1;
        // Neither branch above ended its last name line, so the break is added here for both.
        result += LineBreak;
        AppendWavelengthBlock(result, *helper, run);
        if (rateOk)
            AppendSampleRateBlock(result, *helper, period, bandwidth);
        AppendSlopeBlock(result, tab, slopeOk, slope, intercept);
        break;
    }
    }
    return result;
}

// Each snapshot becomes a table of its own, with the picture in the first row and the annotation
// in the second. A picture that cannot be read or encoded is skipped with its annotation, so the
// page can hold fewer tables than count.
QByteArray SpectrometerMainTools::BuildJournalHtml(int count) {
    ZSnapshotManager *journal = ZSnapshotManager::Instance();
    const QByteArray cell = RightToLeft() ? QByteArrayLiteral("<tr><td align=\"right\">")
                                          : QByteArrayLiteral("<tr><td align=\"left\">");
    // A whole document that parsers read without complaint: a doctype, the encoding and a title in
    // the head (the meta names UTF-8, so no byte-order mark goes before the doctype), every element
    // closed.
    QByteArray html = QByteArrayLiteral("<!DOCTYPE html>\n<html>\n<head>\n"
                                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                                        "<title>");
    html += Text(STR_SNAPSHOT_DIALOG_TITLE).toHtmlEscaped().toUtf8();
    html += "</title>\n</head>\n <body>\n";
    for (int i = 0; i < count; ++i) {
        QPixmap picture;
        if (!journal->GetSnapshotPixmap(i, QSize(), picture) || picture.isNull())
            continue;
        QByteArray png;
        // The PNG is encoded into memory and then embedded as base64, so the page needs no picture
        // files beside it. Base64 turns 3 bytes into 4 characters, which makes each picture about
        // a third larger than its PNG.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            continue;
        // The order of the next steps matters: the whole annotation is escaped first, and only
        // then are the escaped breaks turned back. An angle bracket in a run name therefore stays
        // plain text, while the breaks between lines work again.
        QString annotation;
        journal->GetSnapshotAnnotation(i, annotation);
        // Run names come from users and documents: everything is text but our own line breaks.
        const QString text = annotation.toHtmlEscaped().replace(QStringLiteral("&lt;br&gt;"), LineBreak);
        html += "<TABLE border=1>\n<tr><td colspan=\"1\"><img src=\"data:image/png;base64,";
        html += png.toBase64();
        html += "\"></td></tr>\n";
        html += cell;
        html += text.toUtf8();
        html += "</td></tr>\n</TABLE>\n<P></P>\n";
    }
    html += " </body>\n</html>\n";
    return html;
}

bool SpectrometerMainTools::WriteJournalHtml(const QString &path) {
    const QByteArray html = BuildJournalHtml(ZSnapshotManager::Instance()->GetSnapshotCount());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A failed open
    // or a short write stops the chain before that, and the temporary file is dropped with the
    // object.
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size() || !file.commit()) {
        qWarning() << "SpectrometerMainTools::WriteJournalHtml: cannot write" << path << file.errorString();
        return false;
    }
    return true;
}

// Grabs the page, stores the picture with its annotation and then opens the journal. The colour
// appearance is switched on for the grab alone, and switched off before the null check so that the
// early return cannot leave it on.
void SpectrometerMainTools::SlotTakeSnapshot() {
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    if (appearance)
        appearance->SetColorAppearance(true);
    const QPixmap image = GrabPageImage();
    if (appearance)
        appearance->SetColorAppearance(false);
    // Without a picture nothing changes: no snapshot, no new count, and the experiment is not
    // marked as modified.
    if (image.isNull())
        return;
    ZSnapshotManager::Instance()->AddSnapshot(image, QString(), QDateTime::currentDateTime(), BuildSnapshotAnnotation());
    // The badge shows the tool bar's own count, which is raised here by one and not read back from
    // the snapshot manager.
    ++mSnapshotCount;
    mCountBadge->setText(QString::number(mSnapshotCount));
    mCountBadge->show();
    SpectrometerServices::SetExperimentModified();
    // Comes last because the dialog's exec() returns only when it is closed; the badge and the
    // modified mark are already set while it is open.
    SlotShowJournal();
}

void SpectrometerMainTools::SlotShowJournal() {
    if (sShowJournal) {
        sShowJournal(this);
        return;
    }
    // The dialog needs the QML engine; without one the request is dropped silently.
    QQmlEngine *engine = SpectrometerDialogs::Engine();
    if (!engine)
        return;
    // The dialog lives on the stack, so its connection ends with it. The connection is made before
    // exec() because the count can change only while the dialog runs.
    SpectrometerSnapshotDialog dialog(engine, SpectrometerDialogs::MainWindow());
    connect(&dialog, &SpectrometerSnapshotDialog::UpdateSnapshotCount, this,
            &SpectrometerMainTools::SlotUpdateSnapshotCount);
    dialog.exec();
}

// Exports the whole journal to a file the user picks. An empty journal asks for nothing and writes
// nothing.
void SpectrometerMainTools::SlotExportSnapshots() {
    if (ZSnapshotManager::Instance()->GetSnapshotCount() == 0)
        return;
    // The starting folder is built from the user's "SaveToFolder" setting, which reads as an empty
    // string when it was never stored.
    const ZSettings settings(QSettings::UserScope);
    const QString folder = SpectrometerApp::StartFolder(settings.value(QStringLiteral("SaveToFolder"), QString()).toString(),
                                                        QStandardPaths::DocumentsLocation);
    const QString caption = Text(STR_EXPORT_TO_FILE_DIALOG_TITLE);
    const QString filter = QStringLiteral("Html (*.html)");
    const QString path = sChooseHtmlFile ? sChooseHtmlFile(caption, folder, filter)
                                         : QFileDialog::getSaveFileName(nullptr, caption, folder, filter);
    if (path.isEmpty())
        return;
    // WriteJournalHtml only logs a failure, so the user is told here.
    if (!WriteJournalHtml(path))
        SpectrometerWarningBox::Ask(Text(STR_ERROR_JOURNAL_NOT_EXPORTED), false);
}
