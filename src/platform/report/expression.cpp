/*
 * Turns the text of a report expression into a tree of Nodes and evaluates that tree against a
 * Scope. parseExpression runs a Lexer over the whole string into a token list closed by an End
 * token. A recursive-descent Parser then builds Nodes, from OR/XOR at the loosest level down
 * through AND, NOT, comparisons, + -, * / DIV MOD, signs and primaries. Calls to SUM, COUNT, AVG,
 * MIN and MAX in aggregate form become Aggregate nodes whose AggregateState totals evaluate only
 * reads. evaluate walks the tree recursively, asking the Scope for fields, names and registered
 * functions and falling back to callBuiltin, and every failure is thrown as report::Error.
 */
#include "platform/report/expression.h"

#include "platform/numbers/decimal.h"
#include "platform/report/error.h"
#include "platform/report/formats.h"
#include "platform/text/utf8.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace report {

// Works byte by byte. The cast to unsigned char keeps bytes at or above 0x80 from reaching
// std::toupper as negative values.
std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// A default Token is the End marker. number carries a Number's value or a Date's serial, and field
// is set only on Field tokens.
struct Token {
    enum class Type { End, Number, String, Date, Name, Field, Op };
    Type type = Type::End;
    std::string text;    // name, operator, string contents, data set
    std::string field;
    double number = 0;
};

// An expression as a message names it: a long one by its start.
std::string shortened(std::string_view s) {
    constexpr size_t kShown = 200;
    // Up to 200 bytes are shown whole. A longer expression is cut at the position
    // text::utf8::charStart gives for byte 200, and "..." is appended.
    if (s.size() <= kShown) return std::string(s);
    return std::string(s.substr(0, text::utf8::charStart(s, kShown))) + "...";
}

