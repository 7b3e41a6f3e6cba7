/*
 * Produces the compact JSON text. append_value walks an nlohmann::json tree recursively: it writes
 * scalars directly, writes strings and object keys through append_string_impl, and writes floats
 * through append_json_double. It stops at the first value JSON cannot hold and returns that
 * value's message. On failure, append_compact_json leaves in the caller's `out` whatever was
 * written before the failure, while write_compact_json discards its own buffer. json_string and
 * append_json_string use the lossy string path, so they never fail.
 */
#include "database/compact_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "framework/utf8.hpp"

namespace vardelle {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Escapes into out; on invalid UTF-8 either substitutes U+FFFD (lossy) or fails.
bool append_string_impl(std::string& out, std::string_view text, bool lossy) {
  out.push_back('"');
  // Bytes that need no change are not appended one at a time. They stay in the span from `run` to
  // `i`, which is flushed before each escape or substitution and once more at the end.
  std::size_t run = 0;  // start of the pending run copied as is
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Printable ASCII other than the quotation mark and backslash stays in the pending run. This
    // includes 0x7F, which JSON does not require escaping.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      char32_t code_point;
      // A positive length is taken as a complete sequence of that many bytes, which stays in the
      // run; anything else is treated as one bad byte.
      const int len = fw::utf8_sequence(text.substr(i), &code_point);
      if (len > 0) {
        i += static_cast<std::size_t>(len);
        continue;
      }
      // In strict mode the caller gets false with the opening quote and earlier text already in
      // `out`.
      if (!lossy) return false;
      out.append(text.data() + run, i - run);
      // Only one byte is consumed, so each rejected byte gets its own U+FFFD and scanning resumes
      // at the next byte.
      out.append("\xEF\xBF\xBD");
      ++i;
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
  return true;
}

template <class Int>
void append_integer(std::string& out, Int value) {
  // 24 bytes hold the longest 64-bit value (20 characters for the int64 minimum or the uint64
  // maximum), so to_chars cannot run out of room and result.ptr marks the end.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// Deeper values than this are refused rather than risking the thread's stack.
constexpr int kMaxDepth = 1000;

std::expected<void, std::string> append_value(std::string& out, const nlohmann::json& value, int depth) {
  using Type = nlohmann::json::value_t;
  // The root is depth 0 and each array element or object member adds one, so a value at depth 1000
  // is still written and one at 1001 fails.
  if (depth > kMaxDepth) return std::unexpected("JSON nesting deeper than 1000 levels cannot be written");
  switch (value.type()) {
    case Type::null:
      out.append("null");
      return {};
    case Type::boolean:
      out.append(value.get<bool>() ? "true" : "false");
      return {};
    case Type::number_integer:
      // nlohmann::json keeps signed and unsigned integers apart, so reading each with its own type
      // keeps uint64 values above the int64 maximum exact.
      append_integer(out, value.get<std::int64_t>());
      return {};
    case Type::number_unsigned:
      append_integer(out, value.get<std::uint64_t>());
      return {};
    case Type::number_float: {
      const double d = value.get<double>();
      // NaN and both infinities have no JSON spelling.
      if (!std::isfinite(d)) return std::unexpected("a non-finite number cannot be written as JSON");
      append_json_double(out, d);
      return {};
    }
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!append_string_impl(out, text, false)) return std::unexpected("a string is not valid UTF-8");
      return {};
    }
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        // The first failing element ends the whole write; the brackets stay unclosed in `out`.
        if (auto written = append_value(out, element, depth + 1); !written) return written;
      }
      out.push_back(']');
      return {};
    }
    case Type::object: {
      // The object map is ordered by std::string comparison, which is byte order.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_string_impl(out, key, false)) return std::unexpected("an object key is not valid UTF-8");
        out.push_back(':');
        if (auto written = append_value(out, member, depth + 1); !written) return written;
      }
      out.push_back('}');
      return {};
    }
    case Type::binary:
      return std::unexpected("binary data cannot be written as JSON");
    // A discarded value falls through to the message after the switch.
    case Type::discarded:
      break;
  }
  return std::unexpected("a discarded value cannot be written as JSON");
}

}  // namespace

// Lossy mode cannot fail, so the result is ignored.
void append_json_string(std::string& out, std::string_view text) { append_string_impl(out, text, true); }

std::string json_string(std::string_view text) {
  std::string out;
  // Two bytes for the quotes; escapes may still grow the string.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

void append_json_double(std::string& out, double value) {
  // Shortest digits first ("d.ddde±x"), then laid out: plain decimals for
  // moderate magnitudes, an exponent otherwise.
  char buf[40];
  // Scientific format without a precision gives the shortest digits that read back as the same
  // double, e.g. 1500.0 gives "1.5e+03" and 5.0 gives "5e+00".
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, result.ptr - buf);
  // The sign is written first so the parsing below sees only "d.ddde±x". For -0.0 the rest is
  // "0e+00", which lays out as "-0.0".
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  // With e == 1 there is a single digit and no point, as in "5e+00".
  if (e > 1) digits.append(sci.substr(2, e - 2));  // skip the point
  int exponent = 0;
  // from_chars accepts a leading '-' but not '+', so the '+' is skipped.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  const int n = static_cast<int>(digits.size());
  // Examples: 1500.0 gives digits "15", n=2, kk=4, k=2 and is written "1500.0". 1.5 gives kk=1 and
  // is written "1.5". 0.00015 gives kk=-3 and is written "0.00015". 1.5e-7 gives kk=-6 and takes
  // the exponent form.
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - n;         // value = digits * 10^k
  // Whole values with at most 16 integer digits get trailing zeros and ".0", so 1e15 prints in
  // full while 1e16 (kk=17) takes the exponent form.
  if (k >= 0 && kk <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    // The digits are split at kk: the first kk digits go before the point, the rest after it.
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    // The exponent form adds no ".0": "1e21" is already recognisable as a float by its 'e'.
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    // kk - 1 is the original exponent, written without '+' or leading zeros, e.g. -7 rather than
    // -07.
    append_integer(out, kk - 1);
  }
}

std::expected<void, std::string> append_compact_json(std::string& out, const nlohmann::json& value) {
  return append_value(out, value, 0);
}

std::expected<std::string, std::string> write_compact_json(const nlohmann::json& value) {
  std::string out;
  // An initial guess; append_value grows the buffer as needed.
  out.reserve(128);
  if (auto written = append_value(out, value, 0); !written) return std::unexpected(written.error());
  return out;
}

}  // namespace vardelle
