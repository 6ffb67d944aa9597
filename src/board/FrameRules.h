#pragma once
// The board window frame's rules that draw nothing: ink and appearance, the header's title and
// symbol, when the Page/Site switch and the notices show, and the notice texts.

#include "model/AppState.h"
#include "update/UpdateFeed.h"
#include "update/Updater.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

namespace corkle::frame {

inline constexpr const char *kDarkInk = "1E2A27";
inline constexpr const char *kLightInk = "F3F0E6";
inline constexpr const char *kAccent = "F5C84C";

QColor accentColor();  // "F5C84C"
QColor darkInkColor(); // "1E2A27", on the accent

// Dark ink "1E2A27" on a window colour of luminance strictly above 0.6, else light "F3F0E6".
QString inkHex(const QString &windowHex);
QColor ink(const QString &windowHex);
// Light appearance: the same strict test.
bool lightAppearance(const QString &windowHex);

// The custom title when set (even empty), else the context's title.
QString displayTitle(const Board &board, const PinContext &context);
// The symbol of the context kind: globe, network, calendar, doc.text, desktopcomputer, macwindow.
QString contextSymbol(const QString &key);
// The front context has a site and the board is neither pinned, Today nor a visited one.
bool showSiteToggle(const QString &frontSite, bool pinned, bool today, bool visiting);
QString siteToggleTip(const QString &site);
// What a title edit stores: none when the draft, trimmed of white space and line breaks, is
// empty or equals the context's title; else the trimmed draft.
std::optional<QString> committedTitle(const QString &draft, const QString &contextTitle);

// A text for a button or tab label: "&" doubled, so it never becomes a shortcut.
QString labelText(const QString &text);
// A text for a tool tip: escaped and marked as rich text, so mark-up in it shows as typed.
QString tipText(const QString &text);

// --- Notices ------------------------------------------------------------------------------
enum class Notice { None, Update, VisitReminder, Recap, MergeHint };

struct NoticeInputs
{
    std::optional<UpdateInfo> available;
    bool updateDismissed = false;
    std::optional<QString> visitReminder;
    std::optional<AppState::Recap> recap;
    QString contextKey;
    bool mergeHint = false; // showMergeHint()
};
Notice chooseNotice(const NoticeInputs &in);

QString updateLine(const UpdateInfo &info, const Updater::Phase &phase);
QString updateButtonText(const Updater::Phase &phase);
QString recapLine(const AppState::Recap &recap);
// The recap text when set and not blank, else the recap line.
QString recapBannerText(const std::optional<QString> &recapText, const AppState::Recap &recap);
QString reminderText(const QString &reminder);
QString mergeHintText(int otherPages, const QString &site);
// Tested in order; otherSitePages is asked last and only when the rest hold.
bool showMergeHint(bool siteToggleShown, bool siteMode, bool dismissed,
                   const std::function<int()> &otherSitePages);
QString deleteBoardQuestion(const QString &tabTitle);
QString deleteBoardInfo();
QString mergeQuestion(const QString &site);
QString mergeInfo(const QString &site);

// --- Show effect ----------------------------------------------------------------------------
// The transform that draws the content at `reveal` (0 hidden … 1 shown) in a box of `size`:
// scale 0.86 → 1 about (growFromRight ? right : left edge, growY of the height).
QTransform showTransform(double reveal, QSizeF size, bool growFromRight, double growY);
inline constexpr double kHiddenScale = 0.86;
inline constexpr double kHiddenBlur = 6;
inline constexpr double kWorkingBlur = 2.5;

} // namespace corkle::frame