bool isNameStart(char c) {
    // Every byte at or above 0x80 counts as a letter, so each byte of a UTF-8 sequence in a name
    // is taken as part of the name.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// The comparison ignores case. TRUE and FALSE are not keywords; parsePrimary turns them into
// literals.
bool isKeyword(std::string_view w) {
    const std::string u = upper(w);
    return u == "AND" || u == "OR" || u == "NOT" || u == "XOR" || u == "DIV" || u == "MOD";
}

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // The trailing End token lets the Parser peek without bounds checks. Blank or empty text
    // yields only End, which the Parser rejects with "Expression expected".
    std::vector<Token> run() {
        std::vector<Token> out;
        while (true) {
            skipBlanks();
            if (i_ >= s_.size()) break;
            out.push_back(next());
        }
        out.push_back(Token{});
        return out;
    }

private:
    std::string_view s_;
    size_t i_ = 0;

    void skipBlanks() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }

    [[noreturn]] void fail(const std::string& what) const { throw Error(what + " in expression \"" + shortened(s_) + "\""); }

    // A name, or a data set field when the name (which may hold blanks) is followed by ."Field".
    bool tryReference(size_t from, size_t to, Token& t, size_t& end) {
        // The first scan accepts blanks, so a multi-word data set name such as Sales Data."Amount"
        // becomes one Field token with text "Sales Data" and field "Amount".
        size_t j = from;
        if (j >= to || !isNameStart(s_[j])) return false;
        while (j < to && (isNameChar(s_[j]) || s_[j] == ' ')) ++j;
        size_t nameEnd = j;
        while (nameEnd > from && s_[nameEnd - 1] == ' ') --nameEnd;
        std::string_view candidate = s_.substr(from, nameEnd - from);
        const bool multiword = candidate.find(' ') != std::string_view::npos;
        // A multi-word run that starts with a keyword is not a data set name. In not
        // Orders."Paid", this check skips the Field branch, so only NOT is taken here and
        // Orders."Paid" is lexed on the next call.
        const bool keywordFirst = multiword && isKeyword(candidate.substr(0, candidate.find(' ')));
        if (!keywordFirst && nameEnd + 1 < to && s_[nameEnd] == '.' && s_[nameEnd + 1] == '"') {
            const size_t close = s_.find('"', nameEnd + 2);
            // A closing quote beyond `to` also fails, because inside <...> the field name must end
            // before the '>'.
            if (close == std::string_view::npos || close >= to) fail("Unterminated field name");
            t.type = Token::Type::Field;
            t.text = std::string(candidate);
            t.field = std::string(s_.substr(nameEnd + 2, close - nameEnd - 2));
            end = close + 1;
            return true;
        }
        // A plain name: letters, digits, "_" and a closing "#" (Page#, Line#).
        j = from;
        while (j < to && isNameChar(s_[j])) ++j;
        // Takes one trailing '#', so Page# and Line# are single names.
        if (j < to && s_[j] == '#') ++j;
        t.type = Token::Type::Name;
        t.text = std::string(s_.substr(from, j - from));
        end = j;
        // After the first check this always succeeds, which lets next() ignore the result; next()
        // has already checked isNameStart.
        return true;
    }

    // The forms are tried in a fixed order: quoted text, '#' forms, numbers, $hex, <reference>,
    // names, two-character operators, then one-character operators.
    Token next() {
        Token t;
        const char c = s_[i_];
        // Either quote character opens text, and the same character doubled stands for itself:
        // 'It''s' gives It's.
        if (c == '\'' || c == '"') {
            t.type = Token::Type::String;
            ++i_;
            while (true) {
                if (i_ >= s_.size()) fail("Unterminated text");
                if (s_[i_] == c) {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == c) { t.text += c; i_ += 2; continue; }
                    ++i_;
                    break;
                }
                t.text += s_[i_++];
            }
            return t;
        }
        // Digits followed by '-' mark a date; digits alone are a character code, so #13 is one
        // byte 0x0D.
        if (c == '#') {
            size_t j = i_ + 1;
            while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
            if (j < s_.size() && s_[j] == '-') {   // #yyyy-mm-dd#
                const size_t close = s_.find('#', i_ + 1);
                if (close == std::string_view::npos) fail("Unterminated date");
                double serial = 0;
                // Dates are read with a default-constructed FormatSettings, not the Scope's
                // settings, so the literal format does not depend on the report.
                if (!parseDateTime(s_.substr(i_ + 1, close - i_ - 1), FormatSettings{}, serial)) fail("Invalid date");
                t.type = Token::Type::Date;
                t.number = serial;
                i_ = close + 1;
                return t;
            }
            // A '#' with no digits after it, as in "# 5", is refused.
            if (j == i_ + 1) fail("Unexpected '#'");
            const long code = std::strtol(std::string(s_.substr(i_ + 1, j - i_ - 1)).c_str(), nullptr, 10);
            t.type = Token::Type::String;
            // The code as UTF-8.
            const unsigned long cp = static_cast<unsigned long>(code);
            // The code is written as UTF-8: #233 (0xE9) becomes 0xC3 (0xC0|3) followed by 0xA9
            // (0x80|0x29).
            if (cp < 0x80) t.text += static_cast<char>(cp);
            else if (cp < 0x800) { t.text += static_cast<char>(0xC0 | (cp >> 6)); t.text += static_cast<char>(0x80 | (cp & 0x3F)); }
            else { t.text += static_cast<char>(0xE0 | ((cp >> 12) & 0x0F)); t.text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); t.text += static_cast<char>(0x80 | (cp & 0x3F)); }
            i_ = j;
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
            size_t j = i_;
            while (j < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[j])) || s_[j] == '.')) ++j;
            // The exponent is taken only when a digit follows the 'e' and its optional sign. In 2e
            // the 'e' is left for the next token and is lexed as a name.
            if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
                size_t k = j + 1;
                if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
                if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
                    j = k;
                    while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
                }
            }
            t.type = Token::Type::Number;
            t.number = std::strtod(std::string(s_.substr(i_, j - i_)).c_str(), nullptr);
            i_ = j;
            return t;
        }
        if (c == '$') {
            size_t j = i_ + 1;
            while (j < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[j]))) ++j;
            t.type = Token::Type::Number;
            // Reads the hexadecimal digits after '$' in base 16, so $FF is the number 255.
            t.number = static_cast<double>(std::strtoll(std::string(s_.substr(i_ + 1, j - i_ - 1)).c_str(), nullptr, 16));
            i_ = j;
            return t;
        }
        if (c == '<') {
            // <DataSet."Field"> or <Name>: a reference; otherwise the operator.
            const size_t close = s_.find('>', i_ + 1);
            // A blank, '=' or '>' right after '<' keeps it as an operator, so a < b, a <= b and a
            // <> b are never references.
            if (close != std::string_view::npos && close > i_ + 1 && s_[i_ + 1] != ' ' && s_[i_ + 1] != '=' &&
                s_[i_ + 1] != '>') {
                Token r;
                size_t end = 0;
                const std::string_view inner = s_.substr(i_ + 1, close - i_ - 1);
                // The contents must be a bare name or contain ." to be tried. In a<b and c>d the
                // contents "b and c" hold blanks and no .", so the comparison stays.
                const bool plainName = inner.find_first_of(" ,()+-*/='<") == std::string_view::npos;
                // The reference must end exactly at the '>'. Otherwise control falls through, and
                // '<' is lexed as an operator further down.
                if ((plainName || inner.find(".\"") != std::string_view::npos) && tryReference(i_ + 1, close, r, end) &&
                    end == close) {
                    i_ = close + 1;
                    return r;
                }
            }
        }
        if (isNameStart(c)) {
            size_t end = 0;
            tryReference(i_, s_.size(), t, end);
            i_ = end;
            return t;
        }
        // Two-character operators are checked before single ones, so "<>" is not split into '<'
        // and '>'.
        static const char* const twoChar[] = {"<>", "<=", ">="};
        for (const char* op : twoChar) {
            if (s_.substr(i_, 2) == op) {
                t.type = Token::Type::Op;
                t.text = op;
                i_ += 2;
                return t;
            }
        }
        if (std::string_view("+-*/=<>(),[]").find(c) != std::string_view::npos) {
            t.type = Token::Type::Op;
            t.text = std::string(1, c);
            ++i_;
            return t;
        }
        fail(std::string("Unexpected character '") + c + "'");
    }
};

