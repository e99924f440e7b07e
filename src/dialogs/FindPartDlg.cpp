/*
 * Asks for a part name in a small fixed-size dialog and keeps the answer as Latin-1 bytes in
 * m_strFindName. The constructor fills the field from that member, so changing the member later
 * does not alter the text on show. Both buttons end in done, which copies the text back only on
 * acceptance.
 */
#include "FindPartDlg.h"

#include "AppHooks.h"
#include "DialogUnits.h"
#include "Latin1.h"
#include "Latin1Validator.h"
#include "TemplateDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

CFindPartDlg::CFindPartDlg(QWidget* owner) : QDialog(owner ? owner : AppMainWindow())
{
    // Must come before the geometry below: the base units it returns convert every template size
    // to pixels.
    const DialogBaseUnits base = SetUpTemplateDialog(*this, QStringLiteral("Find Part"));
    // Like the old modal loop, block the owner only; a help window stays usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(DluToPixels(QSize(186, 76), base));

    // Template order, which is the tab order.
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QStringLiteral("1020"));
    m_pName->setGeometry(DluToPixels(QRect(20, 20, 145, 12), base));
    // Names are Latin-1 bytes; anything else could never match, or would match wrongly.
    m_pName->setValidator(new CLatin1Validator(m_pName));

    m_pFind = new QPushButton(QStringLiteral("Find"), this);
    m_pFind->setObjectName(QStringLiteral("1"));
    m_pFind->setGeometry(DluToPixels(QRect(37, 50, 50, 14), base));
    m_pFind->setAutoDefault(true);
    // Enter in the name field presses Find; as Cancel is an auto-default button, it takes Enter
    // over while it has the focus.
    m_pFind->setDefault(true);

    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_pCancel->setObjectName(QStringLiteral("2"));
    m_pCancel->setGeometry(DluToPixels(QRect(97, 50, 50, 14), base));
    m_pCancel->setAutoDefault(true);

    auto* label = new QLabel(QStringLiteral("Part Name:"), this);
    label->setGeometry(DluToPixels(QRect(20, 10, 40, 7), base));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);

    setTabOrder(m_pName, m_pFind);
    setTabOrder(m_pFind, m_pCancel);
    connect(m_pFind, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_pName->setText(FromLatin1(m_strFindName));
    m_pName->setFocus(Qt::OtherFocusReason);
    PlaceOnOwner(*this, QPoint(25, 25));
}


void CFindPartDlg::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window; the dialog then stays where the user moved it.
    if (!event->spontaneous())
        PlaceOnOwner(*this, QPoint(25, 25));
    QDialog::showEvent(event);
}

void CFindPartDlg::done(int result)
{
    // Taken before the base call, which hides the dialog and emits its signals, so their handlers
    // already see the new name. Cancelling leaves the previous name in place.
    if (result == QDialog::Accepted)
        m_strFindName = ToLatin1(m_pName->text());
    QDialog::done(result);
}
