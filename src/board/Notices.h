#pragma once
// The notice strip between the bars and the canvas: at most one banner, the first that
// applies of the update offer, the next-visit reminder, the recap of a board come back to, and
// the hint to merge a site's pages onto one board. A banner: accent symbol, text of at most
// three lines, action buttons, close. The strip takes the banner's height at once; the banner
// fades and slides in from the top (drawn from a snapshot while it moves).

#include "board/FrameLinks.h"
#include "board/FrameRules.h"
#include "ui/GlassPanel.h"

#include <QImage>
#include <QList>
#include <QWidget>

class QHBoxLayout;
class QVariantAnimation;

namespace corkle {

class SymbolButton;
class TextToolButton;

// A plain text wrapped to the width, at most `maxLines` lines, the last one cut with "…".
class WrappedLabel : public QWidget
{
    Q_OBJECT
public:
    WrappedLabel(int px, int maxLines, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);
    // The lines drawn at this width.
    QStringList lines(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    int m_maxLines;
};

class NoticeBanner : public GlassPanel
{
    Q_OBJECT
public:
    NoticeBanner(const QString &symbol, const QString &text, const QColor &ink, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    WrappedLabel *textLabel() const { return m_text; }
    SymbolButton *closeButton() const { return m_close; }
    // Adds an action button (accent look) before the close button.
    TextToolButton *addAction(const QString &label);
    const QList<TextToolButton *> &actions() const { return m_actions; }

private:
    QString m_symbol;
    QColor m_ink;
    WrappedLabel *m_text = nullptr;
    SymbolButton *m_close = nullptr;
    QList<TextToolButton *> m_actions;
    QHBoxLayout *m_row = nullptr;
};

class NoticeStrip : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeStrip(const FrameLinks &links, QWidget *parent = nullptr);

    frame::Notice current() const { return m_current; }
    NoticeBanner *banner() const { return m_banner; }
    bool showMergeHint() const;
    bool animating() const;

    // Re-evaluates which banner applies and rebuilds it when it changed.
    void refresh();
    // Rebuilds the banner in the window's new ink.
    void refreshLook();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    NoticeBanner *build(frame::Notice notice);
    void refreshUpdateBanner();
    void refreshCatchUp(NoticeBanner *banner);

    FrameLinks m_links;
    frame::Notice m_current = frame::Notice::None;
    QString m_currentText;
    NoticeBanner *m_banner = nullptr;
    QVariantAnimation *m_entry = nullptr;
    double m_entryValue = 1;
    QImage m_entryShot;
};

} // namespace corkle
