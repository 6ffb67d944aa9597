/*
 * Builds the settings panel as one column of controls bound to BoardUI, stored settings and the
 * callbacks it is handed. Data runs in a loop: a click writes a BoardUI property or runs a
 * callback, BoardUI signals the change, and follow() reads the current values back and sets the
 * controls to match. applyInk() derives the palette from the window colour and ends in follow(),
 * which uses the controls without null checks, so they must exist before its first call. The usage
 * switch stands apart, reading and writing its stored setting directly.
 */
#include "style/SettingsView.h"

#include "face/Hats.h"
#include "model/BoardUI.h"
#include "model/Color.h"
#include "model/SettingsWriter.h"
#include "notes/MarkdownExport.h"
#include "platform/linux/DesktopEntries.h"
#include "style/ColorWheelPicker.h"
#include "style/StyleSymbols.h"
#include "style/Swatch.h"
#include "style/WheelButton.h"
#include "ui/DimLabel.h"
#include "ui/Icons.h"
#include "update/ServiceAddress.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corkle {

namespace {

QColor secondary(const QWidget *w)
{
    QColor c = w->palette().color(QPalette::WindowText);
    c.setAlphaF(0.6f);
    return c;
}

QLabel *label(const QString &text, int px, QFont::Weight weight, bool dim, QWidget *parent)
{
    auto *l = new DimLabel(text, dim ? 0.6 : 1.0, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    return l;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    return label(text, 11, QFont::DemiBold, true, parent);
}

class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.15f);
        p.fillRect(rect(), c);
    }
};

