#include "MovDataDlg.h"

#include "AppHooks.h"
#include "DialogUnits.h"
#include "GroupFrame.h"
#include "Latin1.h"
#include "Latin1Validator.h"
#include "MovObj.h"
#include "NumberText.h"
#include "ReadBack.h"
#include "SampleGraph.h"
#include "SimulatorName.h"
#include "TemplateDialog.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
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

// The widest text a number field shows once normalised: "%4.2E" with a three-digit
// exponent, or a 32-bit integer.
int WidestNumberText(const QFontMetrics& fm, bool integer)
{
    int digit = 0;
    for (char d = '0'; d <= '9'; ++d)
        digit = std::max(digit, fm.horizontalAdvance(QLatin1Char(d)));
    const int sign = std::max(fm.horizontalAdvance(QLatin1Char('-')), fm.horizontalAdvance(QLatin1Char('+')));
    if (integer)
        return fm.horizontalAdvance(QLatin1Char('-')) + 10 * digit;
    return fm.horizontalAdvance(QLatin1Char('-')) + 6 * digit + fm.horizontalAdvance(QLatin1Char('.')) +
           fm.horizontalAdvance(QLatin1Char('E')) + sign;
}

// The width an edit needs around its text: frame, margins and the cursor.
int EditChrome(const QLineEdit& edit)
{
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = QRect(QPoint(0, 0), edit.size());
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins text = edit.textMargins();
    // QLineEdit keeps two pixels free on either side of its text.
    return edit.width() - contents.width() + text.left() + text.right() + 2 * 2 + 1;
}

bool IsNumberField(int id) { return id != 1009 && id != 1012 && id != 1013; }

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
            // One line, widened to its text where the font needs it (FitToFont).
            label->setWordWrap(false);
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

    FitToFont(base);

    // Under the name field, in the room above the Misc frame: a name simulators cannot read
    // is kept, but the user learns it there (the whole text in its tool tip).
    QWidget* name = m_controls.at(1009);
    m_pNameWarning = new QLabel(this);
    m_pNameWarning->setObjectName(QStringLiteral("nameWarning"));
    m_pNameWarning->setTextFormat(Qt::PlainText);
    m_pNameWarning->setWordWrap(false);
    QPalette palette = m_pNameWarning->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    m_pNameWarning->setPalette(palette);
    m_pNameWarning->setGeometry(name->x(), name->geometry().bottom() + 2, name->width(),
                                m_pNameWarning->fontMetrics().height());
    m_pNameWarning->hide();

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
    PlaceOnOwner(*this, QPoint(10, 10));
}

QWidget* CMovDataDlg::Control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* CMovDataDlg::Field(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

void CMovDataDlg::FitToFont(const DialogBaseUnits& base)
{
    // Where a label's text or a number field's widest value needs more room than the
    // template gives at this font, the control widens and everything to its right moves
    // over by as much; columns stay aligned, as each point's shift is the largest that
    // any one row needs there. Nothing moves when everything fits.
    struct Item {
        QWidget* widget;
        QRect rect;      // as the template places it, in pixels
        int width;       // the width it needs
        int extra = 0;   // how far what lies right of it moves
    };
    std::vector<Item> items;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || qobject_cast<CGroupFrame*>(w))
            continue;
        Item item{w, w->geometry(), w->width()};
        if (auto* label = qobject_cast<QLabel*>(w))
            item.width = std::max(item.width, label->fontMetrics().horizontalAdvance(label->text()) + 1);
        else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && IsNumberField(m_fieldIds.at(edit)))
            item.width = std::max(item.width, WidestNumberText(edit->fontMetrics(), m_fieldIds.at(edit) == 1010) +
                                                  EditChrome(*edit));
        items.push_back(item);
    }
    auto sameRow = [](const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); };
    const int gap = DluToPixelsX(1, base);
    const QSize templateSize = DluToPixels(QSize(327, 250), base);
    for (Item& item : items) {
        if (item.width == item.rect.width())
            continue;
        // The room up to the next control on its row.
        int room = templateSize.width() - gap - item.rect.left();
        for (const Item& other : items)
            if (&other != &item && sameRow(item.rect, other.rect) && other.rect.left() >= item.rect.right())
                room = std::min(room, other.rect.left() - gap - item.rect.left());
        const bool label = qobject_cast<QLabel*>(item.widget) != nullptr;
        // A label may take the free room; an edit keeps its distance to its unit.
        item.extra = label ? std::max(0, item.width - std::max(room, item.rect.width()))
                           : item.width - item.rect.width();
    }
    // The shift at a template x: the most any row adds up left of it.
    auto shift = [&](int x) {
        int most = 0;
        for (const Item& grown : items) {
            if (grown.extra == 0 || grown.rect.x() + grown.rect.width() > x)
                continue;
            int sum = 0;
            for (const Item& other : items)
                if (other.extra > 0 && sameRow(grown.rect, other.rect) &&
                    other.rect.x() + other.rect.width() <= grown.rect.x() + grown.rect.width())
                    sum += other.extra;
            most = std::max(most, sum);
        }
        return most;
    };
    auto moved = [&](const QRect& r, int widthNeeded) {
        const int left = r.x() + shift(r.x());
        const int right = std::max(r.x() + r.width() + shift(r.x() + r.width()), left + widthNeeded);
        return QRect(left, r.y(), right - left, r.height());
    };
    QList<QWidget*> frames;
    for (QObject* child : children())
        if (auto* frame = qobject_cast<CGroupFrame*>(child))
            frames << frame;
    for (QWidget* frame : frames)
        frame->setGeometry(moved(frame->geometry(), 0));
    for (const Item& item : items) {
        QRect r = moved(item.rect, item.width);
        // Buttons move; fields and frames reach out to the column their right edge meets.
        if (qobject_cast<QPushButton*>(item.widget))
            r.setWidth(item.rect.width());
        item.widget->setGeometry(r);
    }
    setFixedSize(templateSize.width() + shift(templateSize.width()), templateSize.height());
}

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
    ShowNameWarning();
    Field(1012)->setText(FromLatin1(part.m_strSrc));
    Field(1013)->setText(FromLatin1(part.m_strComment));
    ShowNumber(1018, part.m_dBulk);
    for (const auto& [edit, id] : m_fieldIds)
        static_cast<QLineEdit*>(edit)->setCursorPosition(0);
}


