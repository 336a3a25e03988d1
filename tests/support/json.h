/*
 * Parses JSON text by recursive descent into a tree of nodes that own their strings and children.
 * Parse is the way in: it sets a reader on the caller's text, and the private methods share one
 * offset into it that only moves forward. Value chooses a branch by the first character after
 * blanks and calls itself for nested members and elements. Any fault throws from Fail, so a caller
 * gets the whole tree or none of it.
 */
#pragma once
// A small strict JSON reader for tests: it accepts exactly the grammar of RFC 8259 (no
// trailing commas, no comments, no control characters in strings, surrogate pairs joined) and
// gives a tree, so a test checks a document's values without trusting the code that wrote it.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Only the field that `type` names is filled; the others keep their defaults, and a default-made
// value is null.
struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<JsonValue> array;
  std::map<std::string, JsonValue> object;

  // The member `key` of an object; throws when there is none.
  const JsonValue& operator[](const std::string& key) const {
    auto it = object.find(key);
    // The reference points into this node, so the tree must be kept in a variable while it is
    // used.
    if (type != Type::Object || it == object.end())
      throw std::out_of_range("no member '" + key + "'");
    return it->second;
  }
  // False, not a throw, for a value that is no object, as its map is empty.
  bool Has(const std::string& key) const { return object.count(key) != 0; }
};

class JsonReader {
 public:
  // The document's value; throws std::runtime_error at the first fault, naming its offset.
  static JsonValue Parse(std::string_view text) {
    JsonReader r(text);
    JsonValue v = r.Value();
    r.Blanks();
    // Value stops right behind what it read, so "1 2" comes here with the offset at 2 and fails.
    if (r.i_ != text.size()) r.Fail("text after the value");
    return v;
  }

 private:
  explicit JsonReader(std::string_view t) : t_(t) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
  }
  void Blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
      ++i_;
  }
  // Leaves the offset on the character it returns, so callers may step over it with a plain ++i_.
  // Unfit inside strings, where blanks count.
  char Peek() {
    Blanks();
    if (i_ >= t_.size()) Fail("unexpected end");
    return t_[i_];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++i_;
  }
  bool Literal(std::string_view word) {
    // substr clamps at the end of the text, so a short rest just compares unequal. A mismatch
    // leaves the offset alone, which lets callers try one word after another.
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  JsonValue Value() {
    JsonValue v;
    const char c = Peek();
    if (c == '{') {
      v.type = JsonValue::Type::Object;
      ++i_;
      if (Peek() == '}') {
        ++i_;
        return v;
      }
      for (;;) {
        // Reached again after each comma, so `{"a":1,}` fails here on the brace.
        if (Peek() != '"') Fail("expected a key");
        std::string key = String();
        Expect(':');
        // Without this check the assignment below would silently replace the earlier member.
        if (v.object.count(key)) Fail("duplicate key '" + key + "'");
        v.object[key] = Value();
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.type = JsonValue::Type::Array;
      ++i_;
      if (Peek() == ']') {
        ++i_;
        return v;
      }
      for (;;) {
        v.array.push_back(Value());
        if (Peek() == ',') {
          ++i_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.type = JsonValue::Type::String;
      v.string = String();
      return v;
    }
    if (Literal("true") || Literal("false")) {
      v.type = JsonValue::Type::Bool;
      // The offset is already past the word: "true" ends in "ue", "false" in "se".
      v.boolean = t_[i_ - 1] == 'e' && t_[i_ - 2] == 'u';
      return v;
    }
    if (Literal("null")) return v;
    // Stray characters end up here too and get Number's "bad value".
    return Number();
  }

  JsonValue Number() {
    const size_t start = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    const auto digits = [&] {
      const size_t from = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      return i_ - from;
    };
    const size_t intStart = i_;
    if (digits() == 0) Fail("bad value");
    // Counted from behind the minus sign: "-0" and "0.5" pass, "-01" fails.
    if (t_[intStart] == '0' && i_ - intStart > 1) Fail("leading zero");
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (digits() == 0) Fail("bad fraction");
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (digits() == 0) Fail("bad exponent");
    }
    JsonValue v;
    v.type = JsonValue::Type::Number;
    // strtod needs a terminated string, which a view does not promise, hence the copy. The checks
    // above keep out forms that strtod alone would take, such as hex or "inf".
    v.number = std::strtod(std::string(t_.substr(start, i_ - start)).c_str(), nullptr);
    return v;
  }

  uint32_t Hex4() {
    // Checked once for all four digits, so the loop can read without a bound test.
    if (i_ + 4 > t_.size()) Fail("short \\u escape");
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = t_[i_++];
      v <<= 4;
      if (h >= '0' && h <= '9')
        v |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        v |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        v |= static_cast<uint32_t>(h - 'A' + 10);
      else
        Fail("bad \\u escape");
    }
    return v;
  }

  // Appends one code point as one to four bytes: 0xE9 becomes 0xC3 0xA9. String never passes a
  // surrogate.
  static void Utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (i_ >= t_.size()) Fail("unterminated string");
      // Unsigned, because where char is signed a byte from 0x80 up would be negative and taken for
      // a control character below.
      const auto c = static_cast<unsigned char>(t_[i_++]);
      if (c == '"') return out;
      if (c < 0x20) Fail("control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= t_.size()) Fail("unterminated escape");
      const char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!Literal("\\u")) Fail("lone high surrogate");
            const uint32_t low = Hex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail("bad low surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("lone low surrogate");
          }
          Utf8(out, cp);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  std::string_view t_;
  // Never goes beyond t_.size(); Literal's substr would throw std::out_of_range otherwise.
  size_t i_ = 0;
};

}  // namespace testsupport
