#pragma once
// JSON form of boards and of the boards file (one object from store key to board).

#include "model/Board.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <utility>
#include <vector>

namespace corkle {

using BoardMap = QHash<QString, Board>;

QString uuidText(const QUuid &id); // 36 characters, upper case, hyphens, no braces
std::optional<QUuid> uuidFromText(const QString &text);

QJsonObject itemToJson(const BoardItem &item);
QJsonObject strokeToJson(const Stroke &stroke);
QJsonObject boardToJson(const Board &board);

// All or nothing: a missing required member, a wrong JSON type, an unknown kind, a bad UUID
// or a malformed point gives no value. Unknown members are ignored.
std::optional<BoardItem> itemFromJson(const QJsonValue &value);
std::optional<Stroke> strokeFromJson(const QJsonValue &value);
std::optional<Board> boardFromJson(const QJsonValue &value);

QByteArray encodeBoards(const BoardMap &boards);                   // pretty printed
std::optional<BoardMap> decodeBoards(const QByteArray &bytes);
// The same through Qt's JSON parser and boardFromJson(): what decodeBoards() falls back to for
// anything its own reader does not take, and the reference its result must always equal.
std::optional<BoardMap> decodeBoardsFromJsonTree(const QByteArray &bytes);

// The boards file is assembled from one encoded member per board, so that a change to one
// board re-encodes only that board. encodeBoards() is joinBoardMembers() over every board.
//
// A member also keeps what makes the next encoding of its board cheap: the strokes it was
// written from (held, so that their points cannot change under it) and where the text of each
// lies. A stroke still the same at the next encoding (the very same points, same id, colour
// and date) has its text copied instead of written again: a board of many strokes that gains,
// loses or moves one costs about a copy of its text.
struct EncodedMember
{
    QByteArray text; // `"key": { … }` indented one level, without a trailing comma or line break
    QList<Stroke> strokes;
    std::vector<std::pair<qsizetype, qsizetype>> strokeText; // offset and length in `text`
};
using EncodedMembers = std::map<QString, EncodedMember>; // store key -> its member

QByteArray encodeBoardMember(const QString &key, const Board &board);
// Encodes the board into `member`, reusing the text of the strokes it shares with what
// `member` held. `scratch` is working room that may be kept from one call to the next.
void encodeBoardMember(const QString &key, const Board &board, EncodedMember &member, QByteArray &scratch);
QByteArray joinBoardMembers(const EncodedMembers &members);
void joinBoardMembers(const EncodedMembers &members, QByteArray &out); // reuses out's memory

} // namespace corkle
