#include "platform/integer_text.h"

#include "platform/cp932.h"
#include "platform/failures.h"

namespace quillmar {

std::int32_t StrToInt(std::string_view text) {
  const auto fail = [&text]() { return EConvertError::NotAnInteger(Cp932ToUtf8(text)); };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) throw fail();

  if (text[i] == '$') {
    ++i;
    if (i == text.size()) throw fail();
    std::uint32_t value = 0;
    int significant = 0;
    for (; i < text.size(); ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) throw fail();
      if (value != 0 || digit != 0) ++significant;
      if (significant > 8) throw fail();
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    // Eight digits are a 32-bit pattern: $80000000 and above are the negative numbers.
    return static_cast<std::int32_t>(value);
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) throw fail();
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') throw fail();
    value = value * 10 + (text[i] - '0');
    // -2147483648 has no decimal form either: the magnitude stops at 2147483647 for both signs.
    if (value > 2147483647) throw fail();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace quillmar
