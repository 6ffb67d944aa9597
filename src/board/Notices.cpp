/*
 * Shows at most one notice above the board's content, as a banner with a symbol, wrapped text,
 * action buttons and a close button. Signals from the state, updater, UI and assistant lead to
 * NoticeStrip::refresh(), which gathers the inputs, lets frame::chooseNotice() decide and rebuilds
 * the banner when the notice or its text has changed. Buttons act on those same objects, and their
 * change signals bring the strip up to date. m_current and m_currentText record what the banner
 * shows; resetting m_current forces a rebuild. A new notice enters as a fading picture while the
 * real banner is hidden.
 */
#include "board/Notices.h"

#include "assistant/CorkleAI.h"
#include "assistant/TextTrim.h"
#include "board/FrameWidgets.h"
#include "model/AppState.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "ui/Icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

namespace corkle {

namespace {
// Entry time in milliseconds, and how many pixels above its place the banner's picture starts.
constexpr int kEntryMs = 250;
constexpr int kEntrySlide = 8;
} // namespace

// --- WrappedLabel ------------------------------------------------------------------------------------

WrappedLabel::WrappedLabel(int px, int maxLines, QWidget *parent) : QWidget(parent), m_maxLines(maxLines)
{
    setFont(framePixelFont(font(), px, QFont::Normal));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The height depends on where the text wraps, so the layout has to ask heightForWidth() for
    // the width it gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void WrappedLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Breaks the text into at most m_maxLines lines for the width. heightForWidth() and paintEvent()
// both use it, so the reserved height fits the painted lines. A width of zero or less, or an empty
// text, gives no lines.
QStringList WrappedLabel::lines(int width) const
{
    QStringList out;
    if (width <= 0 || m_text.isEmpty())
        return out;
    const QFontMetrics fm(font());
    QString text = m_text;
    // QTextLayout breaks a line at U+2028, not at "\n". One character replaces one, so positions
    // in the text do not shift.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line takes up its text only now; textStart() and textLength() mean something for
        // this width after this call.
        line.setLineWidth(width);
        if (out.size() == m_maxLines - 1) {
            // The last allowed line takes the rest, cut with "…" when it does not fit.
            QString rest = text.mid(line.textStart());
            // Joining the remaining lines with spaces can make them fit, which would hide that
            // lines were dropped. In that case only the first of them is shown with "…": "Milk"
            // and "Eggs" on two lines become "Milk…", not "Milk Eggs".
            const bool more = rest.contains(QChar::LineSeparator);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            QString shown = fm.elidedText(rest, Qt::ElideRight, width);
            if (more && !shown.endsWith(QChar(0x2026))) {
                const QString firstLine = text.mid(line.textStart()).section(QChar::LineSeparator, 0, 0);
                shown = fm.elidedText(firstLine + QChar(0x2026), Qt::ElideRight, width);
                // Keeps the mark even when the cut text comes back without it.
                if (!shown.endsWith(QChar(0x2026)))
                    shown = firstLine + QChar(0x2026);
            }
            out << shown;
            break;
        }
        // The line's range can include its separator and the space it wrapped at; neither should
        // be painted.
        out << text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed();
    }
    layout.endLayout();
    return out;
}

int WrappedLabel::heightForWidth(int width) const
{
    // An empty text still takes one line, so the banner does not collapse. Three lines at a
    // spacing of 15 give 45.
    return std::max<qsizetype>(1, lines(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize WrappedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    // Asks for the text on one line, but no more than 400 px wide, so a long text does not widen
    // the window. The real height comes from heightForWidth().
    return QSize(std::min(fm.horizontalAdvance(m_text), 400), fm.lineSpacing());
}

QSize WrappedLabel::minimumSizeHint() const
{
    return QSize(40, QFontMetrics(font()).lineSpacing());
}

void WrappedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    const QFontMetrics fm(font());
    int y = 0;
    for (const QString &line : lines(width())) {
        p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += fm.lineSpacing();
    }
}

// --- NoticeBanner --------------------------------------------------------------------------------------

namespace {
// A 12 px symbol in the accent colour with a 1 px margin around it. It lets mouse events through
// to the banner.
class AccentSymbol : public QWidget
{
public:
    AccentSymbol(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
    {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(1, 1, 12, 12), m_symbol, frame::accentColor());
    }

private:
    QString m_symbol;
};
} // namespace

// Builds the row in its final order: symbol, text, extra space, close button. The text has stretch
// 1 and takes the spare width, so the buttons stay at the right edge.
NoticeBanner::NoticeBanner(const QString &symbol, const QString &text, const QColor &ink, QWidget *parent)
    : GlassPanel(10, parent), m_symbol(symbol), m_ink(ink)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(10, 6, 10, 6);
    m_row->setSpacing(8);
    m_row->addWidget(new AccentSymbol(symbol, this), 0, Qt::AlignVCenter);
    m_text = new WrappedLabel(12, 3, this);
    m_text->setText(text);
    m_text->setColor(ink);
    m_row->addWidget(m_text, 1);
    m_row->addSpacing(4);
    m_close = new SymbolButton(QStringLiteral("xmark"), 9, QSize(18, 18), this);
    m_close->setInk(ink, 0.6);
    m_close->setToolTip(QStringLiteral("Dismiss"));
    m_row->addWidget(m_close, 0, Qt::AlignVCenter);
}

TextToolButton *NoticeBanner::addAction(const QString &label)
{
    auto *button = new TextToolButton(label, 11, QFont::DemiBold, 8, 22, this);
    button->setLook({true, m_ink});
    // Inserted just before the close button, which is the last item. A second action lands after
    // the first, so the visible order matches actions(), and actions().first() is the one added
    // first.
    m_row->insertWidget(m_row->count() - 1, button, 0, Qt::AlignVCenter);
    m_actions.append(button);
    return button;
}

// --- NoticeStrip ---------------------------------------------------------------------------------------

NoticeStrip::NoticeStrip(const FrameLinks &links, QWidget *parent) : QWidget(parent), m_links(links)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_entry = new QVariantAnimation(this);
    m_entry->setDuration(kEntryMs);
    m_entry->setEasingCurve(QEasingCurve::InOutQuad);
    m_entry->setStartValue(0.0);
    m_entry->setEndValue(1.0);
    connect(m_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_entryValue = v.toDouble();
        update();
    });
    // Runs when the entry reaches its end, not when refresh() stops it early. The picture goes and
    // the real banner, which can be clicked, takes over.
    connect(m_entry, &QVariantAnimation::finished, this, [this] {
        m_entryValue = 1;
        m_entryShot = QImage();
        if (m_banner)
            m_banner->show();
        update();
    });

    AppState &state = m_links.state;
    Updater &updater = m_links.updater;
    BoardUI &ui = m_links.ui;
    CorkleAI &ai = m_links.ai;
    for (auto signal : {&Updater::availableChanged, &Updater::dismissedChanged})
        connect(&updater, signal, this, &NoticeStrip::refresh);
    // Phase changes need more than refresh(): going from Downloading to Installing leaves the
    // notice text as it is, but the button's label has to change.
    connect(&updater, &Updater::phaseChanged, this, &NoticeStrip::refreshUpdateBanner);
    connect(&state, &AppState::visitReminderChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::recapChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::contextChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::frontChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::siteModesChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::pinnedChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::todayChanged, this, &NoticeStrip::refresh);
    connect(&state, &AppState::visitingChanged, this, &NoticeStrip::refresh);
    connect(&ui, &BoardUI::mergeDismissedChanged, this, &NoticeStrip::refresh);
    connect(&ai, &CorkleAI::recapTextChanged, this, &NoticeStrip::refresh);
    // The busy state is not part of the notice text, so refresh() alone would leave the button as
    // it was.
    connect(&ai, &CorkleAI::busyChanged, this, [this] {
        refresh();
        if (m_current == frame::Notice::Recap)
            refreshCatchUp(m_banner);
    });
    connect(&ai, &CorkleAI::cloudOnChanged, this, [this] {
        m_current = frame::Notice::None; // "Catch me up" comes or goes with the consent
        refresh();
    });
    refresh();
}

