#pragma once
// The board under `key` as the boards file in the test's home holds it now, read without
// taking the running program's store: what a desktop test waits for after an edit.

#include "harness/TestEnv.h"
#include "model/BoardJson.h"

#include <QFile>

namespace corkle::test {

inline Board storedBoard(const TempHome &home, const QString &key)
{
    QFile file(home.dataDir() + QStringLiteral("/Corkle/boards.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const std::optional<BoardMap> boards = decodeBoards(file.readAll());
    return boards ? boards->value(key) : Board();
}

} // namespace corkle::test
