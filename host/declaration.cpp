// Declaration texts: "Name(param As Type [= default], ...) As ReturnType".
#include "internal.h"

namespace kovahost {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

// An unrecognised type is not a syntax error: it becomes Unknown, and the caller keeps the
// spelling in typeText or returnTypeText.
ParamType TypeOf(std::string_view text) {
  if (SameIgnoringCase(text, "String")) return ParamType::String;
  if (SameIgnoringCase(text, "Integer")) return ParamType::Integer;
  if (SameIgnoringCase(text, "TextEncoding")) return ParamType::TextEncoding;
  return ParamType::Unknown;
}

// Recursive-descent parser with one cursor, at_, which the methods move forward as they accept
// text. A method that returns false has set error_, so callers just pass the false on. One object
// parses one text.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool Parse(RegisteredMethod* method) {
    SkipSpaces();
    if (!Word(&method->name, "the method's name")) return false;
    SkipSpaces();
    if (!Expect('(')) return false;
    SkipSpaces();
    // Only an empty list may skip the loop. After a comma another parameter must follow, so "F(a
    // As Integer,)" fails at column 16, where a name is expected.
    if (Peek() != ')') {
      for (;;) {
        Parameter parameter;
        if (!ParseParameter(&parameter)) return false;
        method->parameters.push_back(std::move(parameter));
        SkipSpaces();
        if (Peek() == ',') {
          ++at_;
          SkipSpaces();
          continue;
        }
        break;
      }
    }
    if (!Expect(')')) return false;
    if (!SpacedAs(/*spaceBefore=*/false)) return false;
    if (!TypeName(&method->returnTypeText, "the return type")) return false;
    SkipSpaces();
    if (at_ != text_.size()) return Fail("unexpected text after the return type");
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  bool ParseParameter(Parameter* parameter) {
    if (!Word(&parameter->name, "a parameter name")) return false;
    if (!SpacedAs(/*spaceBefore=*/true)) return false;
    if (!TypeName(&parameter->typeText, "a parameter type")) return false;
    parameter->type = TypeOf(parameter->typeText);
    SkipSpaces();
    if (Peek() != '=') return true;
    ++at_;
    SkipSpaces();
    std::string value;
    if (Peek() == '"') {
      // A quoted default, kept with its quotes; "" stands for one quote.
      const size_t begin = at_++;
      // Commas and parentheses inside the quotes do not end the default. A doubled quote is
      // stepped over as a pair, since its first half would otherwise close the text: "a""b" is
      // kept as all six characters.
      for (;;) {
        if (at_ >= text_.size()) return Fail("unterminated quoted default");
        if (text_[at_] == '"') {
          if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
            at_ += 2;
            continue;
          }
          ++at_;
          break;
        }
        ++at_;
      }
      value.assign(text_.substr(begin, at_ - begin));
    } else {
      // An unquoted default runs to the next comma or closing parenthesis. Inner spaces stay and
      // trailing ones are cut, so "= 76 )" gives "76".
      const size_t begin = at_;
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ')') ++at_;
      size_t end = at_;
      while (end > begin && IsSpace(text_[end - 1])) --end;
      value.assign(text_.substr(begin, end - begin));
    }
    // Only an unquoted default can be empty here; a quoted empty one still holds its two quotes.
    if (value.empty()) return Fail("expected a default value after '='");
    parameter->defaultText = std::move(value);
    return true;
  }

  // "As" in any case between spaces; after ')' the space before it may go.
  bool SpacedAs(bool spaceBefore) {
    const size_t before = at_;
    SkipSpaces();
    if (spaceBefore && at_ == before) return Fail("expected a space and \"As\"");
    std::string keyword;
    // Remembered so that the error points at the start of the wrong word: "F() Is String" reports
    // column 5, not 7.
    const size_t keywordAt = at_;
    if (!Word(&keyword, "\"As\"")) return false;
    if (!SameIgnoringCase(keyword, "as")) {
      at_ = keywordAt;
      return Fail("expected \"As\"");
    }
    const size_t after = at_;
    SkipSpaces();
    if (at_ == after) return Fail("expected a space after \"As\"");
    return true;
  }

  bool Word(std::string* out, const char* what) {
    if (!IsLetter(Peek())) return Fail(std::string("expected ") + what);
    const size_t begin = at_;
    while (at_ < text_.size() && IsWordChar(text_[at_])) ++at_;
    out->assign(text_.substr(begin, at_ - begin));
    return true;
  }

  // A type name: words joined by dots ("TextEncoding", "Text.Encoding").
  bool TypeName(std::string* out, const char* what) {
    std::string word;
    if (!Word(&word, what)) return false;
    *out = word;
    // Each dot must be followed directly by another word, so "Text." and "Text. Encoding" both
    // fail.
    while (Peek() == '.') {
      ++at_;
      if (!Word(&word, what)) return false;
      *out += "." + word;
    }
    return true;
  }

  bool Expect(char c) {
    if (Peek() != c) return Fail(std::string("expected '") + c + "'");
    ++at_;
    return true;
  }

  // Gives a zero character at the end of the text. No caller looks for that value, so they can
  // test the next character without a bounds check.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void SkipSpaces() {
    while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
  }

  // Columns count from 1 and come from the cursor's current place, so call this before moving on.
  // The constant false lets callers return it directly.
  bool Fail(const std::string& message) {
    error_ = message + " at column " + std::to_string(at_ + 1);
    return false;
  }

  // A view, not a copy: the declaration must outlive the parser.
  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

// On failure the partly filled method is dropped and the result is empty; error may be null if the
// message is not wanted.
std::optional<RegisteredMethod> ParseDeclaration(std::string_view declaration, std::string* error) {
  RegisteredMethod method;
  method.declaration.assign(declaration);
  method.record = MethodDefinition{};
  Parser parser(declaration);
  if (!parser.Parse(&method)) {
    if (error != nullptr) *error = parser.error();
    return std::nullopt;
  }
  return method;
}

}  // namespace kovahost
