/*
 * Builds the page a normal start opens on: three clickable tiles, a grid of the latest letters and
 * a settings button. CreateTile makes the form the event filter of a tile's panel and its three
 * labels, so clicks, hovering and resizing arrive in eventFilter, which finds the tile and passes
 * the event on to TileClicked or the mouse handlers. The page opens nothing itself: the click
 * handlers call the events that were bound from outside. The constructor loads no rows, so the
 * grid shows its empty text until RefreshLastPage is called. The functions at the end share one
 * guarded pointer to the page.
 */
#include "app/WelcomeForm.h"

#include "app/FeedbackListForm.h"
#include "app/modData.h"
#include "base/mviDataSet.h"
#include "forms/mvcSpeedButton.h"
#include "platform/db/DataSet.h"
#include "platform/grid/GridTableView.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

namespace mv {

namespace {

// A QPointer turns null by itself when the page is deleted elsewhere, for example by a parent
// widget. WelcomeForm() then builds a new page instead of handing out a dangling pointer.
QPointer<TWelcomeForm> GWelcomeForm;
const QString NoFeedbacksText = QStringLiteral("<Es sind noch keine Rückmeldungen vorhanden>");

// TOP 5 takes effect after the sorting, so these are the newest letters; the names only decide
// between letters of the same date.
const QString LastFeedbacksSQL = QStringLiteral(
    "SELECT TOP 5 DOCThema, DOCDatum, DOCDiagTherapeutName, PATGeschlecht, PATVorname, PATNachname, DOCID "
    "FROM tblDokumente INNER JOIN tblPatienten ON tblPatienten.PATID = tblDokumente.PATID "
    "ORDER BY DOCDatum DESC, PATNachname, PATVorname");

enum class TileGlyph { NewDocument, SearchDocument, SearchPerson };

// The tiles' pictures, drawn rather than shipped as files.
QImage tileImage(TileGlyph AGlyph)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be filled before anything is drawn on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2B, 0x57, 0x9A);
    p.setPen(QPen(ink, 3));
    if (AGlyph == TileGlyph::SearchPerson) {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(26, 20), 10, 10);
        QPainterPath body;
        body.moveTo(8, 52);
        body.cubicTo(8, 34, 44, 34, 44, 52);
        p.drawPath(body);
    } else {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(12, 6, 34, 46));
        // Three text lines on the sheet, at y = 16, 24 and 32; the next step, 40, lies past the
        // limit.
        for (int y = 16; y <= 36; y += 8)
            p.drawLine(QPointF(18, y), QPointF(40, y));
    }
    // The mark at the lower right: a green plus for the new document, a magnifier for both
    // searches, the person's included.
    if (AGlyph == TileGlyph::NewDocument) {
        p.setPen(QPen(QColor(0x21, 0x8C, 0x3A), 5));
        p.drawLine(QPointF(48, 40), QPointF(48, 60));
        p.drawLine(QPointF(38, 50), QPointF(58, 50));
    } else {
        p.setPen(QPen(QColor(0xC0, 0x50, 0x10), 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(44, 42), 9, 9);
        p.drawLine(QPointF(50, 48), QPointF(60, 58));
    }
    return image;
}

// The three sizes derive from the label's font: at 10 pt the title gets 16.0 pt, the line break
// 13.0 pt and the text 10.0 pt. Title and text are escaped because the label reads its content as
// HTML.
QString tileHtml(const QFont &AFont, const QString &ATitle, const QString &AText)
{
    // pointSizeF() is -1 for a font whose size was set in pixels; 9 pt stands in then.
    const qreal size = AFont.pointSizeF() > 0 ? AFont.pointSizeF() : 9.0;
    return QStringLiteral("<p align=\"center\"><span style=\"font-size:%1pt\">%2</span>"
                          "<span style=\"font-size:%3pt\"><br/></span>"
                          "<span style=\"font-size:%4pt\">%5</span></p>")
        .arg(size * 1.6, 0, 'f', 1)
        .arg(ATitle.toHtmlEscaped())
        .arg(size * 1.3, 0, 'f', 1)
        .arg(size, 0, 'f', 1)
        .arg(AText.toHtmlEscaped());
}

