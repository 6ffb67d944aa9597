#pragma once
// The content of the all-notes view, below the bar: the detail of one board (while the model
// names one in openKey), the notes that match the search (while the search is not blank), or
// a grid of board cards. A click on a card or a result opens that board on the canvas.
// Painted on the board colour; cards and results are painted cells, not widgets.

#include "notes/AllNotesModel.h"

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace corkle {

class CardGrid;
class NotesButton;
class SpringAnimator;

class AllNotesPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Page { Grid, Results, Detail };

    explicit AllNotesPanel(AllNotesModel &model, QWidget *parent = nullptr);

    void setBoardHex(const QString &hex);
    QString boardHex() const { return m_boardHex; }

    Page page() const { return m_page; }
    // The message shown instead of the grid or the results, or "" while cards are shown.
    QString emptyText() const;

    CardGrid *grid() const { return m_grid; }
    CardGrid *results() const { return m_results; }
    CardGrid *detailGrid() const { return m_detailGrid; }
    NotesButton *detailBack() const { return m_detailBack; }
    NotesButton *editButton() const { return m_edit; }
    NotesButton *openButton() const { return m_open; }
    QString drawingsLine() const; // "" when hidden

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshGrid();
    void refreshResults();
    void refreshDetail();
    void refreshPage();
    void applyInk();
    void animateIn(QWidget *page, double fromX);

    AllNotesModel &m_model;
    QString m_boardHex = QStringLiteral("22312D");
    Page m_page = Page::Grid;
    QStackedLayout *m_pages = nullptr;

    QWidget *m_gridPage = nullptr;
    QStackedLayout *m_gridStack = nullptr;
    CardGrid *m_grid = nullptr;
    QLabel *m_gridEmpty = nullptr;

    QWidget *m_resultsPage = nullptr;
    QStackedLayout *m_resultsStack = nullptr;
    CardGrid *m_results = nullptr;
    QLabel *m_resultsEmpty = nullptr;

    QWidget *m_detailPage = nullptr;
    NotesButton *m_detailBack = nullptr;
    QWidget *m_detailIcon = nullptr;
    QWidget *m_detailTitle = nullptr;
    QWidget *m_detailSubtitle = nullptr;
    NotesButton *m_edit = nullptr;
    NotesButton *m_open = nullptr;
    CardGrid *m_detailGrid = nullptr;
    QWidget *m_drawings = nullptr;
    std::optional<QUrl> m_openUrl;
    AllNotesModel::Entry m_detailEntry;

    SpringAnimator *m_motion = nullptr;
    QWidget *m_moving = nullptr;
    double m_fromX = 0;
};

} // namespace corkle
