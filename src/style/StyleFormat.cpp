// Text marks and list kinds of the style bar: through the live editor of the edited note, or
// by rewriting stored texts.
#include "style/StyleActions.h"

#include "model/AppState.h"
#include "model/BoardUI.h"
#include "text/RichNotes.h"

namespace corkle {

void StyleActions::format(const QString &marker)
{
    const bool mark = marker == QLatin1String("**") || marker == QLatin1String("==");
    const auto transform = [&](BoardItem &item) {
        item.text = mark ? RichNotes::toggledWrap(item.text, marker) : RichNotes::toggledList(item.text, marker);
    };
    if (m_ui.multi().size() >= 2) {
        // Never the live editor, also when one of the items is being edited.
        QList<QUuid> ids;
        for (const BoardItem &item : multiTextItems())
            ids.append(item.id);
        changeItems(ids, transform);
        return;
    }
    const QUuid selected = m_ui.selected();
    if (!selected.isNull() && m_ui.editing() != selected) {
        changeItems({selected}, transform);
        return;
    }
    // The selected item is the one being edited, or nothing is selected: the live editor (its
    // own undoable edit), else the usable one, else a beep.
    RichNotes &rich = RichNotes::shared();
    QTextEdit *view = rich.textView(selected.isNull() ? std::nullopt : std::optional<QUuid>(selected));
    if (mark)
        rich.wrap(view, marker);
    else
        rich.toggleList(view, marker);
}

} // namespace corkle
