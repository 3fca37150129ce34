/*
 * Checks how hint texts get from a provider onto the controls of a form. ApplyControlHints walks
 * the children of the form, asks the globally installed provider for each control by owner class
 * and control name, and turns title and text into a tooltip. The fixture supplies a small form
 * with a nested control and a table-driven provider, and resets the two globals involved,
 * ControlHintProvider and ShowControlHints.
 */
#include "base/mvuAppHelper.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Needs Q_OBJECT, and with it the moc file included at the end: without it the meta object would
// report the class name QWidget, and keys such as "PatientForm/edtName" would not match.
class PatientForm : public QWidget {
    Q_OBJECT
};

// Answers from a table keyed by "owner class/control name" and records every question.
class TableHintProvider : public mv::ImvControlHintProvider {
public:
    std::map<QString, std::pair<QString, QString>> hints;
    std::vector<QString> asked;

    void GetControlHint(const QString &OwnerClassName, const QString &ControlName, QString &Title,
                        QString &Text) override
    {
        const QString key = OwnerClassName + QLatin1Char('/') + ControlName;
        asked.push_back(key);
        // When the table has no entry, Title and Text stay as the caller passed them in.
        const auto found = hints.find(key);
        if (found != hints.end()) {
            Title = found->second.first;
            Text = found->second.second;
        }
    }
};

class ControlHints : public ::testing::Test {
protected:
    ControlHints()
    {
        provider = std::make_shared<TableHintProvider>();
        form.setObjectName(QStringLiteral("frmPatient"));
        // The edit sits inside the panel, so it is reached only if the walk goes deeper than the
        // form's direct children. Each widget belongs to its parent and is deleted along with the
        // form.
        panel = new QWidget(&form);
        panel->setObjectName(QStringLiteral("pnlTop"));
        edit = new QLineEdit(panel);
        edit->setObjectName(QStringLiteral("edtName"));
        label = new QLabel(&form);
        label->setObjectName(QStringLiteral("lblName"));
    }
    ~ControlHints() override
    {
        // Both are process-wide, so a provider or a cleared switch left behind would affect the
        // next test.
        mv::ControlHintProvider.reset();
        mv::ShowControlHints = true;
    }

    std::shared_ptr<TableHintProvider> provider;
    PatientForm form;
    QWidget *panel;
    QLineEdit *edit;
    QLabel *label;
};

TEST_F(ControlHints, HtmlHintsReachNestedControlsAndSwitchTheDisplayOn)
{
    provider->hints[QStringLiteral("PatientForm/edtName")] = {QStringLiteral("Name"),
                                                              QStringLiteral("Nachname\r\ndes Patienten")};
    mv::ControlHintProvider = provider;
    mv::ApplyControlHints(&form, true);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("<b>Name</b><br>Nachname<br>des Patienten"));
    EXPECT_TRUE(mv::ControlShowHint(edit));
    // Asked for all three, the panel's child through the panel; none without a hint switches on.
    EXPECT_EQ(provider->asked.size(), 3u);
    EXPECT_TRUE(label->toolTip().isEmpty());
    EXPECT_FALSE(mv::ControlShowHint(label));
    EXPECT_FALSE(mv::ControlShowHint(panel));
}

TEST_F(ControlHints, PlainHintsPutTitleAndTextOnTwoLines)
{
    provider->hints[QStringLiteral("PatientForm/lblName")] = {QStringLiteral("T"), QStringLiteral("Text")};
    mv::ControlHintProvider = provider;
    mv::ApplyControlHints(&form, false);
    EXPECT_EQ(label->toolTip(), QStringLiteral("T\r\nText"));
}

TEST_F(ControlHints, ExistingHintsAreKeptAndOnlyShownWhenTheSwitchIsSet)
{
    provider->hints[QStringLiteral("PatientForm/edtName")] = {QStringLiteral("T"), QStringLiteral("neu")};
    edit->setToolTip(QStringLiteral("alt"));
    mv::ControlHintProvider = provider;
    // With the switch off, the existing tooltip stays but its display is not turned on. The second
    // run, with the switch on, changes only the display.
    mv::ShowControlHints = false;
    mv::ApplyControlHints(&form, true);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("alt"));
    EXPECT_FALSE(mv::ControlShowHint(edit));
    mv::ShowControlHints = true;
    mv::ApplyControlHints(&form, true);
    EXPECT_TRUE(mv::ControlShowHint(edit));
}

TEST_F(ControlHints, AnEmptyTextLeavesTheHintAndNoProviderDoesNothing)
{
    // A title without a text does not count as a hint.
    provider->hints[QStringLiteral("PatientForm/edtName")] = {QStringLiteral("Nur Titel"), QString()};
    mv::ApplyControlHints(&form, true); // no provider yet
    EXPECT_TRUE(provider->asked.empty());
    mv::ControlHintProvider = provider;
    mv::ApplyControlHints(&form, true);
    EXPECT_TRUE(edit->toolTip().isEmpty());
    EXPECT_FALSE(mv::ControlShowHint(edit));
}

TEST(ControlOwner, IsTheWindowAroundTheControl)
{
    PatientForm form;
    auto *panel = new QWidget(&form);
    auto *edit = new QLineEdit(panel);
    // The owner is the surrounding window and not the direct parent, which would be the panel. The
    // window itself has no owner.
    EXPECT_EQ(mv::ControlOwner(edit), &form);
    EXPECT_EQ(mv::ControlOwnerClassName(edit), QStringLiteral("PatientForm"));
    EXPECT_EQ(mv::ControlOwner(&form), nullptr);
}

} // namespace

#include "mvuAppHelper_test.moc"