// A tile's text: rich text that the layouts measure many times, at the same few widths. QLabel lays the
// whole text out for each answer, twice over (the width asked, then its own width back), and tries one
// width after another for its size hints. Here it is measured once per width on a document of its own,
// the answers kept while nothing they depend on changes; the size hints are the text at its widest
// word's width and at its first line's.
class TileTextLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int AWidth) const override
    {
        if (!ownMeasure())
            return QLabel::heightForWidth(AWidth);
        const QMargins margins = contentsMargins();
        // No room at all is the narrowest width, as in QLabel, not the unlimited one.
        return measured(qMax(AWidth - margins.left() - margins.right(), 0)) + margins.top() +
               margins.bottom();
    }

    QSize sizeHint() const override
    {
        if (!ownMeasure())
            return QLabel::sizeHint();
        // Laid out without a limit, the title is the paragraph's first line.
        measured(-1, true);
        // This reads the layout that the forced call has just made; a cached height would have
        // left the document at some other width. The line's width is fractional and rounded up, as
        // a pixel less would wrap the title.
        const QTextLayout *layout = FDocument.begin().layout();
        return sizeAt(layout && layout->lineCount() > 0 ? qCeil(layout->lineAt(0).naturalTextWidth()) : 0);
    }

    QSize minimumSizeHint() const override
    {
        if (!ownMeasure())
            return QLabel::minimumSizeHint();
        // At no width every word stands on a line of its own.
        measured(0, true);
        // idealWidth() belongs to the last layout, hence the forced one at width 0 before it.
        return sizeAt(qCeil(FDocument.idealWidth()));
    }

protected:
    bool event(QEvent *AEvent) override
    {
        // The key in FLook covers font, alignment and text but not the style. An empty FLook
        // matches no key, since a key contains at least its separators, so the next measurement
        // builds the document again.
        if (AEvent->type() == QEvent::StyleChange)
            FLook.clear();
        return QLabel::event(AEvent);
    }

private:
    // Measured as QLabel does for word-wrapped rich text without indent or margin; anything else it
    // answers itself.
    bool ownMeasure() const
    {
        // A negative indent and a margin of 0 are QLabel's defaults. Other values add space that
        // measured() does not count.
        return textFormat() == Qt::RichText && wordWrap() && indent() < 0 && margin() == 0;
    }

    QSize sizeAt(int ATextWidth) const
    {
        const QMargins margins = contentsMargins();
        return QSize(ATextWidth + margins.left() + margins.right(),
                     measured(ATextWidth) + margins.top() + margins.bottom());
    }

    // The text's height at that width (-1: without a limit), on the document made anew whenever the text
    // or its look changed. With ALayOut the document is left laid out at that width.
    int measured(int ATextWidth, bool ALayOut = false) const
    {
        // The key holds everything that goes into the document below. Something new that affects
        // the height must join it, or old heights would be answered.
        const QString look = QStringLiteral("%1|%2|").arg(font().key()).arg(int(alignment())) + text();
        // A window resized by hand asks at ever new widths.
        if (look != FLook || FHeights.size() >= 32) {
            FHeights.clear();
            FLook = look;
            FDocument.setDefaultFont(font());
            FDocument.setDocumentMargin(0);
            QTextOption option = FDocument.defaultTextOption();
            option.setAlignment(alignment());
            option.setWrapMode(QTextOption::WordWrap);
            FDocument.setDefaultTextOption(option);
            FDocument.setHtml(text());
        }
        // With ALayOut the cache is passed over, because the caller reads the document itself
        // afterwards and not just the height.
        if (!ALayOut && FHeights.contains(ATextWidth))
            return FHeights.value(ATextWidth);
        // Setting the width lays the text out again, so it is left out when the document already
        // has it. -1 is QTextDocument's own value for no limit.
        if (FDocument.textWidth() != qreal(ATextWidth))
            FDocument.setTextWidth(ATextWidth);
        const int height = qCeil(FDocument.size().height());
        FHeights.insert(ATextWidth, height);
        return height;
    }

    // Mutable because the const size queries fill them. The heights hold only for the document
    // built from FLook.
    mutable QString FLook;
    mutable QHash<int, int> FHeights;
    mutable QTextDocument FDocument;
};

