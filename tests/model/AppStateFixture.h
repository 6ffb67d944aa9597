#pragma once
// A central state over a real store and real settings in a temporary home.

#include "harness/TestEnv.h"
#include "model/AppState.h"
#include "model/BoardStore.h"
#include "model/SettingsWriter.h"

#include <QSettings>
#include <QUuid>

#include <memory>

namespace corkle::test {

inline BoardItem noteItem(const QString &text, double x = 10, double y = 10, double w = 160,
                          double h = 130, BoardItem::Kind kind = BoardItem::Kind::Note)
{
    BoardItem item;
    item.id = QUuid::createUuid();
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.w = w;
    item.h = h;
    item.text = text;
    item.color = QStringLiteral("F5C84C");
    item.created = 100;
    return item;
}

inline Board boardWith(std::initializer_list<QString> texts)
{
    Board b;
    double y = 10;
    for (const QString &t : texts) {
        b.items.append(noteItem(t, 10, y));
        y += 140;
    }
    return b;
}

// A web page context as the front-context tracker makes it.
inline PinContext page(const QString &site, const QString &path, const QString &title = {})
{
    PinContext c;
    c.key = QStringLiteral("web:") + site + path;
    c.title = title.isEmpty() ? site : title;
    c.subtitle = site;
    c.site = site;
    c.url = QStringLiteral("https://") + site + path;
    return c;
}

inline PinContext app(const QString &name)
{
    return PinContext{QStringLiteral("app:") + name, name, QString(), QString(), QString()};
}

// The texts of the board's items, in order.
inline QStringList texts(const Board &b)
{
    QStringList out;
    for (const BoardItem &item : b.items)
        out << item.text;
    return out;
}

class StateFixture
{
public:
    StateFixture() { settings().clear(); }

    // The program's settings file, with every write so far in it.
    test::SettingsOnDisk settings() const
    {
        return test::SettingsOnDisk(QStringLiteral("Corkle"), QStringLiteral("Corkle"));
    }

    // Writes settings before the state reads them.
    void preset(const QString &key, const QVariant &value)
    {
        settings().setValue(key, value);
    }

    BoardStore &store()
    {
        if (!m_store)
            m_store = std::make_unique<BoardStore>(home.dataDir() + QStringLiteral("/Corkle"));
        return *m_store;
    }

    AppState &state()
    {
        if (!m_state)
            m_state = std::make_unique<AppState>(store());
        return *m_state;
    }

    // Drops the state (its settings are written out) so that a new one reads them again.
    void restartState() { m_state.reset(); }

    TempHome home;

private:
    std::unique_ptr<BoardStore> m_store;
    std::unique_ptr<AppState> m_state;
};

} // namespace corkle::test
