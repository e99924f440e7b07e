#include "MovDataDlg.h"

#include "AppHooks.h"
#include "DialogUnits.h"
#include "GroupFrame.h"
#include "Latin1.h"
#include "Latin1Validator.h"
#include "MovObj.h"
#include "NumberText.h"
#include "SampleGraph.h"
#include "TemplateDialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// What the number fields read: the C decimal grammar on their first 30 characters.
constexpr int kNumberChars = 30;
// Name and comment keep at most this many characters.
constexpr int kTextChars = 255;

enum Kind { PushButton, DefaultButton, Edit, ReadOnlyEdit, Label, Frame };

struct TemplateItem {
    int id;  // 0: static without identifier
    Kind kind;
    const char* text;
    int x, y, cx, cy;
};

// The dialog template; its order is the tab order.
constexpr TemplateItem kTemplate[] = {
    {1, DefaultButton, "OK", 251, 175, 50, 14},
    {1009, Edit, "", 190, 30, 120, 12},
    {1000, Edit, "", 45, 20, 40, 12},
    {1001, Edit, "", 130, 20, 40, 12},
    {1002, Edit, "", 45, 60, 40, 12},
    {1003, Edit, "", 130, 60, 40, 12},
    {1007, Edit, "", 45, 100, 40, 12},
    {1005, Edit, "", 260, 60, 40, 12},
    {1016, Edit, "", 260, 79, 40, 12},
    {1010, Edit, "", 125, 100, 40, 12},
    {1018, Edit, "", 260, 99, 40, 12},
    {2, PushButton, "Cancel", 251, 194, 50, 14},
    {0, Label, "Current:", 15, 20, 30, 10},
    {0, Label, "Voltage:", 100, 20, 29, 15},
    {0, Frame, "Low I/V point", 10, 10, 174, 30},
    {0, Label, "Current:", 15, 60, 30, 10},
    {0, Label, "Voltage:", 100, 60, 29, 15},
    {0, Frame, "High I/V point", 10, 50, 174, 30},
    {1004, Label, "Typ. Capacitance:", 188, 60, 67, 14},
    {1006, Label, "Current:", 15, 100, 25, 10},
    {1008, Label, "Part Name:", 190, 15, 59, 14},
    {1011, Frame, "Sample Graph", 30, 165, 190, 80},
    {0, Label, "SRC Entry:", 10, 125, 40, 15},
    {1012, ReadOnlyEdit, "", 50, 125, 260, 12},
    {0, Label, "Comment:", 10, 145, 40, 15},
    {1013, Edit, "", 50, 145, 260, 12},
    {0, Label, "A", 86, 23, 9, 7},
    {0, Label, "A", 86, 63, 9, 7},
    {0, Label, "V", 170, 23, 8, 7},
    {0, Label, "V", 170, 62, 9, 7},
    {0, Frame, "Upturn Parameters", 10, 90, 174, 30},
    {0, Label, "A", 86, 103, 9, 7},
    {0, Label, "Exp:", 105, 100, 19, 15},
    {0, Frame, "Misc", 185, 50, 125, 70},
    {1015, Label, "Lead Inductance:", 188, 79, 67, 14},
    {0, Label, "F", 300, 63, 9, 7},
    {0, Label, "H", 300, 82, 9, 7},
    {1017, Label, "Bulk V (% of high V):", 188, 99, 67, 17},
    {0, Label, "%", 300, 102, 9, 7},
    {1023, PushButton, "Help", 251, 213, 50, 14},
};

bool RemembersOnFocus(int id)
{
    switch (id) {
    case 1000: case 1001: case 1002: case 1003: case 1005: case 1010: case 1016: case 1018:
        return true;
    default:
        return false;
    }
}

}  // namespace