// Reads the token list left to right with p_. depth_ counts the guarded levels that are currently
// active.
class Parser {
public:
    Parser(std::vector<Token> tokens, std::string_view text) : t_(std::move(tokens)), text_(text) {}

    std::unique_ptr<Node> parse() {
        auto n = parseOr();
        if (peek().type != Token::Type::End) fail("Unexpected '" + peek().text + "'");
        return n;
    }

private:
    std::vector<Token> t_;
    std::string_view text_;
    size_t p_ = 0;
    int depth_ = 0;

    // A guard is placed in parseOr, parseNot and parseUnary. Parentheses, NOT chains and sign
    // chains each recurse through one of them, so all three kinds of nesting count toward the
    // limit of 200.
    struct Depth {     // nesting deep enough to exhaust the stack is refused
        Parser& p;
        explicit Depth(Parser& parser) : p(parser) {
            if (++p.depth_ > 200) p.fail("Expression nested too deeply");
        }
        ~Depth() { --p.depth_; }
    };

    const Token& peek() const { return t_[p_]; }
    [[noreturn]] void fail(const std::string& what) const { throw Error(what + " in expression \"" + shortened(text_) + "\""); }
    bool isOp(const char* op) const { return peek().type == Token::Type::Op && peek().text == op; }
    // Keywords arrive as Name tokens and are matched regardless of case, so and, And and AND are
    // all accepted.
    bool isWord(const char* w) const { return peek().type == Token::Type::Name && upper(peek().text) == w; }

    static std::unique_ptr<Node> binary(std::string op, std::unique_ptr<Node> a, std::unique_ptr<Node> b) {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Binary;
        n->name = std::move(op);
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }

