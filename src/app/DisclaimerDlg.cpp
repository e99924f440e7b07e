#include "DisclaimerDlg.h"

#include "DialogUnits.h"
#include "Icons.h"
#include "TemplateDialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

CDisclaimerDlg::CDisclaimerDlg(QWidget* owner) : QDialog(owner)
{
    const DialogBaseUnits base = SetUpTemplateDialog(*this, QStringLiteral("Disclaimer"));
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(DluToPixels(QRect(x, y, cx, cy), base)); };

    // The frame goes first in z-order so it stays behind the controls it frames.
    auto* frame = new QGroupBox(QStringLiteral("Please Read Carefully"), this);
    place(frame, 5, 5, 245, 155);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pOk->setDefault(true);
    place(m_pOk, 105, 175, 50, 14);
    m_pText = new QPlainTextEdit(this);
    m_pText->setReadOnly(true);
    m_pText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    place(m_pText, 10, 15, 235, 140);
    auto* icon = new QLabel(this);
    icon->setPixmap(EmblemPixmap(32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(icon, 25, 165, 18, 20);
    setTabOrder(m_pOk, m_pText);

    setFixedSize(DluToPixels(QSize(257, 196), base));
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
}

void CDisclaimerDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised) {
        m_bInitialised = true;
        QString text = m_strText;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_pText->setPlainText(text);
        m_pText->moveCursor(QTextCursor::Start);
        m_pOk->setFocus();
    }
    QDialog::showEvent(event);
}
