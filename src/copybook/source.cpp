// The copybook's lines as tokens.
//
// Fixed format: columns 1-6 are a sequence number and are ignored; column 7
// is the indicator (blank, `*` or `/` a comment line, `D` a debugging line,
// read as a comment, `-` a continuation line); the text is in columns 8-72;
// what follows column 72 is ignored.  Free format: the whole line is text.
// In both, `*>` outside a literal starts a comment to the end of the line,
// and a tab moves to the next of every eighth column.
//
// A period, comma or semicolon separates only when a blank or the end of the
// line follows it, so that pictures such as ZZ,ZZ9.99 stay one word.

#include "copybook/entries.h"

#include <cctype>

namespace {

constexpr int tabStop = 8;

std::string expandTabs(std::string_view line) {
    std::string text;
    for (char c : line) {
        if (c == '\t') {
            do
                text += ' ';
            while (text.size() % tabStop != 0);
        } else {
            text += c;
        }
    }
    return text;
}

// One source line's text area, and whether it continues the line before.
struct TextLine {
    std::string text;
    int64_t number = 0;
    bool continuation = false;
};

// The literal being read when a line ended inside it.
struct OpenLiteral {
    bool open = false;
    char quote = 0;
    std::size_t token = 0; // its index in the tokens
};

bool isBlank(char c) {
    return c == ' ';
}

// Reads the literal that starts at text[at] (a quote) or goes on there
// (`inside`), appending to `token`; gives the index after it, and whether it
// closed.
std::size_t readLiteral(const std::string& text, std::size_t at, char quote, std::string& token,
                        bool& closed) {
    closed = false;
    while (at < text.size()) {
        char c = text[at++];
        token += c;
        if (c == quote) {
            if (at < text.size() && text[at] == quote) {
                token += text[at++]; // a doubled quote stands for one
                continue;
            }
            closed = true;
            return at;
        }
    }
    return at;
}

void pushToken(std::vector<CopybookToken>& tokens, CopybookToken::Kind kind, std::string text,
               int64_t line) {
    CopybookToken token;
    token.kind = kind;
    token.upper = kind == CopybookToken::Kind::word ? upperCased(text) : text;
    token.text = std::move(text);
    token.line = line;
    tokens.push_back(std::move(token));
}

bool tokenizeLine(const TextLine& line, CopybookFormat format, std::vector<CopybookToken>& tokens,
                  OpenLiteral& literal, CopybookError& error) {
    const std::string& text = line.text;
    std::size_t at = 0;
    if (literal.open) {
        // The literal goes on after the first quote of the continuation line.
        std::size_t quote = text.find_first_not_of(' ');
        if (!line.continuation || quote == std::string::npos || text[quote] != literal.quote) {
            error.line = tokens[literal.token].line;
            error.clause = "VALUE";
            error.message = "a literal is not closed";
            return false;
        }
        bool closed = false;
        at = readLiteral(text, quote + 1, literal.quote, tokens[literal.token].text, closed);
        tokens[literal.token].upper = tokens[literal.token].text;
        literal.open = !closed;
        if (literal.open) return true;
    } else if (line.continuation && !tokens.empty()) {
        // A word cut at the end of the line before goes on with the first
        // word of this one.
        std::size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos && tokens.back().kind == CopybookToken::Kind::word) {
            std::size_t end = first;
            while (end < text.size() && !isBlank(text[end]) && text[end] != '\'' &&
                   text[end] != '"')
                ++end;
            std::string piece = text.substr(first, end - first);
            bool period = false;
            if (piece.size() > 1 && piece.back() == '.' &&
                (end >= text.size() || isBlank(text[end]))) {
                piece.pop_back();
                period = true;
            }
            tokens.back().text += piece;
            tokens.back().upper = upperCased(tokens.back().text);
            if (period) pushToken(tokens, CopybookToken::Kind::period, ".", line.number);
            at = end;
        }
    }