    // XOR shares OR's level and both are left-associative: a or b xor c parses as (a or b) xor c.
    std::unique_ptr<Node> parseOr() {
        Depth guard(*this);
        auto left = parseAnd();
        while (isWord("OR") || isWord("XOR")) {
            const std::string op = upper(t_[p_++].text);
            left = binary(op, std::move(left), parseAnd());
        }
        return left;
    }
    std::unique_ptr<Node> parseAnd() {
        auto left = parseNot();
        while (isWord("AND")) {
            ++p_;
            left = binary("AND", std::move(left), parseNot());
        }
        return left;
    }
    // NOT takes a whole comparison: not a = b parses as not (a = b).
    std::unique_ptr<Node> parseNot() {
        Depth guard(*this);
        if (isWord("NOT")) {
            ++p_;
            auto n = std::make_unique<Node>();
            n->kind = Node::Kind::Unary;
            n->name = "NOT";
            n->args.push_back(parseNot());
            return n;
        }
        return parseComparison();
    }
    std::unique_ptr<Node> parseComparison() {
        auto left = parseAdditive();
        // Chains associate to the left, so a < b < c compares the boolean result of a < b with c.
        while (isOp("=") || isOp("<>") || isOp("<") || isOp(">") || isOp("<=") || isOp(">=")) {
            const std::string op = t_[p_++].text;
            left = binary(op, std::move(left), parseAdditive());
        }
        return left;
    }
    std::unique_ptr<Node> parseAdditive() {
        auto left = parseMultiplicative();
        while (isOp("+") || isOp("-")) {
            const std::string op = t_[p_++].text;
            left = binary(op, std::move(left), parseMultiplicative());
        }
        return left;
    }
    std::unique_ptr<Node> parseMultiplicative() {
        auto left = parseUnary();
        while (isOp("*") || isOp("/") || isWord("DIV") || isWord("MOD")) {
            const std::string op = upper(t_[p_++].text);
            left = binary(op, std::move(left), parseUnary());
        }
        return left;
    }
    // A sign binds tighter than *, so -2*3 is (-2)*3. A NOT reached here still takes a full
    // comparison: 1 + not x = y gives 1 + (not (x = y)).
    std::unique_ptr<Node> parseUnary() {
        Depth guard(*this);
        if (isOp("-") || isOp("+")) {
            const std::string op = t_[p_++].text;
            auto n = std::make_unique<Node>();
            n->kind = Node::Kind::Unary;
            n->name = op;
            n->args.push_back(parseUnary());
            return n;
        }
        if (isWord("NOT")) return parseNot();
        return parsePrimary();
    }
    std::unique_ptr<Node> parsePrimary() {
        const Token tok = peek();
        auto n = std::make_unique<Node>();
        switch (tok.type) {
            case Token::Type::Number:
                ++p_;
                n->literal = Value::number(tok.number);
                return n;
            case Token::Type::Date:
                ++p_;
                n->literal = Value::date(tok.number);
                return n;
            case Token::Type::String: {
                std::string s;
                while (peek().type == Token::Type::String) s += t_[p_++].text;
                n->literal = Value::text(std::move(s));
                return n;
            }
            case Token::Type::Field:
                ++p_;
                n->kind = Node::Kind::Field;
                n->name = tok.text;
                n->field = tok.field;
                return n;
            case Token::Type::Name: {
                ++p_;
                // A keyword where an operand is expected fails, as in "a and or b".
                if (isKeyword(tok.text)) fail("Unexpected '" + tok.text + "'");
                n->name = tok.text;
                if (!isOp("(")) {
                    const std::string u = upper(tok.text);
                    // Only a bare TRUE or FALSE is a literal; True() would be parsed as a call.
                    if (u == "TRUE" || u == "FALSE") {
                        n->literal = Value::boolean(u == "TRUE");
                        return n;
                    }
                    n->kind = Node::Kind::Name;
                    return n;
                }
                ++p_;
                n->kind = Node::Kind::Call;
                if (!isOp(")")) {
                    while (true) {
                        // The array's items are flattened into the call: Format('%d %s', [1, 'x'])
                        // gets three arguments.
                        if (isOp("[")) {
                            // An array argument (Format's values) is passed as the arguments it holds.
                            ++p_;
                            while (!isOp("]")) {
                                n->args.push_back(parseOr());
                                if (isOp(",")) ++p_;
                                else if (!isOp("]")) fail("']' expected");
                            }
                            ++p_;
                        } else {
                            n->args.push_back(parseOr());
                        }
                        if (isOp(",")) { ++p_; continue; }
                        break;
                    }
                }
                if (!isOp(")")) fail("')' expected");
                ++p_;
                // Runs after the closing parenthesis has been consumed, so it sees every argument.
                makeAggregate(*n);
                return n;
            }
            case Token::Type::Op:
                if (tok.text == "(") {
                    ++p_;
                    auto inner = parseOr();
                    if (!isOp(")")) fail("')' expected");
                    ++p_;
                    return inner;
                }
                fail("Unexpected '" + tok.text + "'");
            case Token::Type::End:
                fail("Expression expected");
        }
        // Every path through the switch throws or returns, so this line is reached only for a
        // token type the switch does not list.
        fail("Expression expected");
    }

