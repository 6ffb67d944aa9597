#include "style/ReminderMenu.h"

#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/ReminderTime.h"
#include "style/StyleActions.h"
#include "style/StyleSymbols.h"
#include "ui/DimLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <functional>

namespace corkle {

namespace {

// The picker shows and picks hours and minutes only.
QDateTime wholeMinute(const QDateTime &when)
{
    return when.addMSecs(-qint64(when.time().second() * 1000 + when.time().msec()));
}

QDateTime nextWholeMinute(const QDateTime &when)
{
    const QDateTime whole = wholeMinute(when);
    return whole < when ? whole.addSecs(60) : whole;
}

// A full-width flat row: a symbol, then the title, on a faint rounded rectangle.
class RemindRow : public QAbstractButton
{
public:
    RemindRow(StyleSymbol symbol, const QString &title, QWidget *parent) : QAbstractButton(parent), m_symbol(symbol)
    {
        setText(title);
        QFont f = font();
        f.setPixelSize(12);
        setFont(f);
        setFixedHeight(24);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = palette().color(QPalette::WindowText);
        QColor fill = ink;
        fill.setAlphaF(isDown() ? 0.12f : 0.05f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        drawStyleSymbol(p, m_symbol, QRectF(6, (height() - 14) / 2.0, 14, 14), ink, 1.1);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(26, 0, width() - 32, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    StyleSymbol m_symbol;
};

class SetButton : public QAbstractButton
{
public:
    explicit SetButton(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Set"));
        QFont f = font();
        f.setPixelSize(12);
        f.setBold(true);
        setFont(f);
        setFixedSize(QFontMetrics(f).horizontalAdvance(text()) + 20, 22);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? QColor(0xE0, 0xB2, 0x3C) : QColor(0xF5, 0xC8, 0x4C));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setPen(QColor(0x1E, 0x2A, 0x27));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// A divider with 2 points of room above and below.
class Rule : public QWidget
{
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(5); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.15f);
        p.fillRect(QRect(0, 2, width(), 1), c);
    }
};

// The field of the day and time picker. A click into a part of the moment (day, month, year,
// hour, minute) selects that part, so that typed digits replace it. The lower limit is kept
// here rather than as the editor's minimum: the editor refuses digits that pass through an
// earlier moment on their way to a later one (the 1 of 15 when the limit is the 12th) and
// clamps what it refuses into another time. A moment typed before the limit counts as the
// limit and is shown as the limit once the typing ends; the arrow keys stop at the first whole
// minute from the limit on.
class PickField : public QDateTimeEdit
{
public:
    explicit PickField(QWidget *parent) : QDateTimeEdit(parent)
    {
        auto *edit = new ClickEdit(this);
        setLineEdit(edit);
        edit->clicked = [this] {
            if (currentSection() != NoSection)
                setSelectedSection(currentSection());
        };
    }

    QDateTime limit() const { return m_limit; }
    void setLimit(const QDateTime &limit) { m_limit = limit; }
    // Whether the shown moment lies within the limit.
    bool acceptable() const { return !m_limit.isValid() || dateTime() >= m_limit; }

    void stepBy(int steps) override
    {
        QDateTimeEdit::stepBy(steps);
        if (!acceptable()) {
            const Section section = currentSection();
            setDateTime(nextWholeMinute(m_limit));
            setSelectedSection(section);
        }
    }

private:
    class ClickEdit : public QLineEdit
    {
    public:
        using QLineEdit::QLineEdit;
        std::function<void()> clicked;

    protected:
        void mouseReleaseEvent(QMouseEvent *event) override
        {
            QLineEdit::mouseReleaseEvent(event);
            if (event->button() == Qt::LeftButton && !hasSelectedText() && clicked)
                clicked();
        }
    };

    QDateTime m_limit;
};

PickField &field(QDateTimeEdit *picker)
{
    return *static_cast<PickField *>(picker);
}

QLabel *caption(const QString &text, int px, QWidget *parent)
{
    auto *l = new DimLabel(text, 0.6, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

ReminderMenu::ReminderMenu(StyleActions &actions, QWidget *parent) : QWidget(parent), m_actions(actions)
{
    setFixedWidth(kWidth - 20); // the popover adds 10 on each side
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(caption(QStringLiteral("Remind me"), 11, this));
    const QList<ReminderTime> &presets = allReminderTimes();
    for (qsizetype i = 0; i < presets.size() && i < 6; ++i) {
        const ReminderTime preset = presets[i];
        auto *row = new RemindRow(StyleSymbol::Clock, reminderTimeLabel(preset, m_actions.state().now()), this);
        m_presets[size_t(i)] = row;
        col->addWidget(row);
        connect(row, &QAbstractButton::clicked, this, [this, preset] {
            const QUuid id = target();
            if (!id.isNull())
                m_actions.remindPreset(id, preset);
            m_actions.ui().setShowRemind(false);
        });
    }
    col->addSpacing(6);
    col->addWidget(caption(QStringLiteral("Pick a day and time"), 10, this));
    auto *pick = new QHBoxLayout;
    pick->setSpacing(6);
    m_picker = new PickField(this);
    m_picker->setPalette(QApplication::palette()); // editable fields keep the light field look
    m_picker->setCalendarPopup(false);
    m_picker->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    pick->addWidget(m_picker, 1);
    m_set = new SetButton(this);
    pick->addWidget(m_set);
    col->addLayout(pick);
    connect(m_picker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &when) {
        if (m_syncing)
            return;
        // The picker goes no earlier than its limit; the field keeps what is being typed.
        const QDateTime limit = field(m_picker).limit();
        m_picking = true;
        m_actions.ui().setRemindPick(limit.isValid() && when < limit ? limit : wholeMinute(when));
        m_picking = false;
    });
    connect(m_picker, &QDateTimeEdit::editingFinished, this, [this] {
        if (!field(m_picker).acceptable())
            showPick();
    });
    connect(m_set, &QAbstractButton::clicked, this, [this] {
        // Sets the picked moment, or one minute from now when that is later.
        const QUuid id = target();
        if (!id.isNull())
            m_actions.remindPicked(id);
        m_actions.ui().setShowRemind(false);
    });

    m_visit = new RemindRow(StyleSymbol::NextVisit, QStringLiteral("Next time I open this page"), this);
    col->addWidget(m_visit);
    connect(m_visit, &QAbstractButton::clicked, this, [this] {
        const QUuid id = target();
        if (!id.isNull())
            m_actions.remindNextVisit(id);
        m_actions.ui().setShowRemind(false);
    });
    m_divider = new Rule(this);
    col->addWidget(m_divider);
    m_remove = new RemindRow(StyleSymbol::BellSlash, QStringLiteral("Remove reminder"), this);
    col->addWidget(m_remove);
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        const QUuid id = target();
        if (!id.isNull())
            m_actions.removeReminder(id);
        m_actions.ui().setShowRemind(false);
    });
    connect(&actions.ui(), &BoardUI::remindPickChanged, this, [this](const QDateTime &when) {
        if (!m_picking && m_picker->dateTime() != when)
            showPick();
    });
    refresh();
}

QUuid ReminderMenu::target() const
{
    const BoardItem *item = m_actions.selectedItem();
    return item && item->carriesText() ? item->id : QUuid();
}

// The field loses the focus while the popover goes, after this object's own part is gone: its
// signals must not reach the handlers here any more.
ReminderMenu::~ReminderMenu()
{
    disconnect(m_picker, nullptr, this, nullptr);
}

void ReminderMenu::refresh()
{
    const BoardItem *item = m_actions.selectedItem();
    const bool has = item && StyleActions::hasReminder(*item);
    const bool visit = m_actions.offersNextVisit();
    if (m_visit->isHidden() == visit)
        m_visit->setVisible(visit);
    if (m_remove->isHidden() == has) {
        m_remove->setVisible(has);
        m_divider->setVisible(has);
    }
    const QList<ReminderTime> &presets = allReminderTimes();
    for (qsizetype i = 0; i < presets.size() && i < 6; ++i) {
        const QString label = reminderTimeLabel(presets[i], m_actions.state().now());
        if (m_presets[size_t(i)]->text() != label)
            m_presets[size_t(i)]->setText(label);
    }
    field(m_picker).setLimit(m_actions.state().now().toLocalTime());
    showPick();
}

void ReminderMenu::showPick()
{
    // A picked moment before the lower limit (it has passed) shows the limit but is not changed
    // by it.
    const QDateTime limit = field(m_picker).limit();
    const QDateTime pick = m_actions.ui().remindPick().toLocalTime();
    m_syncing = true;
    m_picker->setDateTime(pick.isValid() && pick >= limit ? pick : limit);
    m_syncing = false;
}

} // namespace corkle
