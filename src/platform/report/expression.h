#pragma once
// Expressions of report layouts: parsing into a tree and evaluating it.
//
// Grammar: literals ('text' with '' for a quote, #13 character codes, numbers, #yyyy-mm-dd#
// dates), data set fields DataSet."Field" (also within <...>), names of variables and system
// values (Page#, TotalPages#, Line#), function calls, + - * / div mod, = <> < > <= >=,
// and or xor not, parentheses. The aggregates SUM, COUNT, AVG, MIN and MAX take an
// expression, the data band whose rows they sum, and flags (2: do not reset).

#include "platform/report/value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct AggregateState {
    std::string function;    // SUM, COUNT, AVG, MIN, MAX (upper case)
    std::string bandName;    // data band named in the call; empty: the band it belongs to
    int flags = 0;
    double sum = 0;
    long count = 0;
    Value min, max;
    void reset() { sum = 0; count = 0; min = Value(); max = Value(); }
};

struct Node {
    enum class Kind { Literal, Field, Name, Call, Unary, Binary, Aggregate };
    Kind kind = Kind::Literal;
    Value literal;
    std::string name;     // data set, variable, function or operator
    std::string field;    // field of a Field node
    std::vector<std::unique_ptr<Node>> args;
    std::unique_ptr<AggregateState> aggregate;
};

// What an expression can see while it is evaluated.
class Scope {
public:
    virtual ~Scope() = default;
    virtual Value field(const std::string& dataSet, const std::string& field) = 0;
    // Variables and system values; false when the name is none of them.
    virtual bool name(const std::string& name, Value& out) = 0;
    // Functions registered by the caller; false when none has that name.
    virtual bool call(const std::string& upperName, const std::vector<Value>& args, Value& out) = 0;
    virtual const FormatSettings& settings() const = 0;
    // Something printed other than the layout asked (a Format directive too wide): told once.
    virtual void warn(const std::string& message) { (void)message; }
};

std::unique_ptr<Node> parseExpression(std::string_view text);   // throws report::Error
Value evaluate(const Node& node, Scope& scope);                  // throws report::Error
void visitNodes(Node& node, const std::function<void(Node&)>& fn);

// Functions every layout may call (FormatFloat, Copy, IIF's siblings ...); false when
// the name is not one of them.
bool callBuiltin(const std::string& upperName, const std::vector<Value>& args, Scope& scope, Value& out);

std::string upper(std::string_view s);

}  // namespace report
