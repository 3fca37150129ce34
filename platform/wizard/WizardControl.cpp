/*
 * Builds a wizard-style frame in code: header, separator line, content page and button row,
 * stacked vertically. The constructor creates everything and fills the button table that the
 * accessors read. A click travels from the button's signal through one shared handler to the
 * owner's callback, and nothing here changes page or closes a window.
 */
#include "platform/wizard/WizardControl.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mv {

WizardControl::WizardControl(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_description(new QLabel(this)), m_page(new QWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QFrame(this);
    header->setFrameShape(QFrame::NoFrame);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto *headerLayout = new QVBoxLayout(header);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // Scales relative to the inherited font, so 10 pt becomes 13 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_title->setFont(titleFont);
    // Keeps QLabel from detecting rich text, so a title such as "<b>A</b>" shows its tags
    // literally.
    m_title->setTextFormat(Qt::PlainText);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_description);
    layout->addWidget(header);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    // Stretch 1 gives the page the spare height.
    layout->addWidget(m_page, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 4, 8, 8);
    const WizardButtonKind order[] = {WizardButtonKind::Help, WizardButtonKind::Back, WizardButtonKind::Next,
                                      WizardButtonKind::Finish, WizardButtonKind::Cancel};
    const char *captions[] = {"&Hilfe", "&Zurück", "&Weiter", "&Fertigstellen", "&Abbrechen"};
    for (int i = 0; i < 5; ++i) {
        auto *button = new QPushButton(QString::fromUtf8(captions[i]), this);
        // Stored by enum value, not by screen position: Help is laid out first (i = 0) but lands
        // in slot 4.
        m_buttons[int(order[i])] = button;
        const WizardButtonKind kind = order[i];
        connect(button, &QPushButton::clicked, this, [this, kind] { clicked(kind); });
        // The stretch goes in before Back, leaving Help at the left edge and pushing the other
        // four right.
        if (i == 1)
            buttons->addStretch(1);
        buttons->addWidget(button);
    }
    button(WizardButtonKind::Help)->hide();
    // One page: nothing before it, nothing after it.
    button(WizardButtonKind::Back)->setEnabled(false);
    button(WizardButtonKind::Next)->setEnabled(false);
    layout->addLayout(buttons);
}

WizardControl::~WizardControl() = default;

void WizardControl::setPageTitle(const QString &title)
{
    m_title->setText(title);
}

QString WizardControl::pageTitle() const
{
    return m_title->text();
}

void WizardControl::setPageDescription(const QString &description)
{
    m_description->setText(description);
}

QPushButton *WizardControl::button(WizardButtonKind kind) const
{
    // Unchecked index, so kind must be a declared enumerator.
    return m_buttons[int(kind)];
}

void WizardControl::setButtonEnabled(WizardButtonKind kind, bool enabled)
{
    button(kind)->setEnabled(enabled);
}

void WizardControl::clicked(WizardButtonKind kind)
{
    bool handled = false;
    // Calling an empty std::function would throw, so without a callback the click does nothing.
    if (OnButtonClick)
        OnButtonClick(kind, handled);
}

} // namespace mv
