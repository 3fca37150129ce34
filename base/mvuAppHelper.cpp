/*
 * Walks the widget tree below a form and fills empty tool tips with texts asked from a shared
 * provider. The key of a request is the class name of the window around the control plus the
 * control's object name. The result is stored on the widget itself, as tool tip and as a dynamic
 * property, so nothing is remembered between runs.
 */
#include "base/mvuAppHelper.h"

#include <QVariant>
#include <QWidget>

namespace mv {

std::shared_ptr<ImvControlHintProvider> ControlHintProvider;
bool ShowControlHints = true;

namespace {

const char *const showHintProperty = "ShowHint";

QString withoutNamespace(const char *className)
{
    const QString name = QString::fromLatin1(className);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

QString htmlLineBreaks(QString text)
{
    // CR LF goes first; otherwise each pair would give two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    text.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return text;
}

void applyHints(ImvControlHintProvider &provider, QWidget *parent, bool asHTML)
{
    const auto children = parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *control : children) {
        // A tool tip that is already set is kept and the provider is not asked.
        if (control->toolTip().isEmpty()) {
            if (const QWidget *owner = ControlOwner(control)) {
                QString title;
                QString text;
                provider.GetControlHint(withoutNamespace(owner->metaObject()->className()),
                                        control->objectName(), title, text);
                if (!text.isEmpty()) {
                    // The two-argument form of arg fills both places in one pass, so a "%2" inside
                    // the title stays plain text.
                    control->setToolTip(
                        asHTML ? QStringLiteral("<b>%1</b><br>%2").arg(title, htmlLineBreaks(text))
                               : title + QStringLiteral("\r\n") + text);
                }
            }
        }
        if (!control->toolTip().isEmpty() && ShowControlHints)
            SetControlShowHint(control, true);
        applyHints(provider, control, asHTML);
    }
}

} // namespace

QWidget *ControlOwner(const QWidget *Control)
{
    if (!Control || !Control->parentWidget())
        return nullptr;
    // Starts from the parent, so a control that is a window itself gets the window around it, not
    // itself.
    return Control->parentWidget()->window();
}

QString ControlOwnerClassName(const QWidget *Control)
{
    const QWidget *owner = ControlOwner(Control);
    return owner ? withoutNamespace(owner->metaObject()->className()) : QString();
}

bool ControlShowHint(const QWidget *Control)
{
    return Control && Control->property(showHintProperty).toBool();
}

void SetControlShowHint(QWidget *Control, bool Value)
{
    if (Control)
        Control->setProperty(showHintProperty, Value);
}

void ApplyControlHints(QWidget *Control, bool AsHTML)
{
    // Keep the provider alive while it runs, whatever it does to the global reference.
    const std::shared_ptr<ImvControlHintProvider> provider = ControlHintProvider;
    if (!Control || !provider)
        return;
    applyHints(*provider, Control, AsHTML);
}

void startAppHelper()
{
    ControlHintProvider.reset();
    ShowControlHints = true;
}

void finishAppHelper()
{
    ControlHintProvider.reset();
}

} // namespace mv
