#include "platform/core/JsonSyntaxCheck.h"

#include <array>

namespace brevio {

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

void JsonSyntaxCheck::feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count && !m_failed; ++i) take(static_cast<unsigned char>(bytes[i]));
}

bool JsonSyntaxCheck::isWholeObject() const {
  if (m_failed) return false;
  return m_expect == Expect::end && m_token == Token::none;
}

void JsonSyntaxCheck::valueEnded() {
  m_expect = m_closers.empty() ? Expect::end : Expect::commaOrClose;
}

void JsonSyntaxCheck::open(char closer) {
  if (m_closers.size() >= kMaxDepth) {
    m_failed = true;
    return;
  }
  m_closers.push_back(closer);
  m_expect = closer == '}' ? Expect::keyOrClose : Expect::valueOrClose;
}

void JsonSyntaxCheck::take(unsigned char c) {
  switch (m_token) {
    case Token::string:
    case Token::escape:
    case Token::hex: takeInString(c); return;
    case Token::number:
      if (takeInNumber(c)) return;
      m_token = Token::none;
      valueEnded();
      takeStructural(c);
      return;
    case Token::literal:
      if (static_cast<unsigned char>(*m_literalRest) != c) {
        m_failed = true;
        return;
      }
      if (*++m_literalRest == '\0') {
        m_token = Token::none;
        valueEnded();
      }
      return;
    case Token::none: takeStructural(c); return;
  }
}

void JsonSyntaxCheck::takeStructural(unsigned char c) {
  if (isSpace(c)) return;
  const bool wantsValue = m_expect == Expect::value || m_expect == Expect::valueOrClose;
  const bool closes = !m_closers.empty() && c == static_cast<unsigned char>(m_closers.back()) &&
                      (m_expect == Expect::commaOrClose || m_expect == Expect::valueOrClose || m_expect == Expect::keyOrClose);
  if (closes) {
    m_closers.pop_back();
    valueEnded();
    return;
  }
  switch (m_expect) {
    case Expect::start:
      if (c == '{') {
        open('}');
      } else {
        m_failed = true;
      }
      return;
    case Expect::key:
    case Expect::keyOrClose:
      if (c != '"') {
        m_failed = true;
        return;
      }
      m_token = Token::string;
      m_stringIsKey = true;
      return;
    case Expect::colon:
      if (c == ':') {
        m_expect = Expect::value;
      } else {
        m_failed = true;
      }
      return;
    case Expect::commaOrClose:
      if (c == ',') {
        m_expect = m_closers.back() == '}' ? Expect::key : Expect::value;
      } else {
        m_failed = true;
      }
      return;
    case Expect::end: m_failed = true; return;
    case Expect::value:
    case Expect::valueOrClose: break;
  }
  if (!wantsValue) return;
  static constexpr std::array<const char*, 3> kLiterals{"true", "false", "null"};
  if (c == '{') {
    open('}');
  } else if (c == '[') {
    open(']');
  } else if (c == '"') {
    m_token = Token::string;
    m_stringIsKey = false;
  } else if (c == '-' || c == '.' || isDigit(c)) {
    m_token = Token::number;
    m_numberHasDigits = isDigit(c);
    m_number = c == '-' ? Number::minus : c == '.' ? Number::dot : c == '0' ? Number::zero : Number::digits;
  } else {
    for (const char* literal : kLiterals) {
      if (static_cast<unsigned char>(literal[0]) == c) {
        m_token = Token::literal;
        m_literalRest = literal + 1;
        return;
      }
    }
    m_failed = true;
  }
}

void JsonSyntaxCheck::takeInString(unsigned char c) {
  if (m_token == Token::escape) {
    if (c == 'u') {
      m_token = Token::hex;
      m_hexLeft = 4;
    } else {
      m_token = Token::string;  // any other character stands for itself, as the loader reads it
    }
    return;
  }
  if (m_token == Token::hex) {
    if (!isHex(c)) m_failed = true;
    if (--m_hexLeft == 0) m_token = Token::string;
    return;
  }
  if (m_utf8Left > 0) {
    if ((c & 0xC0) != 0x80) m_failed = true;
    --m_utf8Left;
    return;
  }
  if (c == '\\') {
    m_token = Token::escape;
  } else if (c == '"') {
    m_token = Token::none;
    if (m_stringIsKey) {
      m_expect = Expect::colon;
    } else {
      valueEnded();
    }
  } else if (c >= 0x80) {
    // A lead byte and the count of continuation bytes it asks for.
    if (c >= 0xC2 && c <= 0xDF) {
      m_utf8Left = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      m_utf8Left = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      m_utf8Left = 3;
    } else {
      m_failed = true;
    }
  }
}

bool JsonSyntaxCheck::takeInNumber(unsigned char c) {
  const bool digit = isDigit(c);
  if (digit) m_numberHasDigits = true;
  switch (m_number) {
    case Number::minus:
      if (c == '.') {
        m_number = Number::dot;
        return true;
      }
      if (!digit) break;
      m_number = c == '0' ? Number::zero : Number::digits;
      return true;
    case Number::zero:
    case Number::digits:
      if (digit && m_number == Number::digits) return true;
      if (c == '.') {
        m_number = Number::dot;
        return true;
      }
      if (c == 'e' || c == 'E') {
        m_number = Number::exponent;
        return true;
      }
      if (digit) break;  // a leading zero
      return false;
    case Number::dot:
    case Number::fraction:
      if (digit) {
        m_number = Number::fraction;
        return true;
      }
      if (!m_numberHasDigits) break;  // "." or "-." alone
      if (c == 'e' || c == 'E') {
        m_number = Number::exponent;
        return true;
      }
      return false;
    case Number::exponent:
      if (c == '+' || c == '-') {
        m_number = Number::exponentSign;
        return true;
      }
      [[fallthrough]];
    case Number::exponentSign:
      if (!digit) break;
      m_number = Number::exponentDigits;
      return true;
    case Number::exponentDigits:
      if (digit) return true;
      return false;
  }
  m_failed = true;
  return true;
}

bool isWholeJsonObject(QIODevice& input) {
  JsonSyntaxCheck check;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const qint64 got = input.read(buffer.data(), static_cast<qint64>(buffer.size()));
    if (got < 0) return false;
    if (got == 0) break;
    check.feed(buffer.data(), static_cast<size_t>(got));
  }
  return check.isWholeObject();
}

}  // namespace brevio
