#pragma once
// The board under `key` as the boards file in the test's home holds it now, read without
// taking the running program's store: what a desktop test waits for after an edit. And, after the
// program's end, the files in its pictures folder that no board names.

#include "harness/TestEnv.h"
#include "model/BoardJson.h"
#include "model/BoardStore.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace corkle::test {

inline Board storedBoard(const TempHome &home, const QString &key)
{
    QFile file(home.dataDir() + QStringLiteral("/Corkle/boards.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<BoardMap> boards = decodeBoards(file.readAll());
    return boards ? boards->value(key) : Board();
}

// The files in the pictures folder of the test's home (hidden ones too) that no stored board
// names. Read through a store of its own: only once the program has ended.
inline QStringList picturesOnNoBoard()
{
    QSet<QString> named;
    const BoardStore store;
    for (const Board &board : store.boards()) {
        for (const BoardItem &item : board.items) {
            if (item.image)
                named.insert(*item.image);
        }
    }
    QStringList unnamed = QDir(store.imagesFolder()).entryList(QDir::Files | QDir::Hidden);
    unnamed.removeIf([&](const QString &name) { return named.contains(name); });
    return unnamed;
}

} // namespace corkle::test