// The ink is not part of what refresh() compares, so the record is reset to get past its early
// return. The rebuilt banner counts as a new one and can fade in again.
void NoticeStrip::refreshLook()
{
    m_current = frame::Notice::None; // rebuilt in the new ink
    refresh();
}

bool NoticeStrip::showMergeHint() const
{
    const AppState &state = m_links.state;
    const QString site = state.front().site;
    // The page count is passed as a function, so it is asked only when the switch shows, the site
    // mode is off and the hint was not dismissed for this site.
    return frame::showMergeHint(frame::showSiteToggle(site, state.pinned(), state.today(), state.visiting()),
                                state.siteMode(), m_links.ui.mergeDismissed().contains(site),
                                [&state] { return state.otherSitePages(); });
}

// True while the banner's picture stands in for the hidden banner.
bool NoticeStrip::animating() const
{
    return m_entry->state() == QAbstractAnimation::Running;
}

void NoticeStrip::refresh()
{
    const AppState &state = m_links.state;
    const Updater &updater = m_links.updater;
    frame::NoticeInputs in;
    in.available = updater.available();
    in.updateDismissed = updater.dismissed();
    in.visitReminder = state.visitReminder();
    in.recap = state.recap();
    in.contextKey = state.context().key;
    // Mirrors the first three tests of chooseNotice(). When one of them holds, the merge hint
    // could not win, so its conditions are not looked up.
    const bool earlier = (in.available && !in.updateDismissed) || in.visitReminder
                         || (in.recap && in.recap->key == in.contextKey);
    in.mergeHint = !earlier && showMergeHint();
    const frame::Notice notice = frame::chooseNotice(in);

    QString text;
    switch (notice) {
    case frame::Notice::Update:
        text = frame::updateLine(*in.available, updater.phase());
        break;
    case frame::Notice::VisitReminder:
        text = frame::reminderText(*in.visitReminder);
        break;
    case frame::Notice::Recap:
        text = frame::recapBannerText(m_links.ai.recapText(), *in.recap);
        break;
    case frame::Notice::MergeHint:
        text = frame::mergeHintText(state.otherSitePages(), state.front().site);
        break;
    case frame::Notice::None:
        break;
    }
    // Many signals lead here without changing what is shown. Leaving now keeps the banner, its
    // buttons and a running entry animation untouched.
    if (notice == m_current && text == m_currentText)
        return;
    // A new text for the same notice replaces the banner in place; a different notice, or one
    // after none, may animate in.
    const bool entering = m_current == frame::Notice::None || notice != m_current;
    m_current = notice;
    m_currentText = text;
    delete m_banner;
    m_banner = nullptr;
    // Stopping early does not emit finished(), so the old picture has to be dropped here, or
    // paintEvent() would go on drawing it.
    m_entry->stop();
    m_entryShot = QImage();
    if (notice != frame::Notice::None) {
        m_banner = build(notice);
        // build() leaves the text empty; it is set before the geometry because the height depends
        // on it.
        m_banner->textLabel()->setText(text);
        m_banner->setGeometry(QRect(0, 0, width(), m_banner->heightForWidth(width())));
        m_banner->show();
    }
    updateGeometry();
    // The strip also stays hidden while showAll() and allNotes both hold, though the banner
    // exists.
    setVisible(notice != frame::Notice::None && !(m_links.ui.showAll() && m_links.ui.allNotes));
    // Without compositing, or with the strip hidden or still without a width, the banner simply
    // stays shown at full strength.
    if (m_banner && entering && isVisible() && width() > 0 && m_links.compositing()) {
        // The strip is at its height at once; the banner fades and slides in.
        if (QWidget *l = parentWidget(); l && l->layout())
            l->layout()->activate();
        // The order matters: the parent's layout has settled the strip's size, the banner takes
        // that size, the picture is grabbed, and then the banner is hidden. A picture taken
        // earlier could have the wrong height.
        m_banner->setGeometry(rect());
        m_entryShot = m_banner->grab().toImage();
        m_banner->hide();
        m_entryValue = 0;
        m_entry->start();
    }
}

