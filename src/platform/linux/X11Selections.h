#pragma once
// Selections and the synthetic copy on X11. Requests run on two worker threads, each over an X
// connection of its own that it makes once and keeps, bounded by a deadline; the answer is
// handed back on the main thread. The workers are never waited for: when this object goes, a
// read in flight stops at once and its answer goes nowhere.

#include "platform/Selections.h"

#include <functional>
#include <memory>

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
    void readContent(Selection selection, Pick pick, int silenceMs,
                     std::function<void(std::optional<ClipboardSnapshot>)> done) override;

    struct Workers;

private:
    std::shared_ptr<Workers> m_workers;
    bool m_available = false;
};

} // namespace corkle
