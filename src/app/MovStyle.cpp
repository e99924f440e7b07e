#include "MovStyle.h"

#include <QApplication>
#include <QProxyStyle>

namespace {

class CMovStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void InstallMovStyle()
{
    if (dynamic_cast<CMovStyle*>(QApplication::style()))
        return;
    // By key, so a style chosen with -style is the one wrapped.
    QApplication::setStyle(new CMovStyle(QApplication::style()->name()));
}
