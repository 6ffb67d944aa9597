#pragma once
// The settings panel of the board window's settings popover: the colours of the board, the
// window and the face icon (swatches and an inline colour wheel), fit mode, the hat, the glass
// animations, the daily usage report, the tour, the Markdown export and what opens a saved
// export, and clearing the board. It keeps no state of its own: every control reads and writes
// a BoardUI property, the "shareUsage" setting or an action it was given, and follows changes
// in place.

#include "ui/ToolbarNeighbours.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QFileDialog;
class QLabel;

namespace corkle {

class BoardUI;
class ColorWheelPicker;
class WheelButton;

// The daily usage report switch, bound to "shareUsage" (true when absent). With no service at
// `base` (a copy built without one) it shows off and can't be turned on: nothing is sent.
class UsageToggle : public QWidget
{
    Q_OBJECT
public:
    explicit UsageToggle(const QUrl &base, QWidget *parent = nullptr);
    static bool share();
    static void setShare(bool on);
    // The detail text, naming the host of the service's address, or saying that nothing is sent.
    static QString detailText(const QUrl &base);
    QAbstractButton *switchButton() const { return m_switch; }

private:
    QAbstractButton *m_switch = nullptr;
};

class SettingsView : public QWidget
{
    Q_OBJECT
public:
    // Fit mode's read and write (switching only when the value differs) and the four actions.
    using Actions = SettingsActions;

    static constexpr int kWidth = 310;

    SettingsView(BoardUI &ui, Actions actions, QWidget *parent = nullptr);

    static const std::array<QString, 6> &boardPalette();
    static const std::array<QString, 6> &windowPalette();
    static const std::array<QString, 6> &iconPalette();

    // The name the application button shows: none for "finder" and "none"; a desktop entry's
    // Name; for an entry that is gone or unreadable, its file name without ".desktop".
    static std::optional<QString> appName(const QString &exportOpenWith);
    // The completion of the application panel: a chosen readable application entry is stored,
    // anything else (cancelled, not an application) changes nothing.
    static void takeChosenApp(BoardUI &ui, const std::optional<QString> &path);
    // Closes the popover and shows the application panel.
    void chooseExportApp();
    // How the panel is shown; tests replace it. By default presentFilePanel.
    std::function<void(QFileDialog *, std::function<void(std::optional<QString>)>)> presentPanel;

    // "Show the tour again": the tour installs it; the button closes the popover first.
    std::function<void()> onTour;

    // Parts, for tests and screenshots.
    WheelButton *wheelButton(int row) const { return m_rows[size_t(row)].wheel; }
    ColorWheelPicker *wheel(int row) const { return m_rows[size_t(row)].picker; }
    QAbstractButton *swatch(int row, int index) const { return m_rows[size_t(row)].swatches[size_t(index)]; }
    QAbstractButton *hatButton(int index) const { return m_hats[size_t(index)]; }
    QAbstractButton *fitButton(bool grows) const { return grows ? m_grows : m_moreRoom; }
    QAbstractButton *openChoiceButton(int index) const { return m_open[size_t(index)]; }
    QAbstractButton *tourButton() const { return m_tour; }
    QAbstractButton *clearButton() const { return m_clear; }
    QAbstractButton *exportButton(int index) const { return m_export[size_t(index)]; }
    UsageToggle *usage() const { return m_usage; }
    QAbstractButton *liquidSwitch() const { return m_liquid; }

private:
    struct Row
    {
        QString id;
        std::array<QAbstractButton *, 6> swatches{};
        WheelButton *wheel = nullptr;
        ColorWheelPicker *picker = nullptr;
        std::function<QString()> read;
    };
    QWidget *colorRow(int index, const QString &title, const QString &id, const std::array<QString, 6> &palette,
                      std::function<QString()> read, std::function<void(const QString &)> write);
    void follow();
    void applyInk();

    BoardUI &m_ui;
    Actions m_actions;
    std::array<Row, 3> m_rows;
    std::array<QAbstractButton *, 6> m_hats{};
    QAbstractButton *m_moreRoom = nullptr;
    QAbstractButton *m_grows = nullptr;
    std::array<QAbstractButton *, 3> m_open{};
    std::array<QAbstractButton *, 3> m_export{};
    QAbstractButton *m_tour = nullptr;
    QAbstractButton *m_clear = nullptr;
    QAbstractButton *m_liquid = nullptr;
    UsageToggle *m_usage = nullptr;
};

} // namespace corkle
