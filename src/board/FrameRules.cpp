/*
 * Turns board and app state into the values the window frame shows: inks, titles, symbols, the
 * notice that wins, its wording and the reveal transform. The functions keep no state, so a result
 * follows from the arguments, plus the callback that showMergeHint() may ask. Ink starts from the
 * window colour as a hex string: its luminance picks dark or light ink, and colorFromHex() makes
 * the QColor at the end. For notices, chooseNotice() settles which one applies and a text function
 * then words it.
 */
#include "board/FrameRules.h"

#include "assistant/TextTrim.h"
#include "model/Color.h"
#include "model/NoteText.h"

namespace corkle::frame {

QColor accentColor()
{
    // Repeats the value of kAccent in the header, so change both together.
    return colorFromHex(QStringLiteral("F5C84C"));
}

QColor darkInkColor()
{
    return colorFromHex(QStringLiteral("1E2A27"));
}

QString inkHex(const QString &windowHex)
{
    // Asks lightAppearance() instead of testing the luminance again, so ink and appearance switch
    // at the same point. A second threshold here could put dark ink on a window that is treated as
    // dark.
    return QString::fromLatin1(lightAppearance(windowHex) ? kDarkInk : kLightInk);
}

QColor ink(const QString &windowHex)
{
    return colorFromHex(inkHex(windowHex));
}

bool lightAppearance(const QString &windowHex)
{
    return luminance(windowHex) > 0.6;
}

QString displayTitle(const Board &board, const PinContext &context)
{
    return board.customTitle ? *board.customTitle : context.title;
}

// The first four tests look at the prefix, so whatever follows "web:" still gives the globe.
// "desktop" has to match as a whole. A key that matches nothing, the empty one included, falls
// through to the window symbol.
QString contextSymbol(const QString &key)
{
    if (key.startsWith(QLatin1String("web:")))
        return QStringLiteral("globe");
    if (key.startsWith(QLatin1String("site:")))
        return QStringLiteral("network");
    if (key.startsWith(QLatin1String("today:")))
        return QStringLiteral("calendar");
    if (key.startsWith(QLatin1String("file:")))
        return QStringLiteral("doc.text");
    if (key == QLatin1String("desktop"))
        return QStringLiteral("desktopcomputer");
    return QStringLiteral("macwindow");
}

bool showSiteToggle(const QString &frontSite, bool pinned, bool today, bool visiting)
{
    return !frontSite.isEmpty() && !pinned && !today && !visiting;
}

QString siteToggleTip(const QString &site)
{
    return QStringLiteral("Page: this page has its own board. Site: every page of ") + site
           + QStringLiteral(" shares one board.");
}

std::optional<QString> committedTitle(const QString &draft, const QString &contextTitle)
{
    const QString trimmed = trimWhiteAndBreaks(draft).toString();
    // No title is stored for a draft equal to the context's title, so displayTitle() keeps
    // following the context when its title changes. With the context title "Inbox", the draft "
    // Inbox " gives none and " Mail " gives "Mail".
    if (trimmed.isEmpty() || trimmed == contextTitle)
        return std::nullopt;
    return trimmed;
}

QString labelText(const QString &text)
{
    QString out = text;
    // "Q&A" becomes "Q&&A", which Qt draws as "Q&A" again. This is for labels that Qt draws
    // itself; a widget that paints its text as given would show both signs.
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

QString tipText(const QString &text)
{
    // Qt::mightBeRichText decides for tool tips; a leading <qt> with escaped text is always shown
    // as the characters typed.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// The order of the tests is the priority, since the first match returns. NoticeStrip::refresh()
// repeats the first three tests to decide whether to look for a merge hint, so a change here has
// to be made there too.
Notice chooseNotice(const NoticeInputs &in)
{
    if (in.available && !in.updateDismissed)
        return Notice::Update;
    if (in.visitReminder)
        return Notice::VisitReminder;
    // A recap of another context is passed over, and the merge hint still gets its turn.
    if (in.recap && in.recap->key == in.contextKey)
        return Notice::Recap;
    if (in.mergeHint)
        return Notice::MergeHint;
    return Notice::None;
}

QString updateLine(const UpdateInfo &info, const Updater::Phase &phase)
{
    if (phase.kind == Updater::PhaseKind::Failed)
        return QStringLiteral("Couldn't update here (") + phase.message
               + (phase.downloadOpened ? QStringLiteral("). The download opened in your browser.")
                                       : QStringLiteral(")."));
    // A full stop is added only when there are no notes; with notes, the sentence ends the way the
    // notes end.
    return QStringLiteral("Corkle ") + info.version + QStringLiteral(" is ready")
           + (info.notes ? QStringLiteral(": ") + *info.notes : QStringLiteral("."))
           + QStringLiteral(" Takes a few seconds; your notes stay.");
}

QString updateButtonText(const Updater::Phase &phase)
{
    switch (phase.kind) {
    case Updater::PhaseKind::Downloading:
        return QStringLiteral("Downloading…");
    case Updater::PhaseKind::Installing:
        return QStringLiteral("Installing…");
    // Failed lands here too, so the button offers the update again after a failure.
    default:
        return QStringLiteral("Update now");
    }
}

QString recapLine(const AppState::Recap &recap)
{
    QString line = QStringLiteral("You were last here ") + QString::number(recap.days) + QStringLiteral(" days ago");
    // Zero open to-dos leave the part out; 1 gives "1 open to-do" and 3 gives "3 open to-dos".
    if (recap.openTodos >= 1) {
        line += QStringLiteral(" · ") + QString::number(recap.openTodos) + QStringLiteral(" open to-do");
        if (recap.openTodos != 1)
            line += QLatin1Char('s');
    }
    return line;
}

QString recapBannerText(const std::optional<QString> &recapText, const AppState::Recap &recap)
{
    // A blank recap text says nothing: the recap line stands in for it.
    if (recapText && !trimWhiteAndBreaks(*recapText).isEmpty())
        return *recapText;
    return recapLine(recap);
}

QString reminderText(const QString &reminder)
{
    return QStringLiteral("Reminder: ") + NoteText::visibleText(reminder);
}

QString mergeHintText(int otherPages, const QString &site)
{
    // The plural is fixed because showMergeHint() asks for at least 2 other pages.
    return QString::number(otherPages) + QStringLiteral(" other pages of ") + site
           + QStringLiteral(" have notes. Put them all on one board for the site?");
}

bool showMergeHint(bool siteToggleShown, bool siteMode, bool dismissed, const std::function<int()> &otherSitePages)
{
    return siteToggleShown && !siteMode && !dismissed && otherSitePages() >= 2;
}

QString deleteBoardQuestion(const QString &tabTitle)
{
    return QStringLiteral("Delete “") + tabTitle + QStringLiteral("”?");
}

QString deleteBoardInfo()
{
    return QStringLiteral("Everything on this board will be deleted. The other boards of this page stay.");
}

QString mergeQuestion(const QString &site)
{
    return QStringLiteral("One board for all of ") + site + QStringLiteral("?");
}

QString mergeInfo(const QString &site)
{
    return QStringLiteral("The notes from every page of ") + site
           + QStringLiteral(" move onto one board, each page under its own title. ")
           + QStringLiteral("From now on, every page of the site opens that board. You can switch back to Page anytime ")
           + QStringLiteral("(the moved notes stay on the site board).");
}

QTransform showTransform(double reveal, QSizeF size, bool growFromRight, double growY)
{
    // Values up to 1.2 pass, so an animation may overshoot its end: the scale is 0.86 at 0, 0.93
    // at 0.5, 1 at 1 and 0.86 + 0.14 × 1.2 = 1.028 at 1.2.
    const double r = std::clamp(reveal, 0.0, 1.2);
    const double scale = kHiddenScale + (1 - kHiddenScale) * r;
    const QPointF anchor((growFromRight ? 1.0 : 0.0) * size.width(), std::clamp(growY, 0.0, 1.0) * size.height());
    QTransform t;
    // QTransform applies the last call first: a point moves so that the anchor is the origin, is
    // scaled, then moves back. The anchor therefore stays in place. With width 400, growth from
    // the right and scale 0.86, x = 0 lands at 400 - 400 × 0.86 = 56.
    t.translate(anchor.x(), anchor.y());
    t.scale(scale, scale);
    t.translate(-anchor.x(), -anchor.y());
    return t;
}

} // namespace corkle::frame
