#pragma once
// A wizard control with one page, standing in for the suite's wizard control: a header with the page's
// title and description, the page's content, and the buttons back, next, cancel and finish (a help button
// exists but is hidden unless shown). Clicking a button only reports it (OnButtonClick); what happens is
// up to the owner.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace mv {

enum class WizardButtonKind { Back, Next, Cancel, Finish, Help };

class WizardControl : public QWidget {
    Q_OBJECT

public:
    // The buttons start with their German captions ("&Zurück", "&Weiter", "&Fertigstellen", "&Abbrechen"),
    // Help hidden, Back and Next disabled.
    explicit WizardControl(QWidget *parent = nullptr);
    ~WizardControl() override;

    // The page, to put the content into (it has no layout of its own).
    QWidget *page() const { return m_page; }
    void setPageTitle(const QString &title);
    QString pageTitle() const;
    void setPageDescription(const QString &description);

    QPushButton *button(WizardButtonKind kind) const;
    void setButtonEnabled(WizardButtonKind kind, bool enabled);

    // Called with the kind of the button clicked; handled is false on entry.
    std::function<void(WizardButtonKind kind, bool &handled)> OnButtonClick;

private:
    void clicked(WizardButtonKind kind);

    QLabel *m_title;
    QLabel *m_description;
    QWidget *m_page;
    QPushButton *m_buttons[5];
};

} // namespace mv
