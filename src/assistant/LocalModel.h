#pragma once
// The on-device language model behind the assistant. This desktop has none: the one built-in
// implementation always reports itself unavailable. Tests put in their own.

#include <QString>

#include <functional>
#include <optional>

namespace corkle {

class LocalModel
{
public:
    // The answer text, or the model's own error description.
    struct Reply
    {
        std::optional<QString> text;
        QString error;
    };
    using Callback = std::function<void(Reply)>;

    virtual ~LocalModel() = default;

    // Whether requests may go to this model now.
    virtual bool available() const = 0;
    // One request with the action's instruction text and the user message. Calls `done` at most
    // once, on the main thread, never from inside this call. Each request stands alone: nothing
    // carries over from earlier ones.
    virtual void respond(const QString &instructions, const QString &prompt, Callback done) = 0;
};

// The only on-device model on this desktop: there is none.
class UnavailableLocalModel final : public LocalModel
{
public:
    bool available() const override { return false; }
    void respond(const QString &instructions, const QString &prompt, Callback done) override;
};

} // namespace corkle
