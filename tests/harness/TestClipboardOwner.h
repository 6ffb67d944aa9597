#pragma once
// Another X client holding the clipboard, for tests: it takes the CLIPBOARD selection (or the
// PRIMARY one, what a middle click pastes) with a text (UTF8_STRING), a picture (its encoded
// bytes under its type, "image/png") or both, and hands that to whoever asks, from a thread of
// its own, at once or slowly in pieces, or, hung, answers nobody. Connects to the display in DISPLAY (start a TestDesktop first).

#include <QByteArray>
#include <QString>

#include <memory>

namespace corkle::test {

class TestClipboardOwner
{
public:
    enum class Selection { Clipboard, Primary };
    explicit TestClipboardOwner(Selection which = Selection::Clipboard);
    ~TestClipboardOwner();
    TestClipboardOwner(const TestClipboardOwner &) = delete;
    TestClipboardOwner &operator=(const TestClipboardOwner &) = delete;

    bool isValid() const;
    // Takes the selection (again) with this text.
    void setText(const QString &text);
    // Takes the selection (again) with this picture, offered only as `type`.
    void setPicture(const QByteArray &encoded, const QByteArray &type = "image/png");
    // Takes the selection (again) with this picture and, beside it, this text.
    void setPictureWithText(const QByteArray &encoded, const QString &text,
                            const QByteArray &type = "image/png");
    // From now on hands over content larger than `pieceBytes` in pieces (an INCR transfer), one
    // piece after the other so that the whole takes about `totalMs`; 0 bytes: all at once.
    void setPace(qsizetype pieceBytes, int totalMs);
    // Takes the clipboard (again) and from then on answers no request for it, as a program
    // that hangs.
    void hang();
    // How many times the text or the picture was handed over.
    int served() const;
    // How many requests for the clipboard came, answered or not.
    int asked() const;

    class Impl;

private:
    void claim();
    std::unique_ptr<Impl> d;
};

} // namespace corkle::test
