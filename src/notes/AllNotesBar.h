#pragma once
// The row of controls above the all-notes panel: back to the board, one chip per kind that has
// boards (with counts), the search field and, when a close action is given, a close button.
// Reads and writes the model's kind, openKey, search and wantsSearchFocus. Draws no
// background of its own beyond the search box. When one line is too narrow for every chip,
// the chips take a line of their own under it, and wrap chip by chip onto more lines when that
// line is still too narrow.

#include "notes/AllNotesModel.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;

namespace corkle {

class NotesButton;

class AllNotesBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static constexpr int kFocusDelayMs = 150;

    // `onClose` may be empty: then there is no close button.
    AllNotesBar(AllNotesModel &model, std::function<void()> onBack, std::function<void()> onClose,
                QWidget *parent = nullptr);

    // The window's ink: the colour of every label and symbol.
    void setInk(const QColor &ink);

    // When the model asks for search focus: 150 ms later the search field takes the focus and
    // the request is cleared.
    void takeFocusIfAsked();

    QLineEdit *searchField() const { return m_search; }
    NotesButton *backButton() const { return m_back; }
    NotesButton *closeButton() const { return m_close; }
    // The chips in order: "All" first, then one per kind with boards.
    const QList<NotesButton *> &chips() const { return m_chips; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int oneLineWidth() const;
    void fitLines();
    void rebuildChips();
    void updateChipStates();
    NotesButton *makeChip(std::optional<AllNotesModel::Kind> kind, const QString &name);

    AllNotesModel &m_model;
    std::function<void()> m_onBack;
    std::function<void()> m_onClose;
    QColor m_ink;
    NotesButton *m_back = nullptr;
    QWidget *m_divider = nullptr;
    QHBoxLayout *m_top = nullptr;
    QHBoxLayout *m_chipLine = nullptr;
    int m_chipIndex = 0;
    bool m_twoLines = false;
    QWidget *m_chipFlow = nullptr; // the chips, placed line by line
    QList<NotesButton *> m_chips;
    QList<std::optional<AllNotesModel::Kind>> m_chipKinds;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_search = nullptr;
    NotesButton *m_close = nullptr;
    bool m_focusScheduled = false;
};

} // namespace corkle
