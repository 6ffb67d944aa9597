#pragma once
// Selections and the synthetic copy on X11. Each request runs on a worker thread over an X
// connection of its own, bounded by a deadline; the answer is handed back on the main thread.

#include "platform/Selections.h"

#include <QThreadPool>

namespace corkle {

class X11Selections final : public SelectionSource
{
    Q_OBJECT
public:
    // Uses the display named by DISPLAY; unavailable when there is none.
    X11Selections();
    ~X11Selections() override;

    bool isAvailable() const override { return m_available; }
    void readPrimary(quint64 frontWindow, std::function<void(PrimaryText)> done) override;
    void copyWithSnapshot(std::function<void(std::optional<ClipboardSnapshot>)> done) override;
    void readClipboardText(std::function<void(std::optional<QString>)> done) override;
    void readContent(Selection selection, Pick pick, QDeadlineTimer deadline,
                     std::function<void(std::optional<ClipboardSnapshot>)> done) override;

private:
    QThreadPool m_pool;
    bool m_available = false;
};

} // namespace corkle
