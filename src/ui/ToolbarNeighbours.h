#pragma once
// Which of the toolbar's neighbours this build has, decided in one place: the application
// delegate fills the shared instance at launch, before the board window is built. A control
// whose neighbour is absent is not shown at all.
//
//     auto &n = ToolbarNeighbours::shared();
//     n.voice = &VoiceInput::shared();                           // "Dictate a note"
//     n.copyBoard = MarkdownExport::copyBoard; …                 // the export rows
//     n.makeSettings = [](BoardUI &ui, const SettingsActions &a, QWidget *parent) { … };

#include <QColor>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace corkle {

class AppState;
class BoardUI;
class VoiceInput;

// What the settings panel of the more button is given.
struct SettingsActions
{
    std::function<bool()> fit;        // reads fit mode
    std::function<void(bool)> setFit; // switches fit mode when the value differs, else nothing
    std::function<void()> onClear;
    std::function<void()> onCopyMarkdown;
    std::function<void()> onExport;
    std::function<void()> onExportAll;
};

// What the assistant's toolbar button is given; every closure is read when it is called.
struct AIButtonFields
{
    AppState *state = nullptr;
    BoardUI *ui = nullptr;
    std::function<double()> boardWidth;
    std::function<std::optional<QUuid>()> selected;
    std::function<void(const QString &key)> onOpenBoard;
    std::function<QColor()> fg; // the window ink (follows BoardUI::windowColorChanged)
};

struct ToolbarNeighbours
{
    // The assistant's button, placed after the toolbar's spacer.
    std::function<QWidget *(const AIButtonFields &, QWidget *parent)> makeAIButton;
    // Dictation of notes.
    VoiceInput *voice = nullptr;
    // Markdown export: the "Export (Markdown)" title and its three rows, and the settings
    // panel's export actions.
    std::function<void(AppState &)> copyBoard, saveBoard, saveAll;
    bool hasExport() const { return copyBoard && saveBoard && saveAll; }
    // The settings panel shown in the more button's settings popover ("Settings…").
    std::function<QWidget *(BoardUI &, const SettingsActions &, QWidget *parent)> makeSettings;

    static ToolbarNeighbours &shared();
};

} // namespace corkle