// The tile a widget belongs to: the widget itself when it is a tile, else its parent.
QWidget *tileOf(QWidget *AWidget)
{
    // CreateTile sets the property; on other widgets it is missing and reads as false. The search
    // goes one level up, so the answer need not be a tile and eventFilter checks it.
    if (!AWidget)
        return nullptr;
    return AWidget->property("mvTile").toBool() ? AWidget : AWidget->parentWidget();
}

} // namespace

TWelcomeForm::TWelcomeForm(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("WelcomeForm"));
    setWindowTitle(QStringLiteral("Welcome Form"));

    auto *layout = new QVBoxLayout(this);
    lblTitle = new TmvCaptionLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->SetCaption(QStringLiteral("Quarlen Rückmeldesystem für Physiotherapeuten"));
    lblTitle->SetRelativeFontSize(250);
    lblTitle->setAlignment(Qt::AlignCenter);
    // At the window's minimum width the title takes two lines rather than losing its ends.
    lblTitle->setWordWrap(true);
    layout->addWidget(lblTitle);

    auto *flow = new QWidget(this);
    flow->setObjectName(QStringLiteral("FlowPanel1"));
    auto *flowLayout = new QGridLayout(flow);
    Panel3 =
        CreateTile(QStringLiteral("Panel3"), QStringLiteral("Neue Rückmeldung"),
                   QStringLiteral("Füllen Sie einen neuen Rückmeldebogen aus und senden diesen per DaMe oder "
                                  "MedicalNet an den Überweiser."),
                   tileImage(TileGlyph::NewDocument), false);
    Panel4 =
        CreateTile(QStringLiteral("Panel4"), QStringLiteral("Rückmeldung suchen"),
                   QStringLiteral("Suchen Sie in den bereits erstellten und versandten Rückmeldebögen und "
                                  "öffnen diesen."),
                   tileImage(TileGlyph::SearchDocument), false);
    Panel5 = CreateTile(QStringLiteral("Panel5"), QStringLiteral("Patient suchen"),
                        QStringLiteral("Suchen Sie in den bereits gespeicherten Patienten und öffnen das "
                                       "Stammblatt."),
                        tileImage(TileGlyph::SearchPerson), true);
    // CreateTile gives the panels the form as parent; adding them to this layout makes flow their
    // parent.
    flowLayout->addWidget(Panel3, 0, 0);
    flowLayout->addWidget(Panel4, 0, 1);
    flowLayout->addWidget(Panel5, 0, 2);

    Panel6 = new QFrame(flow);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    auto *listLayout = new QVBoxLayout(Panel6);
    lblLastFeedbacks = new TmvCaptionLabel(Panel6);
    lblLastFeedbacks->setObjectName(QStringLiteral("lblLastFeedbacks"));
    lblLastFeedbacks->SetCaption(QStringLiteral("Ihre letzten Rückmeldebögen"));
    lblLastFeedbacks->SetRelativeFontSize(160);
    listLayout->addWidget(lblLastFeedbacks);
    tvDOC = new GridTableView(Panel6);
    tvDOC->setObjectName(QStringLiteral("tvDOC"));
    // Hidden first: a shown header measures its captions again for every column added.
    tvDOC->setHeaderVisible(false);
    // The columns follow the header's enum, colDatum = 0 to colDOCID = 3. One put in between would
    // shift these indexes.
    tvDOC->addColumn(QStringLiteral("Datum"));
    tvDOC->addColumn(QStringLiteral("Patient"));
    tvDOC->addColumn(QStringLiteral("Therapeut"));
    tvDOC->addColumn(QStringLiteral("DOCID"), false);
    tvDOC->setHorizontalLinesOnly(true);
    tvDOC->setEmptyText(NoFeedbacksText);
    listLayout->addWidget(tvDOC);
    flowLayout->addWidget(Panel6, 1, 0, 1, 3);
    // The list's row takes the spare height.
    flowLayout->setRowStretch(1, 1);
    layout->addWidget(flow, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    cmdConfig = new QPushButton(QStringLiteral("Einstellungen"), this);
    cmdConfig->setObjectName(QStringLiteral("cmdConfig"));
    cmdConfig->setFlat(true);
    cmdConfig->setEnabled(false);
    connect(cmdConfig, &QPushButton::clicked, this, [this] { cmdConfigClick(); });
    bottom->addWidget(cmdConfig);
    layout->addLayout(bottom);
}

