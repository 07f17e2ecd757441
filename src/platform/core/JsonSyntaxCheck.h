#pragma once

#include <QIODevice>

#include <cstddef>
#include <vector>

namespace brevio {

// Whether text is one JSON object, judged as it streams by: the memory it
// takes is the nesting depth, whatever the size, where a parsed document of
// a tokenizer's 60 MB costs ten times that. It takes what Qt's parser takes
// (a little more than the standard: "1.", ".5", any escaped character,
// control characters in strings), since what it judges whole is then read
// by that parser; text Qt refuses it refuses too.
class JsonSyntaxCheck {
 public:
  // Deeper nesting than this is refused: no file the engines read comes near it.
  static constexpr size_t kMaxDepth = 512;

  void feed(const char* bytes, size_t count);
  // Whether everything fed is one whole object, with nothing but white space after it.
  bool isWholeObject() const;

 private:
  enum class Expect { start, value, valueOrClose, key, keyOrClose, colon, commaOrClose, end };
  enum class Token { none, string, escape, hex, number, literal };
  enum class Number { minus, zero, digits, dot, fraction, exponent, exponentSign, exponentDigits };

  void take(unsigned char c);
  void takeStructural(unsigned char c);
  void takeInString(unsigned char c);
  // False when `c` does not continue the number: it ended just before `c`.
  bool takeInNumber(unsigned char c);
  void valueEnded();
  void open(char closer);

  bool m_failed = false;
  Expect m_expect = Expect::start;
  Token m_token = Token::none;
  bool m_stringIsKey = false;
  int m_hexLeft = 0;
  int m_utf8Left = 0;
  Number m_number = Number::minus;
  bool m_numberHasDigits = false;
  const char* m_literalRest = nullptr;
  std::vector<char> m_closers;  // the closing bracket each open level waits for
};

// Reads `input` to its end in small pieces; false also when a read fails.
bool isWholeJsonObject(QIODevice& input);

}  // namespace brevio
