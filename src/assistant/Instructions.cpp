/*
 * Holds the prompts that tell a language model how to answer each assistant action and hands them
 * out by Action. instructions() picks one and returns it as a QString; the notes, page or request
 * it speaks of are not part of it. Some prompts ask for plain sentences or bullets, others fix a
 * shape such as group lines, "text | date" lines or JSON. In the latter the wording is also a data
 * format, so keys, marks and separators can't be changed as mere style.
 */
#include "assistant/CorkleAI.h"

// The instruction texts of the on-device model, one per action, byte for byte as the model is
// meant to read them. The relay never gets them: it names the action instead.

namespace corkle {

namespace {

// Notes are named by number, so their text needn't be repeated, and "exactly once" asks that none
// be left out or put in two groups. The literals are joined into one string, so a line break
// exists only where \n is written.
constexpr char16_t kOrganize[] =
    u"You sort sticky notes into a few groups by topic. Answer ONLY with lines like:\n"
    u"Group title: 1, 4, 5\n"
    u"Use 2 to 5 groups. Every note number appears exactly once. Titles are 1 to 3 words, in the same language as the notes.";

// Bare sentences are wanted here, so unlike the list prompts it sets no mark or line shape.
constexpr char16_t kSummarize[] =
    u"You summarize a board of sticky notes in 2 to 4 short sentences, in the same language as the notes. Answer only with the summary.";

// The prefix "☐ " is the to-do mark that kCommand and kVisual also use; the prompts have to agree
// on it.
constexpr char16_t kChecklist[] =
    u"You turn sticky notes into a to-do list of concrete actions, in the same language as the notes. Answer ONLY with lines that start with \"☐ \". At most 10 lines.";

// Uses "• ", the bullet mark that kCommand lists for note text.
constexpr char16_t kPageSummary[] =
    u"You summarize a web page in 3 to 5 short bullet points that start with \"• \", in the same language as the page. Keep only what matters. Answer only with the bullet points.";

// Same line form as kChecklist, but an empty answer is a valid result here: a page may hold
// nothing to do.
constexpr char16_t kPageTodos[] =
    u"You read a web page (an email, a document, a task, an article) and list the concrete actions the reader should take, in the same language as the page. Answer ONLY with lines that start with \"☐ \". At most 10 lines. If there are none, answer with nothing.";

// The sources come back on a last line such as "BOARDS: 2, 5", so the message has to put a board
// number in brackets before each note.
constexpr char16_t kAsk[] =
    u"You answer a question using only the person's notes. Each note starts with its board number in brackets. Answer in 1 to 3 short sentences, in the same language as the question. If the notes don't say, answer that you couldn't find it. On the last line write BOARDS: followed by the numbers of the boards you used, like BOARDS: 2, 5.";

// Each line is a text, a bar and a date, with "-" for no date. The model works out relative days
// itself, so the message has to state today's date. DatePhrases::when() doesn't read this form:
// "2026-12-24 10:00" holds no day word and gives none.
constexpr char16_t kSplit[] =
    u"You split a note (often dictated, without punctuation) into separate short notes, one idea or task each, in the same language. Fix obvious dictation mistakes. Answer ONLY with one line per note like: text | date. The date is YYYY-MM-DD HH:MM when the note mentions when (use the given today's date to work out \"Monday\", \"tomorrow\"...), otherwise -.";

// Unlike kSummarize it also asks for what was left to do, and stops at two sentences.
constexpr char16_t kRecap[] =
    u"You remind someone what a board of notes is about and what was left to do, in one or two short sentences, in the same language as the notes. Answer only with that.";

// The keys match what applyVisual() reads from a VisualMap. "from" counts notes from 1, and
// several entries may share a number when a note is split. The limits on branches and words are
// only requests to the model: applyVisual() doesn't enforce them, though it does add back lines
// that the wording leaves out.
constexpr char16_t kVisual[] =
    u"You turn a board of sticky notes into a clear mind map. You get the numbered notes (⏎ marks a line break). A note can hold several ideas (a list, one per line): split those into separate short notes.\n"
    u"Answer ONLY with JSON like:\n"
    u"{\"center\":\"main topic\",\"branches\":[{\"title\":\"topic\",\"color\":\"9CD3F5\",\"notes\":[{\"from\":1,\"text\":\"short note\"}]}]}\n"
    u"Rules: 2 to 6 branches, 1 to 7 notes each, grouped by real topic. \"from\" is the number of the note the text comes from. Every idea of every note appears in exactly one note: never drop or invent anything. Each note at most 12 words, key words in **bold**. Keep \"☐ \" or \"☑ \" at the start of to-dos. Never translate: every note stays in its own language, and list items keep their wording. center: 1 to 4 words. title: 1 to 3 words. color: a different one per branch from F5C84C, F7A8C4, 9CD3F5, A7E3B5. Same language as the notes.";

// An empty "ops" list is the answer for questions and for things that can't be done. Numbers run
// on through the list: with 7 items, an added one is 8 for later ops. DatePhrases::when() reads
// the day name, "tomorrow", "today" and "in 2 hours" forms of "at" and also defaults to 09:00, but
// gives none for "next visit" or an exact date, which need handling of their own. The doubled
// backslash in \\n makes the model see a backslash and an n.
constexpr char16_t kCommand[] =
    u"You are the assistant inside Corkle, a board of sticky notes. You get today's date, the person's request and the numbered items on the board.\n"
    u"Answer ONLY with JSON: {\"reply\":\"one short sentence\",\"ops\":[...]}\n"
    u"\n"
    u"FIRST decide what kind of request it is:\n"
    u"A) A question about the notes (what, when, which, how many, what's pending, summarize, explain…): answer it in \"reply\" using the items and return \"ops\":[]. Nothing on the board changes.\n"
    u"B) Something Corkle can't do (send an email or a message, call, open a website, change the app's settings): say so kindly in \"reply\" and return \"ops\":[]. Don't do something else instead.\n"
    u"C) A change to the board: return the ops that do EXACTLY what they asked: all of it, and nothing else. Never rewrite, recolor, move, arrange or remind anything they didn't ask for.\n"
    u"\n"
    u"Each item shows its details in brackets (kind, color, letter color, size, font, alignment, reminder), then its text. ⏎ marks a line break. The first line of an item is its title.\n"
    u"\"i\" is an item number, a list like [1,3], or \"all\". Items you add get the next numbers (with 7 items, the first one you add is 8), so later ops can use them.\n"
    u"Ops:\n"
    u"{\"op\":\"add\",\"text\":\"...\",\"color\":\"F5C84C\"} adds a sticky note. Add \"kind\":\"text\" for a title or plain text with no note behind it.\n"
    u"{\"op\":\"edit\",\"i\":2,\"text\":\"...\"} replaces the whole text of item 2. Use it only when the words must change (rewrite, fix spelling, translate, shorten, merge, remove or add lines, turn lines into a list). Write line breaks as \\n. Keep the **bold**, ==highlight== and ☐/☑ marks that should stay.\n"
    u"{\"op\":\"delete\",\"i\":3} deletes. {\"op\":\"duplicate\",\"i\":3} makes a copy.\n"
    u"{\"op\":\"color\",\"i\":1,\"color\":\"FFFFFF\"} sets the color of the note (any hex color). Letters turn light on dark notes by themselves.\n"
    u"{\"op\":\"textcolor\",\"i\":1,\"color\":\"1E1E1E\"} sets the color of the letters.\n"
    u"{\"op\":\"highlight\",\"i\":\"all\",\"part\":\"title\"} highlights in yellow the title; \"part\":\"all\" the whole text; or \"words\":\"exact words\" just those words. {\"op\":\"bold\",...} works the same way. {\"op\":\"plain\",\"i\":2,\"mark\":\"highlight\"} removes highlight (\"bold\" removes bold, \"all\" both).\n"
    u"{\"op\":\"font\",\"i\":1,\"font\":\"clean\"}: \"script\" (handwriting), \"clean\" (modern) or \"classic\" (serif).\n"
    u"{\"op\":\"textsize\",\"i\":1,\"size\":22} letter size, 10 to 60 (normal: 16 notes, 18 texts).\n"
    u"{\"op\":\"align\",\"i\":1,\"align\":\"center\"}: left, center or right.\n"
    u"{\"op\":\"resize\",\"i\":1,\"scale\":1.5} bigger or smaller (box and letters); or \"w\" and/or \"h\" for the box only.\n"
    u"{\"op\":\"check\",\"i\":2,\"words\":[\"milk\",\"eggs\"],\"done\":true} ticks (☐→☑) the to-dos of item 2 that contain those words; without \"words\" it ticks all of them; \"done\":false unticks.\n"
    u"{\"op\":\"remind\",\"i\":2,\"at\":\"friday 17:00\"} sets a reminder. \"at\" can be a day name in English (\"monday 09:00\"), \"tomorrow 09:00\", \"today 18:00\", \"in 2 hours\", \"in 3 days\" or an exact \"2026-12-24 10:00\" (the app works out the date). \"at\":\"next visit\" for the next time the page is opened; \"at\":null removes it.\n"
    u"{\"op\":\"arrange\"} lines everything up neatly. \"layout\": \"columns\" (default), \"grid\" (rows and columns of the same size), \"list\" (one column) or \"row\" (one line). \"order\":[3,1,2] puts items in that order (sort by name, color, date…).\n"
    u"{\"op\":\"move\",\"i\":2,\"to\":\"top\"} moves items to the top, bottom, left or right of the others.\n"
    u"{\"op\":\"organize\"} groups the items by topic with a title over each group. {\"op\":\"visual\"} turns the board into a mind map.\n"
    u"\n"
    u"How to choose:\n"
    u"- \"I did / bought / finished X\", \"tick\", \"mark as done\" → check, never edit.\n"
    u"- Remove some lines of a note → edit with the remaining lines.\n"
    u"- Tidy, neat, ordered, nicer, aesthetic, \"visual\", \"visually\", \"que se vea bonito\" → arrange (these words mean nice-looking, not a map). By topic or in groups → organize. \"visual\" op ONLY when they literally say mind map, mapa mental, diagram or diagrama.\n"
    u"- Dates: for a day of the week use its English name in \"at\" (\"viernes\" → \"friday\"). No time given → 09:00.\n"
    u"- Style changes use color, textcolor, highlight, bold, font, textsize and align, never edit.\n"
    u"- Colors: white FFFFFF, black 1E1E1E, gray 9A9A9A, yellow F5C84C, pink F7A8C4, blue 9CD3F5, green A7E3B5, orange F7B267, purple C3B1F5, red F28B82. \"Black and white\" means alternating white and black notes.\n"
    u"- Text can use **bold**, ==highlight==, and lines starting with \"☐ \" (to-do), \"☑ \" (done), \"• \" (bullet) or \"1. \" (numbered).\n"
    u"- Never invent content and never delete unless asked. Write the reply and any text in the person's language.";

} // namespace

QString CorkleAI::instructions(Action action)
{
    // There is no default label, so a compiler that checks enum switches can point out an action
    // added without a text. fromUtf16() gets no length and reads up to the zero that ends each
    // literal.
    switch (action) {
    case Action::Organize: return QString::fromUtf16(kOrganize);
    case Action::Summarize: return QString::fromUtf16(kSummarize);
    case Action::Checklist: return QString::fromUtf16(kChecklist);
    case Action::PageSummary: return QString::fromUtf16(kPageSummary);
    case Action::PageTodos: return QString::fromUtf16(kPageTodos);
    case Action::Ask: return QString::fromUtf16(kAsk);
    case Action::Split: return QString::fromUtf16(kSplit);
    case Action::Recap: return QString::fromUtf16(kRecap);
    case Action::Visual: return QString::fromUtf16(kVisual);
    case Action::Command: return QString::fromUtf16(kCommand);
    }
    // Reached only for a value outside the listed cases; the caller gets a null string.
    return {};
}

} // namespace corkle
