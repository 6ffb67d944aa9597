#pragma once
// The assistant's mind map: a centre topic and branches of notes, each note standing for one of
// the numbered notes sent to the model. Plain values; the answer parser makes them and the
// board operations lay them out.

#include <QList>
#include <QString>

namespace corkle {

struct VisualMap
{
    struct Note
    {
        int from = 0; // 1-based number of the sent note this one stands for
        QString text; // the model's wording of that note, as written
        bool operator==(const Note &) const = default;
    };

    struct Branch
    {
        QString title;
        QString color; // six upper-case hexadecimal digits
        QList<Note> notes;
        bool operator==(const Branch &) const = default;
    };

    QString center;
    QList<Branch> branches;
    bool operator==(const VisualMap &) const = default;
};

} // namespace corkle