CMovDataDlg::CMovDataDlg(CMovObj& part, QWidget* owner)
    : QDialog(owner ? owner : AppMainWindow()), m_pPart(&part)
{
    const DialogBaseUnits base = SetUpTemplateDialog(*this, QStringLiteral("MOV Data"));
    // Like the old modal loop, block the owner only; a help window stays usable.
    setWindowModality(Qt::WindowModal);
    setFixedSize(DluToPixels(QSize(327, 250), base));

    auto* validator = new CLatin1Validator(this);
    QWidget* previous = nullptr;
    for (const TemplateItem& item : kTemplate) {
        const QString text = QString::fromLatin1(item.text);
        QWidget* w = nullptr;
        switch (item.kind) {
        case PushButton:
        case DefaultButton: {
            auto* button = new QPushButton(text, this);
            button->setAutoDefault(true);
            button->setDefault(item.kind == DefaultButton);
            w = button;
            break;
        }
        case Edit:
        case ReadOnlyEdit: {
            auto* edit = new QLineEdit(this);
            edit->setReadOnly(item.kind == ReadOnlyEdit);
            if (item.id == 1009 || item.id == 1013) {
                edit->setMaxLength(kTextChars);
                edit->setValidator(validator);
            } else if (item.id != 1012) {
                edit->setMaxLength(kNumberChars);
            }
            edit->installEventFilter(this);
            m_fieldIds[edit] = item.id;
            w = edit;
            break;
        }
        case Label: {
            auto* label = new QLabel(text, this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            label->setTextFormat(Qt::PlainText);
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = label;
            break;
        }
        case Frame: {
            auto* frame = new CGroupFrame(text, this);
            // A frame only encloses its neighbours; clicks go through to them.
            frame->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = frame;
            break;
        }
        }
        w->setGeometry(DluToPixels(QRect(item.x, item.y, item.cx, item.cy), base));
        if (item.id != 0) {
            w->setObjectName(QString::number(item.id));
            m_controls[item.id] = w;
        }
        if (item.kind == Frame)
            w->lower();
        else if (w->focusPolicy() != Qt::NoFocus) {
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    }

    // The picture sits inside frame 1011: 2 pixels in from its left, right and bottom,
    // 10 from its top to clear the caption.
    QWidget* frame = m_controls.at(1011);
    m_pGraph = new CSampleGraph(frame);
    m_pGraph->setGeometry(frame->rect().adjusted(2, 10, -2, -2));
    static_cast<CGroupFrame*>(frame)->RaiseCaption();

    auto* ok = static_cast<QPushButton*>(m_controls.at(1));
    auto* cancel = static_cast<QPushButton*>(m_controls.at(2));
    auto* help = static_cast<QPushButton*>(m_controls.at(1023));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContents(); });

    FillFields();
    // The first control in tab order takes the focus, so Enter at once means OK.
    ok->setFocus(Qt::OtherFocusReason);
    PlaceOnOwner();
}

QWidget* CMovDataDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* CMovDataDlg::Field(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

void CMovDataDlg::FillFields()
{
    CMovObj& part = *m_pPart;
    ShowInteger(1010, part.m_nUpturnExp);
    ShowNumber(1016, part.m_dLeadL);
    ShowNumber(1002, part.m_dI2);
    ShowNumber(1003, part.m_dV2);
    ShowNumber(1000, part.m_dI1);
    ShowNumber(1001, part.m_dV1);
    ShowNumber(1005, part.m_dCap);
    ShowNumber(1007, part.m_dInom);
    Field(1009)->setText(FromLatin1(part.m_strName));
    Field(1012)->setText(FromLatin1(part.m_strSrc));
    Field(1013)->setText(FromLatin1(part.m_strComment));
    ShowNumber(1018, part.m_dBulk);
    for (const int id : {1009, 1012, 1013})
        Field(id)->setCursorPosition(0);
}

void CMovDataDlg::PlaceOnOwner()
{
    const DialogBaseUnits base = BaseUnitsOf(font());
    move(ClientAreaOrigin(parentWidget()) + DluToPixels(QPoint(10, 10), base));
}

void CMovDataDlg::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        m_bEnded = false;
        PlaceOnOwner();
    }
    QDialog::showEvent(event);
    if (!event->spontaneous())
        emit CMovDataDlgWatch::Instance().opened(this);
}

CMovDataDlgWatch& CMovDataDlgWatch::Instance()
{
    static CMovDataDlgWatch watch;
    return watch;
}

