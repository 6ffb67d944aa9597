// Questions over the notes of every board: plain word overlap picks the notes that go to the
// model, and the answer's last "BOARDS:" line names the boards it used.

#include "assistant/CorkleAI.h"
#include "assistant/TextFold.h"
#include "assistant/TextTrim.h"

#include "model/BoardStore.h"
#include "model/TextCut.h"

#include <QVarLengthArray>

#include <algorithm>
#include <limits>

namespace corkle {

namespace {

constexpr qsizetype kMinWordLength = 3;
constexpr int kMaxCitedBoards = 4;

// Works on whole code points, so letters outside the basic plane count too. An unpaired surrogate
// is neither letter nor number and therefore ends a word.
bool isWordChar(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

// Steps through the code points of a text; an unpaired surrogate is a code point of its own.
class CodePoints
{
public:
    // Keeps only a view: the string passed in must outlive this object, which is why callers hand
    // over a named string.
    explicit CodePoints(QStringView text) : m_text(text) {}
    bool hasNext() const { return m_at < m_text.size(); }
    qsizetype index() const { return m_at; }
    // Call it only while hasNext() is true. It moves by one or two UTF-16 units, so index() must
    // be read beforehand to get the start of the code point.
    char32_t next()
    {
        const QChar c = m_text[m_at++];
        if (c.isHighSurrogate() && m_at < m_text.size() && m_text[m_at].isLowSurrogate())
            return QChar::surrogateToUcs4(c, m_text[m_at++]);
        return c.unicode();
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

// Calls `take` with every word of the folded text (a run of letters and numbers of at least
// three characters), in order, repeats included.
template <typename Take>
void forEachWord(const QString &folded, Take take)
{
    CodePoints it(folded);
    // `start` is a UTF-16 offset, used for slicing, while `chars` counts code points. Two letters
    // that each need a surrogate pair fill four units but still fall short of the minimum of
    // three.
    qsizetype start = -1;
    qsizetype chars = 0;
    auto flush = [&](qsizetype end) {
        if (start >= 0 && chars >= kMinWordLength)
            take(QStringView(folded).sliced(start, end - start));
        start = -1;
        chars = 0;
    };
    while (it.hasNext()) {
        const qsizetype at = it.index();
        const char32_t c = it.next();
        if (isWordChar(c)) {
            if (start < 0)
                start = at;
            ++chars;
        } else {
            // `at` was taken before the separator was read, so the word ends just ahead of it.
            flush(at);
        }
    }
    // A text may end in the middle of a word; without this last call that word would be lost.
    flush(folded.size());
}

// The number of the (distinct) words that occur in the text. A question has few words: a
// plain scan beats hashing every word of every note.
int sharedWords(const QString &text, const QStringList &words)
{
    if (words.isEmpty())
        return 0;
    // One mark per asked word, so a word repeated five times in a note still counts once and long
    // notes gain nothing by repetition.
    QVarLengthArray<bool, 32> found(words.size(), false);
    int count = 0;
    // The views handed to the lambda point into this string, so it has to stay alive for the whole
    // scan.
    const QString folded = foldText(text);
    forEachWord(folded, [&](QStringView word) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!found[i] && words[i].size() == word.size() && word == words[i]) {
                found[i] = true;
                ++count;
            }
        }
    });
    return count;
}

// The board's title as the user sees it.
QString shownTitle(const Board &board, const QString &key)
{
    if (board.customTitle)
        return *board.customTitle;
    if (!board.title.isEmpty())
        return board.title;
    return key;
}

} // namespace

// The folded text is a temporary that lives just until the scan ends; each word is therefore
// copied out of it.
QSet<QString> CorkleAI::words(QStringView text)
{
    QSet<QString> out;
    forEachWord(foldText(text), [&](QStringView word) { out.insert(word.toString()); });
    return out;
}

// Collects each board's text as numbered candidates, scores them against the question's words, and
// fills `lines` with the best ones until the budget is used up. The numbers written into the lines
// are positions in `input.boards`, counted from 1, and readAnswer() resolves them against that
// same list.
CorkleAI::QuestionInput CorkleAI::prepareQuestion(const BoardMap &boards, const QString &question,
                                                  int budget)
{
    struct Candidate
    {
        int board = 0;
        QString text; // whole; cut when its line is made
        int score = 0;
    };

    const QSet<QString> askedSet = words(question);
    const QStringList asked(askedSet.begin(), askedSet.end());
    QStringList keys = boards.keys();
    // Sorting fixes the board numbers and the order of equal scores, whatever order the map gives
    // its keys in.
    std::sort(keys.begin(), keys.end());

    QuestionInput input;
    QList<Candidate> candidates;
    QStringList titles; // shown title of each numbered board
    for (const QString &key : std::as_const(keys)) {
        const Board &board = *boards.constFind(key);
        QStringList texts;
        for (const BoardItem &item : board.items) {
            if (!item.carriesText())
                continue;
            QString text = item.text;
            // Each note has to fit on one line of the prompt, so its line feeds become spaces.
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            text = trimWhite(text).toString();
            if (!text.isEmpty())
                texts << text;
        }
        // Skipped before a number is given out, so the numbers have no gaps and `titles` and
        // `input.boards` stay in step.
        if (texts.isEmpty())
            continue;
        const QString title = shownTitle(board, key);
        input.boards.append(BoardRef{key, title});
        titles << title;
        const int number = int(input.boards.size());
        const int titleScore = sharedWords(title, asked);
        for (QString &text : texts) {
            // A word in the note weighs three times as much as one in the board's title. Two asked
            // words in the note and one in the title give 3 * 2 + 1 = 7; a note with no match on
            // that board still gets 1.
            const int score = 3 * sharedWords(text, asked) + titleScore;
            candidates.append(Candidate{number, std::move(text), score});
        }
    }
    // Set before the budget is applied: it stays true even if no line fits, so ask() reports
    // missing notes just when there are none.
    input.anyNote = !candidates.isEmpty();

    // A stable sort keeps board and item order among equals. When nothing matches, the notes go
    // out in that plain order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });

    qsizetype total = 0;
    for (const Candidate &c : std::as_const(candidates)) {
        const QString line = QLatin1Char('[') + QString::number(c.board) + QStringLiteral("] ")
                             + leftGraphemes(titles[c.board - 1], 50) + QStringLiteral(": ")
                             + leftGraphemes(c.text, 220);
        const qsizetype length = graphemeCount(line);
        // Stops at the first line that doesn't fit instead of trying shorter ones further down, so
        // a lower score never displaces a higher one. With a budget of 500 and 480 used, a line of
        // 30 ends the list.
        if (total + length > budget)
            break;
        total += length;
        input.lines << line;
    }
    return input;
}

CorkleAI::Answer CorkleAI::readAnswer(const QString &answer, const QList<BoardRef> &boards)
{
    const QString trimmed = trimWhiteAndBreaks(answer).toString();
    const QString marker = QStringLiteral("BOARDS:");
    // The last marker counts, in either case; an earlier "boards:" in the prose stays part of the
    // text.
    const qsizetype at = trimmed.lastIndexOf(marker, -1, Qt::CaseInsensitive);
    Answer result;
    if (at < 0) {
        result.text = trimmed;
    } else {
        result.text = trimWhiteAndBreaks(QStringView(trimmed).first(at)).toString();
        // Every run of number characters is one decimal number; one too large for any board
        // is read no further.
        const QString rest = trimmed.mid(at + marker.size());
        CodePoints it(rest);
        bool inRun = false, valid = true, overflow = false;
        qint64 value = 0;
        // Ends the current run: adds its board if the number is in range and not yet listed, then
        // resets the state. With three boards, "2, 7, 2" yields board 2 once.
        auto take = [&] {
            if (inRun && valid && !overflow && value >= 1 && value <= boards.size()) {
                const BoardRef &ref = boards[qsizetype(value - 1)];
                if (!result.boards.contains(ref))
                    result.boards.append(ref);
            }
            inRun = false;
            valid = true;
            overflow = false;
            value = 0;
        };
        while (it.hasNext()) {
            const char32_t c = it.next();
            if (!QChar::isNumber(c)) {
                take();
                continue;
            }
            inRun = true;
            const int digit = QChar::digitValue(c);
            // Some number characters, such as "½", have no digit value. They spoil the whole run,
            // so "2½" names no board rather than board 2.
            if (digit < 0) {
                valid = false;
            } else if (!overflow) {
                // Tested before multiplying, because signed overflow is undefined.
                if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                    overflow = true;
                else
                    value = value * 10 + digit;
            }
        }
        // The answer can end on a digit, with no separator left to close the run.
        take();
    }
    if (result.text.isEmpty())
        result.text = QStringLiteral("I couldn't find that in your notes.");
    // Boards stand in the order they were cited, so the first four remain.
    if (result.boards.size() > kMaxCitedBoards)
        result.boards.resize(kMaxCitedBoards);
    return result;
}

void CorkleAI::ask(const QString &question, AppState &state, bool toChat)
{
    const QString trimmed = trimWhiteAndBreaks(question).toString();
    // Checked before the chat is touched, so a refused question leaves no line behind.
    if (m_busy || trimmed.isEmpty())
        return;
    if (toChat) {
        appendUserLine(trimmed);
        setQuestion(QString());
    }
    state.save();
    const QuestionInput input = prepareQuestion(state.store().boards(), trimmed, textBudget());
    if (!input.anyNote) {
        const QString none = QStringLiteral("You don't have any notes yet.");
        setAnswer(Answer{none, {}});
        if (toChat)
            appendChat(ChatLine::make(false, none));
        return;
    }

    // Drops the previous answer before the request starts; the failure path below sets none in its
    // place.
    setAnswer(std::nullopt);
    QPointer<CorkleAI> self(this);
    // `input` is captured by value: the reply's numbers are resolved against the boards as they
    // were when asked, even if boards change meanwhile. `self` turns null if this object is
    // destroyed first, so it is checked again at each later step.
    Work work = [self, input, trimmed, toChat](const Done &done) {
        if (!self)
            return;
        self->askModel(Action::Ask, input.lines, {}, {}, trimmed,
                       [self, input, toChat, done](ModelAnswer reply) {
                           if (!reply.ok()) {
                               done(Outcome::failure(reply.failureText()));
                               return;
                           }
                           const Answer answer = readAnswer(*reply.text, input.boards);
                           done(Outcome::success(QString(), [self, answer, toChat] {
                               if (!self)
                                   return;
                               self->setAnswer(answer);
                               if (toChat)
                                   self->appendChat(ChatLine::make(false, answer.text, false, answer.boards));
                           }));
                       });
    };
    perform(Action::Ask, false, std::move(work));
}

} // namespace corkle