    // COUNT(Band[, flags]) needs a Name as its first argument. The others take (expr[, Band[,
    // flags]]), and with two or more arguments the second must be a Name. Otherwise the node stays
    // an ordinary Call: Min(a, b) or COUNT(1).
    static void makeAggregate(Node& n) {
        const std::string u = upper(n.name);
        if (u != "SUM" && u != "COUNT" && u != "AVG" && u != "MIN" && u != "MAX") return;
        auto isName = [&](size_t i) { return n.args.size() > i && n.args[i]->kind == Node::Kind::Name; };
        auto agg = std::make_unique<AggregateState>();
        agg->function = u;
        size_t bandArg;
        if (u == "COUNT") {
            if (n.args.empty() || !isName(0)) return;
            bandArg = 0;
        } else {
            if (n.args.empty()) return;
            if (n.args.size() >= 2 && !isName(1)) return;   // Min(a, b) of two numbers
            bandArg = 1;
        }
        if (isName(bandArg)) agg->bandName = n.args[bandArg]->name;
        // Flags are read only from a Literal. A negative number is a Unary node, so it is not
        // taken. The value goes through toLong and is masked to its low 8 bits: 258 gives 2.
        if (n.args.size() > bandArg + 1 && n.args[bandArg + 1]->kind == Node::Kind::Literal)
            agg->flags = static_cast<int>(toLong(n.args[bandArg + 1]->literal.toNumber()) & 0xFF);
        // Keep only the summed expression (none for COUNT).
        std::vector<std::unique_ptr<Node>> keep;
        // Any arguments after the flags are dropped. SUM(<Orders."Amount">, MasterData1, 2) keeps
        // just the field, with bandName MasterData1 and flags 2.
        if (u != "COUNT") keep.push_back(std::move(n.args[0]));
        n.args = std::move(keep);
        n.kind = Node::Kind::Aggregate;
        n.name = u;
        n.aggregate = std::move(agg);
    }
};

// Receives only + - * / DIV MOD, because evaluate handles the logical and comparison operators
// itself.
Value arithmetic(const std::string& op, const Value& a, const Value& b) {
    if (op == "+") {
        if (a.isNull() && b.isNull()) return Value{};   // two empty fields stay empty, not 0
        const bool at = a.isText(), bt = b.isText();
        // Text joined with text or with an empty value is concatenated, and an empty value adds
        // nothing to the text.
        if ((at && (bt || b.isNull())) || (bt && a.isNull())) return Value::text(a.toText() + b.toText());
        if (at || bt) {
            double x = 0, y = 0;
            // Text mixed with a non-text value is added as numbers when both convert: '2' + 3 is
            // 5. If either side does not convert, as in 'a' + 3, the two toText forms are
            // concatenated.
            if (a.tryNumber(x) && b.tryNumber(y)) return Value::number(x + y);
            return Value::text(a.toText() + b.toText());
        }
        const double r = a.toNumber() + b.toNumber();
        // A date plus a number stays a date. In subtraction below, a date minus a date is a plain
        // number.
        return (a.isDate() || b.isDate()) ? Value::date(r) : Value::number(r);
    }
    const double x = a.toNumber(), y = b.toNumber();
    if (op == "-") {
        if (a.isDate() && !b.isDate()) return Value::date(x - y);
        return Value::number(x - y);
    }
    if (op == "*") return Value::number(x * y);
    if (op == "/") {
        if (y == 0) throw Error("Division by zero");
        return Value::number(x / y);
    }
    // DIV and MOD truncate both operands first: 7.9 div 2.5 is 7 div 2 = 3, and 7.9 mod 2.5 is
    // fmod(7, 2) = 1. A divisor such as 0.5 truncates to 0 and throws.
    const double ix = std::trunc(x), iy = std::trunc(y);
    if (iy == 0) throw Error("Division by zero");
    if (op == "DIV") return Value::number(std::trunc(ix / iy));
    return Value::number(std::fmod(ix, iy));   // MOD
}

}  // namespace

// Tokens own copies of their text, so the returned tree does not refer to text once parsing is
// done.
std::unique_ptr<Node> parseExpression(std::string_view text) {
    Lexer lexer(text);
    Parser parser(lexer.run(), text);
    return parser.parse();
}

