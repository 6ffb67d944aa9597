#pragma once
// A central state with a fixed clock and pinned fonts for the board-operation tests.

#include "model/AppStateFixture.h"

#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace corkle::test {

// The operation list written as JSON text, with ' for " to keep the tests readable.
inline QJsonArray opsOf(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json).replace('\'', '"'), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        qFatal("bad test JSON: %s", json);
    return doc.array();
}

inline QList<QUuid> idsOf(const Board &board)
{
    QList<QUuid> ids;
    for (const BoardItem &item : board.items)
        ids << item.id;
    return ids;
}

inline const BoardItem *itemWith(const Board &board, const QUuid &id)
{
    for (const BoardItem &item : board.items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

class OpsFixture : public StateFixture
{
public:
    OpsFixture()
    {
        QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        state().setClock([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 30)); });
        state().setSaveDelay(60000); // no debounced save during a test
        state().setLongestSaveWait(60000);
    }

    // Puts the board in place with an empty undo history.
    void start(const Board &board)
    {
        state().setBoard(board);
        state().commit();
    }
};

} // namespace corkle::test