bool CMovDataDlg::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        const auto it = m_fieldIds.find(watched);
        // The edit's own context menu takes the focus for a moment; that is not leaving.
        if (it != m_fieldIds.end() && !m_bEnded &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            if (type == QEvent::FocusIn)
                OnEnterField(it->second);
            else
                OnLeaveField(it->second);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CMovDataDlg::done(int result)
{
    if (!m_bEnded) {
        // However the dialog ends, the field being edited is left first, so the caller
        // finds its value in the part.
        QWidget* focus = focusWidget();
        if (focus && focus->hasFocus()) {
            if (const auto it = m_fieldIds.find(focus); it != m_fieldIds.end())
                OnLeaveField(it->second);
        }
        m_bEnded = true;
    }
    QDialog::done(result);
}

double CMovDataDlg::ReadNumber(int id) const
{
    return ParseReal(ToLatin1(Field(id)->text().left(kNumberChars)));
}

void CMovDataDlg::ShowNumber(int id, double value)
{
    Field(id)->setText(QString::fromStdString(FormatReal(value)));
}

void CMovDataDlg::ShowInteger(int id, int value)
{
    Field(id)->setText(QString::fromStdString(FormatInt(value)));
}

void CMovDataDlg::OnEnterField(int id)
{
    if (RemembersOnFocus(id))
        m_dFocusValue = ReadNumber(id);
}

void CMovDataDlg::LeaveRealField(int id, double& quantity)
{
    const double x = ReadNumber(id);
    // An overflowing number is no number either: it could not be written to a library.
    quantity = (x == 0.0 || !std::isfinite(x)) ? m_dFocusValue : x;
    ShowNumber(id, quantity);
}

void CMovDataDlg::OnLeaveField(int id)
{
    CMovObj& part = *m_pPart;
    switch (id) {
    case 1000: LeaveRealField(id, part.m_dI1); break;
    case 1001: LeaveRealField(id, part.m_dV1); break;
    case 1003: LeaveRealField(id, part.m_dV2); break;
    case 1005: LeaveRealField(id, part.m_dCap); break;
    case 1016: LeaveRealField(id, part.m_dLeadL); break;
    case 1018: LeaveRealField(id, part.m_dBulk); break;
    case 1002:
        LeaveRealField(id, part.m_dI2);
        // The upturn current follows the high point on every exit, changed or not.
        part.m_dInom = part.m_dI2;
        ShowNumber(1007, part.m_dInom);
        break;
    case 1010: {
        const double x = ReadNumber(id);
        part.m_nUpturnExp =
            TruncateToInt32((x == 0.0 || !std::isfinite(x)) ? m_dFocusValue : x);
        ShowInteger(id, part.m_nUpturnExp);
        break;
    }
    case 1007: {
        // Zero and junk are taken as they read; the field keeps what was typed.
        const double x = ReadNumber(id);
        part.m_dInom = std::isfinite(x) ? x : 0.0;
        break;
    }
    case 1009:
        part.m_strName = ToLatin1(Field(id)->text().left(kTextChars));
        part.BuildSrcEntry();
        Field(1012)->setText(FromLatin1(part.m_strSrc));
        Field(1012)->setCursorPosition(0);
        break;
    case 1013: {
        QLineEdit* edit = Field(id);
        QString text = edit->text().left(edit->maxLength());
        qsizetype start = 0;
        while (start < text.size() && IsCSpace(text[start].toLatin1()))
            ++start;
        text.remove(0, start);
        if (!text.startsWith(u'*'))
            text.prepend(u'*');
        // The star may take a full comment one past the limit; the field then holds it
        // whole, so that leaving it again reads back what was written.
        text.truncate(kTextChars + 1);
        edit->setMaxLength(text.size() > kTextChars ? kTextChars + 1 : kTextChars);
        part.m_strComment = ToLatin1(text);
        edit->setText(text);
        edit->setCursorPosition(0);
        break;
    }
    default:
        break;  // 1012 is read-only
    }
    emit fieldLeft(id);
}