// Pre-order traversal: fn sees each node before its arguments, and an Aggregate's summed
// expression is visited as its only argument.
void visitNodes(Node& node, const std::function<void(Node&)>& fn) {
    fn(node);
    for (auto& a : node.args) visitNodes(*a, fn);
}

Value evaluate(const Node& n, Scope& scope) {
    switch (n.kind) {
        case Node::Kind::Literal:
            return n.literal;
        case Node::Kind::Field:
            return scope.field(n.name, n.field);
        // Lookup order is Scope variable, then zero-argument builtin, then Scope function. A
        // variable therefore shadows a builtin of the same name, and only the variable lookup uses
        // the name's original case.
        case Node::Kind::Name: {
            Value v;
            if (scope.name(n.name, v)) return v;
            const std::string u = upper(n.name);
            if (callBuiltin(u, {}, scope, v)) return v;
            if (scope.call(u, {}, v)) return v;
            throw Error("Unknown variable or function \"" + n.name + "\"");
        }
        case Node::Kind::Aggregate: {
            const AggregateState& a = *n.aggregate;
            // Only the stored totals are read here, and this code never updates them. AVG with no
            // rows is 0, otherwise the mean rounded by decimalValue to kSignificantDigits. MIN or
            // MAX with no value seen gives 0.
            if (a.function == "COUNT") return Value::number(static_cast<double>(a.count));
            if (a.function == "SUM") return Value::number(a.sum);
            if (a.function == "AVG") return Value::number(a.count ? numbers::decimalValue(a.sum / static_cast<double>(a.count), kSignificantDigits) : 0);
            const Value& m = a.function == "MIN" ? a.min : a.max;
            return m.isNull() ? Value::number(0) : m;
        }
        case Node::Kind::Unary: {
            if (n.name == "NOT") return Value::boolean(!evaluate(*n.args[0], scope).toBool());
            const Value v = evaluate(*n.args[0], scope);
            if (n.name == "-") return Value::number(-v.toNumber());
            // Unary + still converts its operand to a number.
            return Value::number(v.toNumber());
        }
        case Node::Kind::Binary: {
            const std::string& op = n.name;
            // AND and OR short-circuit, so in x <> 0 and 10 / x > 1 the division is skipped when x
            // is 0.
            if (op == "AND") return Value::boolean(evaluate(*n.args[0], scope).toBool() && evaluate(*n.args[1], scope).toBool());
            if (op == "OR") return Value::boolean(evaluate(*n.args[0], scope).toBool() || evaluate(*n.args[1], scope).toBool());
            // XOR and the comparisons always evaluate both sides.
            const Value a = evaluate(*n.args[0], scope), b = evaluate(*n.args[1], scope);
            if (op == "XOR") return Value::boolean(a.toBool() != b.toBool());
            if (op == "=") return Value::boolean(compare(a, b) == 0);
            if (op == "<>") return Value::boolean(compare(a, b) != 0);
            if (op == "<") return Value::boolean(compare(a, b) < 0);
            if (op == ">") return Value::boolean(compare(a, b) > 0);
            if (op == "<=") return Value::boolean(compare(a, b) <= 0);
            if (op == ">=") return Value::boolean(compare(a, b) >= 0);
            return arithmetic(op, a, b);
        }
        case Node::Kind::Call: {
            const std::string u = upper(n.name);
            // Checked before any lookup, and only the chosen branch is evaluated, so IIF(x = 0, 0,
            // 1 / x) does not throw when x is 0.
            if (u == "IIF") {
                if (n.args.size() != 3) throw Error("IIF takes three arguments");
                return evaluate(*n.args[evaluate(*n.args[0], scope).toBool() ? 1 : 2], scope);
            }
            std::vector<Value> args;
            args.reserve(n.args.size());
            for (const auto& a : n.args) args.push_back(evaluate(*a, scope));
            Value v;
            // With parentheses, registered functions come before builtins; a bare name tries the
            // builtin first. So a registered function overrides a builtin of the same name only
            // when it is called with parentheses.
            if (scope.call(u, args, v)) return v;
            if (callBuiltin(u, args, scope, v)) return v;
            throw Error("Unknown function \"" + n.name + "\"");
        }
    }
    return {};
}

}  // namespace report