    while (at < text.size()) {
        char c = text[at];
        if (isBlank(c)) {
            ++at;
            continue;
        }
        if (c == '*' && at + 1 < text.size() && text[at + 1] == '>') return true;
        if ((c == ',' || c == ';' || c == '.') &&
            (at + 1 >= text.size() || isBlank(text[at + 1]))) {
            if (c == '.') pushToken(tokens, CopybookToken::Kind::period, ".", line.number);
            ++at;
            continue;
        }
        if (c == '\'' || c == '"') {
            std::string token;
            bool closed = false;
            at = readLiteral(text, at + 1, c, token, closed);
            token.insert(token.begin(), c);
            pushToken(tokens, CopybookToken::Kind::literal, std::move(token), line.number);
            if (!closed) {
                if (format == CopybookFormat::free) {
                    error.line = line.number;
                    error.clause = "VALUE";
                    error.message = "a literal is not closed";
                    return false;
                }
                literal.open = true;
                literal.quote = c;
                literal.token = tokens.size() - 1;
            }
            continue;
        }
        // A word runs to the next blank or quote (X'FF' is a word, then a
        // literal); a period, comma or semicolon at its end followed by a
        // blank separates.
        std::size_t end = at;
        while (end < text.size() && !isBlank(text[end]) && text[end] != '\'' && text[end] != '"' &&
               !(text[end] == '*' && end + 1 < text.size() && text[end + 1] == '>'))
            ++end;
        std::string word = text.substr(at, end - at);
        bool period = false;
        const bool separated = end >= text.size() || isBlank(text[end]);
        while (separated && word.size() > 1 &&
               (word.back() == '.' || word.back() == ',' || word.back() == ';')) {
            if (word.back() == '.') period = true;
            word.pop_back();
            break;
        }
        pushToken(tokens, CopybookToken::Kind::word, std::move(word), line.number);
        if (period) pushToken(tokens, CopybookToken::Kind::period, ".", line.number);
        at = end;
    }
    return true;
}

} // namespace

std::string upperCased(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool tokenizeCopybook(std::string_view text, CopybookFormat format,
                      std::vector<CopybookToken>& tokens, CopybookError& error) {
    constexpr std::size_t indicatorColumn = 6; // column 7, from 0
    constexpr std::size_t textEnd = 72;        // the text ends in column 72
    OpenLiteral literal;
    int64_t number = 0;
    std::size_t at = 0;
    // A UTF-8 byte-order mark, as some editors begin a file, is no text of
    // the first line (nor columns of it).
    if (text.starts_with("\xEF\xBB\xBF")) at = 3;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string expanded = expandTabs(raw);

        TextLine line;
        line.number = number;
        if (format == CopybookFormat::fixed) {
            if (expanded.size() <= indicatorColumn) continue; // sequence number alone
            const char indicator = expanded[indicatorColumn];
            if (indicator == '*' || indicator == '/' || indicator == 'D' || indicator == 'd')
                continue;
            if (indicator != ' ' && indicator != '-') {
                error.line = number;
                error.clause = "";
                error.message = std::string("column 7 holds '") + indicator +
                                "': a fixed-format line has a blank, *, /, - or D there "
                                "(--copybook-format=free reads free format)";
                return false;
            }
            line.continuation = indicator == '-';
            if (expanded.size() > indicatorColumn + 1)
                line.text = expanded.substr(indicatorColumn + 1, textEnd - (indicatorColumn + 1));
            // A literal cut at the end of the line runs to column 72.
            if (literal.open && !line.continuation) {
                error.line = tokens[literal.token].line;
                error.clause = "VALUE";
                error.message = "a literal is not closed";
                return false;
            }
        } else {
            line.text = std::move(expanded);
        }
        // Other control characters read as blanks.
        for (char& c : line.text)
            if (static_cast<unsigned char>(c) < ' ') c = ' ';
        if (!tokenizeLine(line, format, tokens, literal, error)) return false;
    }
    if (literal.open) {
        error.line = tokens[literal.token].line;
        error.clause = "VALUE";
        error.message = "a literal is not closed";
        return false;
    }
    return true;
}