void CMovDataDlg::ShowNameWarning()
{
    const NameRefusal refusal = SimulatorNameRefusal(m_pPart->m_strName);
    const std::string duplicate = LibraryNamesScope::DuplicateProblem(m_pPart->m_strName);
    if (!refusal && duplicate.empty()) {
        m_pNameWarning->hide();
        m_pNameWarning->clear();
        m_pNameWarning->setToolTip({});
        return;
    }
    QString text;
    QString tip;
    if (refusal) {
        const QString character = FromLatin1(std::string_view(&refusal.character, refusal.character ? 1 : 0));
        text = refusal.wholeLibrary ? QStringLiteral("'%1' stops ngspice reading the library").arg(character)
                                    : QStringLiteral("ngspice cannot use this name");
        tip = QStringLiteral("The name %1.").arg(FromLatin1(refusal.problem));
    } else {
        // "part 2 'x' has this name: ..."
        text = FromLatin1(duplicate).section(QLatin1Char(':'), 0, 0);
        tip = QStringLiteral("Another part: %1.").arg(FromLatin1(duplicate));
    }
    if (refusal && !duplicate.empty())
        tip += QStringLiteral("\nAnother part: %1.").arg(FromLatin1(duplicate));
    m_pNameWarning->setText(m_pNameWarning->fontMetrics().elidedText(text, Qt::ElideRight, m_pNameWarning->width()));
    m_pNameWarning->setToolTip(tip);
    m_pNameWarning->show();
}

QString CMovDataDlg::NameWarning() const
{
    return m_pNameWarning->isHidden() ? QString() : m_pNameWarning->toolTip();
}

void CMovDataDlg::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        m_bEnded = false;
        PlaceOnOwner(*this, QPoint(10, 10));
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
            auto* edit = static_cast<QLineEdit*>(watched);
            if (type == QEvent::FocusIn) {
                OnEnterField(it->second);
                // The edit's own handling first: entered by the keyboard it selects its
                // text with the cursor at the end, which scrolls a long value's start (a
                // minus sign) out of sight. Keep the selection, put the cursor first.
                edit->event(event);
                if (edit->hasSelectedText() && edit->selectedText() == edit->text())
                    edit->setSelection(static_cast<int>(edit->text().size()), -static_cast<int>(edit->text().size()));
                return true;
            }
            OnLeaveField(it->second);
            edit->setCursorPosition(0);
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
        // Zero and junk are taken as they read and the field keeps what was typed; a
        // number shows as every other field shows it.
        const double x = ReadNumber(id);
        part.m_dInom = std::isfinite(x) ? x : 0.0;
        if (part.m_dInom != 0.0)
            ShowNumber(id, part.m_dInom);
        break;
    }
    case 1009:
        part.m_strName = ToLatin1(Field(id)->text().left(kTextChars));
        part.BuildSrcEntry();
        Field(1012)->setText(FromLatin1(part.m_strSrc));
        Field(1012)->setCursorPosition(0);
        ShowNameWarning();
        break;
    case 1013: {
        QLineEdit* edit = Field(id);
        // The comment rule every way into a block shares; an empty field becomes "*".
        std::string comment = CommentLine(ToLatin1(edit->text().left(edit->maxLength())));
        if (comment.empty())
            comment.push_back('*');  // not = "*", on which GCC 12 warns falsely of an overlap
        // The marks may take a full comment past the limit; the field then holds it whole,
        // so that leaving it again reads back what was written.
        comment.resize(std::min<std::size_t>(comment.size(), kTextChars + 2));
        edit->setMaxLength(std::max(kTextChars, static_cast<int>(comment.size())));
        part.m_strComment = comment;
        edit->setText(FromLatin1(comment));
        edit->setCursorPosition(0);
        break;
    }
    default:
        break;  // 1012 is read-only
    }
    emit fieldLeft(id);
}