TWelcomeForm::~TWelcomeForm() = default;

QFrame *TWelcomeForm::CreateTile(const QString &AName, const QString &ATitle, const QString &AText,
                                 const QImage &APicture, bool APanelReacts)
{
    auto *panel = new QFrame(this);
    panel->setObjectName(AName);
    panel->setProperty("mvTile", true);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setCursor(Qt::PointingHandCursor);
    panel->setMinimumSize(220, 200);

    // The highlight is the panel's first child: hidden, filling the panel, behind the other elements.
    auto *highlight = new QLabel(panel);
    highlight->setObjectName(AName + QStringLiteral("Highlight"));
    highlight->setAutoFillBackground(true);
    QPalette palette = highlight->palette();
    QColor color = palette.color(QPalette::Highlight);
    // 40 of 255 is about 16 percent opacity, so the colour only tints the panel.
    color.setAlpha(40);
    palette.setColor(QPalette::Window, color);
    highlight->setPalette(palette);
    highlight->hide();
    highlight->lower();

    // The highlight stays out of this layout because it covers the whole panel. PanelMouseEnter
    // and the Resize case set its geometry instead.
    auto *layout = new QVBoxLayout(panel);
    auto *picture = new QLabel(panel);
    picture->setObjectName(AName + QStringLiteral("Picture"));
    picture->setPixmap(QPixmap::fromImage(APicture));
    picture->setAlignment(Qt::AlignCenter);
    auto *html = new TileTextLabel(panel);
    html->setObjectName(AName + QStringLiteral("Html"));
    html->setTextFormat(Qt::RichText);
    html->setWordWrap(true);
    html->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The sizes are taken from the font the label has now and are then fixed in the HTML.
    html->setText(tileHtml(html->font(), ATitle, AText));
    layout->addWidget(picture);
    layout->addWidget(html, 1);

    // Mouse events go to the label under the pointer first, so filtering the panel alone would
    // miss its elements.
    for (QWidget *element :
         {static_cast<QWidget *>(picture), static_cast<QWidget *>(html), static_cast<QWidget *>(highlight)})
        element->installEventFilter(this);
    panel->installEventFilter(this);
    panel->setProperty("mvPanelReacts", APanelReacts);
    return panel;
}

void TWelcomeForm::SetOnStartWizard(const TmvStartFormEvent &AValue)
{
    FOnStartWizard = AValue;
}

void TWelcomeForm::SetOnStartConfig(const TmvStartFormEvent &AValue)
{
    FOnStartConfig = AValue;
    // Binding an empty event later leaves the button enabled; cmdConfigClick then does nothing.
    if (FOnStartConfig)
        cmdConfig->setEnabled(true);
}

void TWelcomeForm::RefreshLastPage()
{
    // Without a database the list says so instead of claiming that there are no feedbacks.
    if (!modData || !modData->IsAvailable()) {
        // The text's last character is dropped before the angle brackets go round it.
        tvDOC->setEmptyText(QLatin1Char('<') + TmodData::UnavailableText().chopped(1) + QLatin1Char('>'));
        tvDOC->setRecords({});
        return;
    }
    // An earlier call without a database may have left the other text here.
    tvDOC->setEmptyText(NoFeedbacksText);
    const std::shared_ptr<ImvDBConnection> connection = modData->Connection();
    const std::shared_ptr<db::DataSet> rows =
        connection->PSOpenQueryEx(LastFeedbacksSQL, {}, true, false, false);
    // The rows are replaced only after the query: if it throws, the grid keeps the records it had.
    tvDOC->setRecords(FeedbackRecords(*rows));
}

void TWelcomeForm::StartWizardClick(QObject *Sender)
{
    if (FOnStartWizard)
        FOnStartWizard(Sender);
}