QWidget *divider(QWidget *parent)
{
    return new Divider(parent);
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    QFont f = b->font();
    f.setPixelSize(11);
    b->setFont(f);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A column of a semibold title and a secondary detail, beside a switch.
QWidget *switchRow(const QString &title, const QString &detail, QAbstractButton *toggle, QWidget *parent)
{
    // The row becomes the switch's parent and so owns it, whatever parent the caller built it
    // with; callers keep a plain pointer that lives as long as the row.
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(label(title, 12, QFont::DemiBold, false, row));
    QLabel *d = label(detail, 11, QFont::Normal, true, row);
    d->setWordWrap(true);
    texts->addWidget(d);
    h->addLayout(texts, 1);
    toggle->setParent(row);
    h->addWidget(toggle, 0, Qt::AlignTop);
    return row;
}

// A hat choice: the hat (or a no-sign for none) on a soft rounded square, outlined when chosen.
class HatButton : public QAbstractButton
{
public:
    HatButton(Hat hat, QWidget *parent) : QAbstractButton(parent), m_hat(hat)
    {
        setFixedSize(36, 32);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // The hat is a child view with a 5-pixel margin on each side (36 - 10 = 26 wide, 32 - 10 =
        // 22 high). It lets mouse events through, so a press on the hat reaches the button.
        // Hat::Off has no child; paintEvent() draws the no-sign instead.
        if (hat != Hat::Off) {
            auto *view = new HatView(hat, this);
            view->setGeometry(5, 5, 26, 22);
            view->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    void setChosen(bool chosen)
    {
        if (m_chosen != chosen) {
            m_chosen = chosen;
            setProperty("chosen", chosen);
            update();
        }
    }
    bool chosen() const { return m_chosen; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(m_chosen ? 0.16f : 0.05f);
        // Inset by half the 1.5-pixel pen, since a stroke is centred on its path: the outline then
        // ends at the widget's edge instead of being cut off there.
        const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 8, 8);
        if (m_chosen) {
            QColor accent = palette().color(QPalette::Highlight);
            accent.setAlphaF(0.9f);
            p.setPen(QPen(accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 8, 8);
        }
        if (m_hat == Hat::Off)
            drawStyleSymbol(p, StyleSymbol::NoSign, QRectF(rect()).adjusted(10, 8, -10, -8), secondary(this), 1.2);
    }

private:
    Hat m_hat;
    bool m_chosen = false;
};

// There is no default case, so a compiler that warns about unhandled enum values points here when
// a hat is added; without its own case a new value gets an empty tooltip.
QString hatHelp(Hat hat)
{
    switch (hat) {
    case Hat::Off: return QStringLiteral("None");
    case Hat::Santa: return QStringLiteral("Christmas");
    case Hat::Party: return QStringLiteral("Party");
    case Hat::Beanie: return QStringLiteral("Beanie");
    case Hat::Crown: return QStringLiteral("Crown");
    case Hat::Cap: return QStringLiteral("Cap");
    }
    return {};
}

// A flat button with a symbol before its text on a soft rounded rectangle.
class SymbolButton : public QAbstractButton
{
public:
    SymbolButton(StyleSymbol symbol, const QString &text, QWidget *parent)
        : QAbstractButton(parent), m_symbol(symbol)
    {
        setText(text);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        setFixedHeight(30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.14f : 0.07f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        const QFontMetrics fm(font());
        const int textW = fm.horizontalAdvance(text());
        // Symbol (14), gap (6) and text are centred as one block. On a button 278 wide with text
        // of 120, total is 140, x is 69 and the text starts at 89, which is x + 20.
        const double total = 14 + 6 + textW;
        const double x = (width() - total) / 2;
        const QColor ink = palette().color(QPalette::WindowText);
        drawStyleSymbol(p, m_symbol, QRectF(x, (height() - 14) / 2.0, 14, 14), ink, 1.3);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(x + 20, 0, textW + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    StyleSymbol m_symbol;
};

// Marks a choice as current by giving its button the accent colour. It works on buttons made by
// smallButton(), hence the cast, and needs a parent widget. The two properties remember the last
// state, so a repeat call does nothing; clearing "tintSet" forces the palette to be built again,
// which applyInk() uses after the colours have changed.
void tint(QAbstractButton *button, bool on)
{
    auto *b = static_cast<QPushButton *>(button);
    if (b->property("tinted").toBool() == on && b->property("tintSet").toBool())
        return;
    b->setProperty("tinted", on);
    b->setProperty("tintSet", true);
    // Starting from the parent's palette rather than the button's own drops the accent and text
    // colour of an earlier tint when the choice is no longer current.
    QPalette pal = b->parentWidget()->palette();
    pal.setColor(QPalette::Button, pal.color(QPalette::Button));
    if (on) {
        const QColor accent = pal.color(QPalette::Highlight);
        pal.setColor(QPalette::Button, accent);
        pal.setColor(QPalette::ButtonText, pal.color(QPalette::HighlightedText));
    }
    b->setPalette(pal);
    b->setFlat(false);
}

} // namespace

// --- Usage switch --------------------------------------------------------------------------

UsageToggle::UsageToggle(const QUrl &base, QWidget *parent) : QWidget(parent)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_switch = new SwitchButton(this);
    v->addWidget(switchRow(QStringLiteral("Help improve Corkle (anonymous)"), detailText(base), m_switch, this));
    if (!serviceAddressSet(base)) {
        // Nothing to report to: off, whatever is stored, and the stored choice is left alone.
        m_switch->setEnabled(false);
        return;
    }
    // Set before the connection below, so showing the stored value doesn't write it back.
    m_switch->setChecked(share());
    connect(m_switch, &QAbstractButton::toggled, this, [](bool on) { setShare(on); });
    // Read late (a slow disk), the stored choice shows once it comes; a choice made meanwhile
    // was written, and holds.
    if (!settingsRead()) {
        whenSettingsRead(this, [this] {
            // Without the blocker the late value would pass through toggled and be stored again as
            // if the user had chosen it.
            const QSignalBlocker quiet(m_switch);
            m_switch->setChecked(share());
        });
    }
}

bool UsageToggle::share()
{
    // Only a stored false turns it off (text settings give Booleans back as text).
    const QVariant v = readSetting(QStringLiteral("shareUsage"));
    if (!v.isValid())
        return true;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Text other than exactly "false" counts as on: "true", "0" and "False" all give true.
    return v.toString() != QLatin1String("false");
}

void UsageToggle::setShare(bool on)
{
    writeSetting(QStringLiteral("shareUsage"), on);
}

QString UsageToggle::detailText(const QUrl &base)
{
    if (!serviceAddressSet(base))
        return QStringLiteral("This copy of Corkle was built without a usage service, so nothing is sent.");
    return QStringLiteral("Once a day Corkle tells ") + base.host()
           + QStringLiteral(" it's still installed. It sends only a random code that isn't linked to you, your "
                            "Corkle version and how many days you've had it, so we can see how many people keep "
                            "using Corkle. It never sends your notes, the pages or files you open, your name or "
                            "your email.");
}

// --- Settings panel ------------------------------------------------------------------------

const std::array<QString, 6> &SettingsView::boardPalette()
{
    // Hex without a leading #. follow() compares a swatch's hex with the current colour as text,
    // so case matters: "ffffff" doesn't match "FFFFFF". The array is built on the first call and
    // kept for the run, so the returned reference stays valid.
    static const std::array<QString, 6> p{"22312D", "1F2A44", "2A2A2E", "3A2635", "FFFFFF", "111111"};
    return p;
}

const std::array<QString, 6> &SettingsView::windowPalette()
{
    static const std::array<QString, 6> p{"151D1B", "0F172A", "1C1C1E", "2A1619", "FFFFFF", "000000"};
    return p;
}

const std::array<QString, 6> &SettingsView::iconPalette()
{
    static const std::array<QString, 6> p{"1E2A27", "1E3A8A", "5B21B6", "9A3412", "FFFFFF", "000000"};
    return p;
}

std::optional<QString> SettingsView::appName(const QString &value)
{
    if (value == QLatin1String("finder") || value == QLatin1String("none"))
        return std::nullopt;
    if (const auto name = DesktopEntries::applicationName(value))
        return name;
    QString file = QFileInfo(value).fileName();
    // Eight is the length of ".desktop": an unreadable "/opt/apps/editor.desktop" gives "editor",
    // and a name without that ending is kept whole.
    if (file.endsWith(QLatin1String(".desktop")))
        file.chop(8);
    return file;
}

void SettingsView::takeChosenApp(BoardUI &ui, const std::optional<QString> &path)
{
    // Uses the same lookup as appName(), so a path stored here had a name to show at that moment.
    // A cancelled dialog passes no path.
    if (path && DesktopEntries::applicationName(*path))
        ui.setExportOpenWith(*path);
}

// ui is held by reference and must outlive the panel. The order matters: the controls are built
// first, applyInk() then colours them, and BoardUI's signals are connected after that, so none of
// them reaches a half-built panel.
SettingsView::SettingsView(BoardUI &ui, Actions actions, QWidget *parent)
    : QWidget(parent), m_ui(ui), m_actions(std::move(actions))
{
    presentPanel = [](QFileDialog *dialog, std::function<void(std::optional<QString>)> done) {
        presentFilePanel(dialog, std::move(done));
    };
    setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(14);

    // 1. Colour rows.
    col->addWidget(colorRow(0, QStringLiteral("Board"), QStringLiteral("board"), boardPalette(),
                            [this] { return m_ui.boardColor(); }, [this](const QString &h) { m_ui.setBoardColor(h); }));
    col->addWidget(colorRow(1, QStringLiteral("Window"), QStringLiteral("window"), windowPalette(),
                            [this] { return m_ui.windowColor(); }, [this](const QString &h) { m_ui.setWindowColor(h); }));
    col->addWidget(colorRow(2, QStringLiteral("Corkle icon"), QStringLiteral("icon"), iconPalette(),
                            [this] { return m_ui.iconColor(); }, [this](const QString &h) { m_ui.setIconColor(h); }));
    col->addWidget(divider(this));

    // 3. Fit mode.
    {
        auto *box = new QWidget(this);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(sectionTitle(QStringLiteral("When you resize the board"), box));
        auto *seg = new QHBoxLayout;
        seg->setSpacing(0);
        m_moreRoom = smallButton(QStringLiteral("More room"), box);
        m_grows = smallButton(QStringLiteral("Everything grows"), box);
        for (QAbstractButton *b : {m_moreRoom, m_grows}) {
            b->setCheckable(true);
            seg->addWidget(b, 1);
        }
        auto *group = new QButtonGroup(box);
        group->addButton(m_moreRoom);
        group->addButton(m_grows);
        group->setExclusive(true);
        v->addLayout(seg);
        col->addWidget(box);
        // setChecked() doesn't emit clicked, so follow() can't set this off. The action runs only
        // while fit mode is on; follow() then sets both buttons from the real value, which puts
        // the check back if no action was given or the value stayed as it was.
        connect(m_moreRoom, &QAbstractButton::clicked, this, [this] {
            if (m_actions.setFit && m_actions.fit && m_actions.fit())
                m_actions.setFit(false);
            follow();
        });
        connect(m_grows, &QAbstractButton::clicked, this, [this] {
            if (m_actions.setFit && m_actions.fit && !m_actions.fit())
                m_actions.setFit(true);
            follow();
        });
    }

    // 4. Hats.
    {
        auto *box = new QWidget(this);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(sectionTitle(QStringLiteral("Corkle's hat"), box));
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        // Button i stands for kAllHats[i], and follow() relies on the same order. m_hats has six
        // places, so it has to grow along with kAllHats.
        for (size_t i = 0; i < kAllHats.size(); ++i) {
            const Hat hat = kAllHats[i];
            auto *b = new HatButton(hat, box);
            b->setToolTip(hatHelp(hat));
            m_hats[i] = b;
            row->addWidget(b);
            connect(b, &QAbstractButton::clicked, this, [this, hat] { m_ui.setHat(hatRawValue(hat)); });
        }
        row->addStretch(1);
        v->addLayout(row);
        col->addWidget(box);
    }

    // 5. Animations.
    m_liquid = new SwitchButton(this);
    col->addWidget(switchRow(QStringLiteral("Liquid Glass animations"),
                             QStringLiteral("Glass around Corkle while you move it, and the board growing out of it."),
                             m_liquid, this));
    // clicked rather than toggled: follow() calls setChecked() on this switch, and with toggled
    // that would write the property again.
    connect(m_liquid, &QAbstractButton::clicked, this, [this](bool on) { m_ui.setLiquidMotion(on); });

    // 6. Usage report.
    m_usage = new UsageToggle(serviceBase(), this);
    col->addWidget(m_usage);

    // 7. Tour.
    m_tour = new SymbolButton(StyleSymbol::PlayCircle, QStringLiteral("Show the tour again"), this);
    col->addWidget(m_tour);
    // onTour is tested at click time, so it can be installed after the panel is built; while it is
    // empty the button just closes the popover.
    connect(m_tour, &QAbstractButton::clicked, this, [this] {
        m_ui.setShowSettings(false);
        if (onTour)
            onTour();
    });
    col->addWidget(divider(this));

    // 9. Export.
    {
        auto *box = new QWidget(this);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        QLabel *exportTitle = sectionTitle(QStringLiteral("Export (Markdown, for Notion, Obsidian or other notes apps)"), box);
        exportTitle->setWordWrap(true);
        v->addWidget(exportTitle);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        const std::array<QString, 3> names{QStringLiteral("Copy board"), QStringLiteral("Save board…"),
                                           QStringLiteral("All boards…")};
        // Pointers to the panel's own copies in m_actions, in the order of names. They stay valid
        // while the panel lives, and the connections end with it. An empty action makes its button
        // do nothing.
        const std::array<std::function<void()> *, 3> acts{&m_actions.onCopyMarkdown, &m_actions.onExport,
                                                          &m_actions.onExportAll};
        for (size_t i = 0; i < 3; ++i) {
            m_export[i] = smallButton(names[i], box);
            row->addWidget(m_export[i]);
            connect(m_export[i], &QAbstractButton::clicked, this, [f = acts[i]] {
                if (*f)
                    (*f)();
            });
        }
        row->addStretch(1);
        v->addLayout(row);
        v->addWidget(label(QStringLiteral("After saving, open in"), 11, QFont::Normal, true, box));
        auto *choices = new QHBoxLayout;
        choices->setSpacing(6);
        m_open[0] = smallButton(QStringLiteral("File manager"), box);
        m_open[1] = smallButton(QStringLiteral("Nothing"), box);
        m_open[2] = smallButton(QStringLiteral("Choose app…"), box);
        m_open[2]->setToolTip(QStringLiteral("Pick the app that opens your saved boards (Notion, Obsidian, a text editor…)"));
        for (QAbstractButton *b : m_open)
            choices->addWidget(b);
        choices->addStretch(1);
        v->addLayout(choices);
        col->addWidget(box);
        // "finder" and "none" are the stored words, matched again in appName() and follow(); a
        // change here has to be made in those two places as well.
        connect(m_open[0], &QAbstractButton::clicked, this, [this] { m_ui.setExportOpenWith(QStringLiteral("finder")); });
        connect(m_open[1], &QAbstractButton::clicked, this, [this] { m_ui.setExportOpenWith(QStringLiteral("none")); });
        connect(m_open[2], &QAbstractButton::clicked, this, &SettingsView::chooseExportApp);
    }
    col->addWidget(divider(this));

    // 11. Clear.
    {
        auto *clear = smallButton(QStringLiteral("Clear this board"), this);
        clear->setToolTip(QStringLiteral("Removes everything on this board. You can undo it."));
        m_clear = clear; // red text and a red trash can, set with the ink
        col->addWidget(clear, 0, Qt::AlignLeft);
        connect(clear, &QAbstractButton::clicked, this, [this] {
            if (m_actions.onClear)
                m_actions.onClear();
        });
    }

    applyInk();
    // Connected before follow() below: on a new window colour the palette and the tints are
    // renewed first, and the later follow() finds them in place.
    connect(&ui, &BoardUI::windowColorChanged, this, &SettingsView::applyInk);
    for (auto signal : {&BoardUI::boardColorChanged, &BoardUI::windowColorChanged, &BoardUI::iconColorChanged,
                        &BoardUI::hatChanged, &BoardUI::exportOpenWithChanged})
        connect(&ui, signal, this, &SettingsView::follow);
    connect(&ui, &BoardUI::settingsWheelChanged, this, &SettingsView::follow);
    connect(&ui, &BoardUI::liquidMotionChanged, this, &SettingsView::follow);
    connect(&ui, &BoardUI::fitChanged, this, &SettingsView::follow);
    follow();
}

// Builds one row and stores its parts in m_rows[index], where follow() finds them; index must be 0
// to 2. The swatches and the wheel share write, so both routes set the same property. id names the
// row in BoardUI's settingsWheel and must differ between rows, or two wheels would open together.
QWidget *SettingsView::colorRow(int index, const QString &title, const QString &id,
                                const std::array<QString, 6> &palette, std::function<QString()> read,
                                std::function<void(const QString &)> write)
{
    Row &row = m_rows[size_t(index)];
    row.id = id;
    row.read = read;
    auto *box = new QWidget(this);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(7);
    v->addWidget(sectionTitle(title, box));
    auto *h = new QHBoxLayout;
    h->setSpacing(9);
    for (size_t i = 0; i < palette.size(); ++i) {
        auto *s = new Swatch(palette[i], 24, box);
        s->setRing({box->palette().color(QPalette::WindowText), 2, 1, 0.25});
        row.swatches[i] = s;
        h->addWidget(s);
        connect(s, &QAbstractButton::clicked, this, [write, hex = palette[i]] { write(hex); });
    }
    row.wheel = new WheelButton(24, box);
    h->addWidget(row.wheel);
    h->addStretch(1);
    v->addLayout(h);
    // One property names the open wheel, so at most one is open. With "board" open, a click on the
    // window row stores "window", and follow() hides the first picker and shows the second;
    // another click on that row clears the property and closes it.
    connect(row.wheel, &QAbstractButton::clicked, this, [this, id] {
        if (m_ui.settingsWheel() == id)
            m_ui.setSettingsWheel(std::nullopt);
        else
            m_ui.setSettingsWheel(id);
    });
    row.picker = new ColorWheelPicker(read, write, 140, box);
    v->addWidget(row.picker, 0, Qt::AlignHCenter);
    row.picker->hide();
    return box;
}

// Sets the palette on the panel, from which child widgets inherit, then renews the buttons that
// carry colours of their own, since those would otherwise keep the old ones.
void SettingsView::applyInk()
{
    // Text and controls in the window ink, buttons on a faint tint of it.
    const QColor window = colorFromHex(m_ui.windowColor());
    const QColor ink = inkFor(m_ui.windowColor());
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, ink);
    pal.setColor(QPalette::Text, ink);
    pal.setColor(QPalette::ButtonText, ink);
    // Each channel is 86 % window and 14 % ink. With a window channel of 0.2 and ink at 1.0, the
    // button gets 0.2 * 0.86 + 1.0 * 0.14 = 0.312.
    QColor button = window;
    const double t = 0.14;
    button.setRgbF(float(window.redF() * (1 - t) + ink.redF() * t), float(window.greenF() * (1 - t) + ink.greenF() * t),
                   float(window.blueF() * (1 - t) + ink.blueF() * t));
    pal.setColor(QPalette::Button, button);
    pal.setColor(QPalette::Highlight, colorFromHex(QString::fromUtf16(kAccentHex)));
    pal.setColor(QPalette::HighlightedText, colorFromHex(QString::fromUtf16(kDarkInkHex)));
    setPalette(pal);
    if (m_clear) {
        // Legible on the button as the style shades it, lighter or darker than its colour.
        const QColor red = legibleOn(legibleOn(QColor(0xE5, 0x48, 0x4D), button.darker(130)), button.lighter(130));
        QPalette clear = m_clear->palette();
        clear.setColor(QPalette::ButtonText, red);
        m_clear->setPalette(clear);
        m_clear->setIcon(icons::icon(QStringLiteral("trash"), red, 12));
    }
    // Without this, tint() would see an unchanged state and return early, leaving these five
    // buttons on colours taken from the previous palette.
    for (QAbstractButton *b : {m_moreRoom, m_grows, m_open[0], m_open[1], m_open[2]})
        b->setProperty("tintSet", false);
    follow();
}

// Brings the controls in line with the current values and stores nothing itself, so it can run as
// often as needed once the panel is built. It is the slot for BoardUI's signals, and the fit
// buttons call it too.
void SettingsView::follow()
{
    for (Row &row : m_rows) {
        const QString current = row.read();
        for (QAbstractButton *s : row.swatches) {
            auto *swatch = static_cast<Swatch *>(s);
            swatch->setMarked(swatch->hex() == current);
        }
        const bool open = m_ui.settingsWheel() == row.id;
        row.wheel->setOn(open);
        // isHidden() tells whether the picker itself was hidden, also while the popover is closed,
        // when isVisible() would be false regardless. Equal values mean a mismatch: hidden while
        // it should be open, or shown while it should be closed.
        if (row.picker->isHidden() == open)
            row.picker->setVisible(open);
        if (open)
            row.picker->update();
    }
    for (size_t i = 0; i < m_hats.size(); ++i)
        static_cast<HatButton *>(m_hats[i])->setChosen(m_ui.hat() == hatRawValue(kAllHats[i]));
    const bool fit = m_actions.fit ? m_actions.fit() : m_ui.fit();
    // An exclusive group refuses to uncheck its checked button, so a call with false may do
    // nothing; the call with true checks the partner, which unchecks the first. Either way the
    // right one ends up checked.
    m_grows->setChecked(fit);
    m_moreRoom->setChecked(!fit);
    tint(m_grows, fit);
    tint(m_moreRoom, !fit);
    m_liquid->setChecked(m_ui.liquidMotion());

    const QString with = m_ui.exportOpenWith();
    const std::optional<QString> app = appName(with);
    tint(m_open[0], with == QLatin1String("finder"));
    tint(m_open[1], with == QLatin1String("none"));
    // Whatever isn't one of the two reserved words counts as an application, so exactly one of the
    // three buttons is tinted.
    tint(m_open[2], app.has_value());
    const QString text = app ? *app : QStringLiteral("Choose app…");
    const QString elided = m_open[2]->fontMetrics().elidedText(text, Qt::ElideRight, 120);
    if (m_open[2]->text() != elided)
        m_open[2]->setText(elided);
}

void SettingsView::chooseExportApp()
{
    auto *dialog = new QFileDialog(nullptr, QStringLiteral("Which app should open your saved boards?"),
                                   QStringLiteral("/usr/share/applications"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("Applications (*.desktop)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use This App"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    m_ui.setShowSettings(false);
    // The handler holds BoardUI rather than this panel, so a file chosen after the panel is gone
    // can still be stored; BoardUI itself has to outlive the dialog.
    BoardUI *ui = &m_ui;
    presentPanel(dialog, [ui](std::optional<QString> path) { takeChosenApp(*ui, path); });
}

} // namespace corkle
