#pragma once
// The password dialog of a protected download: user name and password for the update component. Exists
// at most once; closing frees it. User-interface thread only.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mv {

class TauAutoUpgrader;

class TauAutoUpgraderPasswordForm : public QDialog {
    Q_OBJECT

public:
    explicit TauAutoUpgraderPasswordForm(QWidget *AOwner = nullptr);
    ~TauAutoUpgraderPasswordForm() override;

    // The one dialog while it is shown; none otherwise.
    static TauAutoUpgraderPasswordForm *Instance();
    // Asks for the login of AFileName for the component (modal); true for OK, which stores the user name
    // and the password as the component's login. Language: the block of the message table (0: the
    // system's).
    static bool AskPassword(TauAutoUpgrader *AComponent, const QString &AFileName, int ALanguage = 0);

    void OKBtnClick();

    QLabel *lblText = nullptr;
    QLabel *imgKeys = nullptr;
    QLabel *lblUserName = nullptr;
    QLabel *lblPassword = nullptr;
    QLineEdit *edtUserName = nullptr;
    QLineEdit *edtPassword = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;
    QPointer<TauAutoUpgrader> AutoUpgrader;
};

} // namespace mv
