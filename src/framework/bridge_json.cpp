#include "framework/bridge_json.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace fw {

namespace {

// The value of one hex digit, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Deeper texts are left to nlohmann's own parser, which keeps no call stack.
constexpr int max_depth = 512;

constexpr std::uint64_t bytes_of(unsigned char c) { return 0x0101010101010101ULL * c; }

// True when none of the 8 bytes ends or interrupts a plain run of a string:
// no quote, no backslash, no control character, no byte of a multi-byte sequence.
inline bool plain_word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  constexpr std::uint64_t high = bytes_of(0x80);
  const std::uint64_t below_space = (w - bytes_of(0x20)) & ~w;
  const std::uint64_t q = w ^ bytes_of('"');
  const std::uint64_t quote = (q - bytes_of(0x01)) & ~q;
  const std::uint64_t b = w ^ bytes_of('\\');
  const std::uint64_t backslash = (b - bytes_of(0x01)) & ~b;
  return ((w | below_space | quote | backslash) & high) == 0;
}

inline bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

constexpr std::uint32_t replacement_character = 0xFFFD;

inline bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A strict recursive-descent parser. It only has to be right when it
// succeeds: on any failure the caller asks nlohmann, which gives the error
// text (or the value, for the rare texts this parser leaves alone).
class FastParser {
 public:
  explicit FastParser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool parse(nlohmann::json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool value(nlohmann::json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(nlohmann::json& out, int depth) {
    if (depth > max_depth) return false;
    ++p_;  // '{'
    out = nlohmann::json::object();
    auto& members = out.get_ref<nlohmann::json::object_t&>();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      // A repeated key keeps its place and takes the later value.
      if (!value(members[std::move(key)], depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  bool array(nlohmann::json& out, int depth) {
    if (depth > max_depth) return false;
    ++p_;  // '['
    out = nlohmann::json::array();
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  // Four hex digits of a \u escape.
  bool hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(*p_++);
      if (digit < 0) return false;
      cp = cp << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // True when the next six bytes are a \u escape of a low surrogate; reads nothing.
  bool low_surrogate_follows(std::uint32_t& low) {
    if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
    const char* at = p_;
    p_ += 2;
    const bool hex = hex4(low);
    p_ = at;
    return hex && low >= 0xDC00 && low <= 0xDFFF;
  }

  bool escape(std::string& out) {
    ++p_;  // '\\'
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
        out.push_back('"');
        return true;
      case '\\':
        out.push_back('\\');
        return true;
      case '/':
        out.push_back('/');
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = replacement_character;  // a low surrogate alone
        } else if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (low_surrogate_follows(low)) {
            p_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else {
            cp = replacement_character;  // a high surrogate alone; what follows is read on its own
          }
        }
        append_utf8(out, cp);
        return true;
      }
      default:
        return false;
    }
  }

  // One well-formed UTF-8 sequence of two to four bytes.
  bool multibyte(std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    const unsigned char c = s[0];
    std::size_t n = 0;
    if (in(c, 0xC2, 0xDF)) {
      n = 2;
    } else if (in(c, 0xE0, 0xEF)) {
      n = 3;
    } else if (in(c, 0xF0, 0xF4)) {
      n = 4;
    } else {
      return false;
    }
    if (left < n) return false;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (!in(s[1], lo, hi)) return false;
    for (std::size_t i = 2; i < n; ++i) {
      if (!in(s[i], 0x80, 0xBF)) return false;
    }
    out.append(p_, n);
    p_ += n;
    return true;
  }

  bool string(std::string& out) {
    ++p_;  // '"'
    for (;;) {
      const char* run = p_;
      while (end_ - p_ >= 8 && plain_word(p_)) p_ += 8;
      while (p_ != end_ && plain_byte(static_cast<unsigned char>(*p_))) ++p_;
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!multibyte(out)) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(nlohmann::json& out) {
    const char* start = p_;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (integer) {
      if (negative) {
        std::int64_t v = 0;
        if (auto [end, ec] = std::from_chars(start, p_, v); ec == std::errc() && end == p_) {
          out = static_cast<nlohmann::json::number_integer_t>(v);
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (auto [end, ec] = std::from_chars(start, p_, v); ec == std::errc() && end == p_) {
          out = static_cast<nlohmann::json::number_unsigned_t>(v);
          return true;
        }
      }
    } else {
      double v = 0;
      if (auto [end, ec] = std::from_chars(start, p_, v); ec == std::errc() && end == p_) {
        out = v;
        return true;
      }
    }
    // Out of range (an integer that only fits a double, an overflow, an
    // underflow): nlohmann decides, on the number alone.
    out = nlohmann::json::parse(start, p_, nullptr, false);
    return !out.is_discarded();
  }

  const char* p_;
  const char* end_;
};

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  const auto hex_at = [&](std::size_t at, std::uint32_t& cp) {
    if (at + 6 > out.size() || out[at] != '\\' || out[at + 1] != 'u') return false;
    cp = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const int digit = hex_digit(out[i]);
      if (digit < 0) return false;
      cp = cp << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '"') {
      in_string = !in_string;
    } else if (in_string && out[i] == '\\') {
      std::uint32_t cp = 0, low = 0;
      if (!hex_at(i, cp)) {
        ++i;  // a two-byte escape (or a malformed one, left as it is)
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDBFF && hex_at(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
      if (cp >= 0xD800 && cp <= 0xDFFF) out.replace(i + 2, 4, "fffd");
      i += 5;
    }
  }
  return out;
}

std::expected<nlohmann::json, std::string> parse_bridge_json(std::string_view text) {
  nlohmann::json value;
  if (FastParser(text).parse(value)) return value;
  // The same length, so a malformed text still fails at the position nlohmann names for it.
  const std::string readable = replace_lone_surrogate_escapes(text);
  try {
    return nlohmann::json::parse(readable.begin(), readable.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace fw