void TWelcomeForm::StartFeedbackList(QObject *Sender)
{
    if (OnStartFeedbackList)
        OnStartFeedbackList(Sender);
}

void TWelcomeForm::StartPatientList(QObject *Sender)
{
    if (OnStartPatientList)
        OnStartPatientList(Sender);
}

void TWelcomeForm::cmdConfigClick()
{
    if (FOnStartConfig)
        FOnStartConfig(cmdConfig);
}

void TWelcomeForm::PanelMouseEnter(QWidget *APanel)
{
    const QList<QWidget *> children =
        APanel ? APanel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly) : QList<QWidget *>();
    if (!children.isEmpty()) {
        QWidget *highlight = children.first();
        highlight->setGeometry(APanel->rect());
        highlight->show();
        // lower() also puts the widget first among its parent's children, which keeps
        // children.first() the highlight.
        highlight->lower();
    }
}

void TWelcomeForm::PanelMouseLeave(QWidget *APanel)
{
    const QList<QWidget *> children =
        APanel ? APanel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly) : QList<QWidget *>();
    if (!children.isEmpty())
        children.first()->hide();
}

void TWelcomeForm::ElementMouseEnter(QWidget *AElement)
{
    PanelMouseEnter(AElement ? AElement->parentWidget() : nullptr);
}

void TWelcomeForm::ElementMouseLeave(QWidget *AElement)
{
    PanelMouseLeave(AElement ? AElement->parentWidget() : nullptr);
}

void TWelcomeForm::TileClicked(QFrame *ATile, QObject *Sender)
{
    // Sender is the widget that was clicked, a label or the panel, not necessarily the tile.
    if (ATile == Panel3)
        StartWizardClick(Sender);
    else if (ATile == Panel4)
        StartFeedbackList(Sender);
    else if (ATile == Panel5)
        StartPatientList(Sender);
}

bool TWelcomeForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    auto *widget = qobject_cast<QWidget *>(AWatched);
    auto *tile = qobject_cast<QFrame *>(tileOf(widget));
    // While CreateTile still runs, the panel is not yet stored in its member, so its first events
    // pass through here untouched.
    if (!tile || (tile != Panel3 && tile != Panel4 && tile != Panel5))
        return QWidget::eventFilter(AWatched, AEvent);
    const bool isPanel = widget == tile;
    switch (AEvent->type()) {
    case QEvent::MouseButtonRelease:
        // The widget that got the press also gets the release, so the position must be tested: a
        // pointer dragged off before letting go starts nothing here. Answering true keeps the
        // release from reaching the panel too, which would start the task twice.
        if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton &&
            widget->rect().contains(static_cast<QMouseEvent *>(AEvent)->position().toPoint())) {
            TileClicked(tile, widget);
            return true;
        }
        break;
    case QEvent::Enter:
        // The labels switch the highlight on all three tiles. The panel's own surface does so only
        // where mvPanelReacts is set, which is Panel5.
        if (!isPanel)
            ElementMouseEnter(widget);
        else if (tile->property("mvPanelReacts").toBool())
            PanelMouseEnter(tile);
        break;
    case QEvent::Leave:
        if (!isPanel)
            ElementMouseLeave(widget);
        else if (tile->property("mvPanelReacts").toBool())
            PanelMouseLeave(tile);
        break;
    case QEvent::Resize:
        if (isPanel) {
            const QList<QWidget *> children = tile->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            if (!children.isEmpty())
                children.first()->setGeometry(tile->rect());
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

TWelcomeForm *WelcomeForm()
{
    if (!GWelcomeForm)
        GWelcomeForm = new TWelcomeForm(nullptr);
    return GWelcomeForm;
}

TWelcomeForm *WelcomeFormInstance()
{
    return GWelcomeForm;
}

void startWelcomeForm()
{
    // Only forgets the pointer; finishWelcomeForm deletes the page as well, and deleting null does
    // nothing when the page is already gone.
    GWelcomeForm = nullptr;
}

void finishWelcomeForm()
{
    delete GWelcomeForm.data();
    GWelcomeForm = nullptr;
}

} // namespace mv