// refresh() comes first because it may replace the banner; the button is looked up afterwards. The
// button is off while a download or install runs, so the update cannot be started twice from here.
void NoticeStrip::refreshUpdateBanner()
{
    refresh();
    if (m_current != frame::Notice::Update || !m_banner || m_banner->actions().isEmpty())
        return;
    const Updater::Phase &phase = m_links.updater.phase();
    const bool working = phase.kind == Updater::PhaseKind::Downloading || phase.kind == Updater::PhaseKind::Installing;
    TextToolButton *button = m_banner->actions().first();
    button->setLabelText(frame::updateButtonText(phase));
    button->setSpinner(working);
    button->setEnabled(!working);
}

void NoticeStrip::refreshCatchUp(NoticeBanner *banner)
{
    // The action is missing when a recap text exists or no model can run, and then there is
    // nothing to update.
    if (!banner || banner->actions().isEmpty())
        return;
    const bool busy = m_links.ai.busy();
    TextToolButton *button = banner->actions().first();
    button->setSpinner(busy);
    button->setEnabled(!busy);
}

// Makes the banner for one notice, with its buttons connected but its text left empty. Ink and the
// choice of actions are read once here, so a change in either needs a new banner. The strip is the
// banner's parent, and refresh() deletes the banner when it is replaced.
NoticeBanner *NoticeStrip::build(frame::Notice notice)
{
    const QColor ink = m_links.ink();
    AppState &state = m_links.state;
    NoticeBanner *banner = nullptr;
    switch (notice) {
    case frame::Notice::Update: {
        banner = new NoticeBanner(QStringLiteral("arrow.down.circle.fill"), QString(), ink, this);
        const Updater::Phase &phase = m_links.updater.phase();
        const bool working =
            phase.kind == Updater::PhaseKind::Downloading || phase.kind == Updater::PhaseKind::Installing;
        TextToolButton *button = banner->addAction(frame::updateButtonText(phase));
        button->setSpinner(working);
        button->setEnabled(!working);
        connect(button, &QAbstractButton::clicked, this, [this] { m_links.updater.install(); });
        connect(banner->closeButton(), &QAbstractButton::clicked, this,
                [this] { m_links.updater.setDismissed(true); });
        break;
    }
    case frame::Notice::VisitReminder:
        banner = new NoticeBanner(QStringLiteral("bell.fill"), QString(), ink, this);
        // The captured reference is bound to the AppState itself, not to the local name, so it
        // stays valid after build() returns.
        connect(banner->closeButton(), &QAbstractButton::clicked, this,
                [&state] { state.setVisitReminder(std::nullopt); });
        break;
    case frame::Notice::Recap: {
        banner = new NoticeBanner(QStringLiteral("clock.arrow.circlepath"), QString(), ink, this);
        // "Catch me up" while there is no recap text yet and a model can run.
        CorkleAI &ai = m_links.ai;
        // Blank counts as no text, as in recapBannerText(). Once a real text arrives, the notice
        // text changes, refresh() rebuilds the banner and the action goes away.
        const bool noText = !ai.recapText() || trimWhiteAndBreaks(*ai.recapText()).isEmpty();
        if (noText && ai.canRun()) {
            TextToolButton *catchUp = banner->addAction(QStringLiteral("Catch me up"));
            catchUp->setLeadSymbol(QStringLiteral("sparkles"));
            connect(catchUp, &QAbstractButton::clicked, this, [this, &state] {
                // Asks the assistant again at the click, in case it became busy with other work.
                if (!m_links.ai.busy())
                    m_links.ai.catchUp(state);
            });
            refreshCatchUp(banner);
        }
        connect(banner->closeButton(), &QAbstractButton::clicked, this, [this, &state] {
            state.setRecap(std::nullopt);
            // Cleared along with the recap: recapBannerText() prefers this text, so one left
            // behind could appear under a later recap.
            m_links.ai.setRecapText(std::nullopt);
        });
        break;
    }
    case frame::Notice::MergeHint: {
        banner = new NoticeBanner(QStringLiteral("square.stack.3d.up"), QString(), ink, this);
        TextToolButton *one = banner->addAction(QStringLiteral("One board"));
        connect(one, &QAbstractButton::clicked, this, [this] { m_links.confirmMerge(); });
        connect(banner->closeButton(), &QAbstractButton::clicked, this,
                [this, &state] { m_links.ui.dismissMerge(state.front().site); });
        break;
    }
    case frame::Notice::None:
        break;
    }
    return banner;
}

