#pragma once
// JSON form of boards and of the boards file (one object from store key to board).

#include "model/Board.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <map>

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
using EncodedMembers = std::map<QString, QByteArray>; // store key -> encodeBoardMember()
// `"key": { … }` indented one level, without a trailing comma or line break.
QByteArray encodeBoardMember(const QString &key, const Board &board);
// The same into `out`, replacing its content but keeping its memory (rewrites reuse it).
void encodeBoardMember(const QString &key, const Board &board, QByteArray &out);
QByteArray joinBoardMembers(const EncodedMembers &members);
void joinBoardMembers(const EncodedMembers &members, QByteArray &out); // reuses out's memory

} // namespace corkle