QSize NoticeStrip::sizeHint() const
{
    if (!m_banner)
        return QSize(0, 0);
    // Before the first layout the strip has no width yet; 400 gives the height something to wrap
    // at.
    const int w = width() > 0 ? width() : 400;
    return QSize(w, m_banner->heightForWidth(w));
}

int NoticeStrip::heightForWidth(int width) const
{
    return m_banner ? m_banner->heightForWidth(width) : 0;
}

void NoticeStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_banner) {
        m_banner->setGeometry(rect());
        const int h = m_banner->heightForWidth(width());
        // A new width can change the number of text lines. The layout is asked again only while
        // the height is off, so the exchange ends once it fits.
        if (h != height())
            updateGeometry();
    }
}

void NoticeStrip::paintEvent(QPaintEvent *)
{
    if (m_entryShot.isNull())
        return;
    QPainter p(this);
    p.setOpacity(m_entryValue);
    // The picture is in device pixels: at a ratio of 2, an image of 800 × 100 is drawn at 400 ×
    // 50.
    const QSizeF size = QSizeF(m_entryShot.size()) / m_entryShot.devicePixelRatio();
    // Slides down into place: the offset is -8 at value 0, -4 at 0.5 and 0 at 1, while the opacity
    // rises with the same value.
    p.drawImage(QRectF(QPointF(0, -kEntrySlide * (1 - m_entryValue)), size), m_entryShot);
}

} // namespace corkle
