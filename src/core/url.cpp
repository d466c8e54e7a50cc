/*
 * Parses an absolute URL by the WHATWG URL standard's steps and rebuilds its serialisation.
 * parse_absolute cleans the input and reads the scheme, cuts the fragment and the query off the
 * end, then takes one of four paths: file, an authority, a path rooted at "/", or an opaque path.
 * Authorities go through parse_authority and then parse_host. That function sends bracketed text
 * to the IPv6 parser and percent-encodes the hosts of non-special schemes. Hosts of special
 * schemes are percent-decoded, passed through IDNA ToASCII and, when the last label is numeric,
 * through the IPv4 parser. Each component is percent-encoded with its own set, and the pieces are
 * joined into href.
 */
#include "core/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/text.h"

namespace kivo::url {
namespace {

using Bytes = std::string_view;

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Meaningful only for hex digits; every caller checks ascii_hex first.
int hex_value(char c) { return ascii_digit(c) ? c - '0' : text::ascii_lower(c) - 'a' + 10; }

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Bytes outside printable ASCII are encoded in every set, so each byte of a multi-byte UTF-8
  // sequence becomes its own %XX.
  if (c < 0x20 || c > 0x7e) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      // The range '[' to '^' takes in [, \, ] and ^.
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

// Example: a space under the Path set becomes "%20", and the byte C3 becomes "%C3"; the hex digits
// are upper case.
std::string percent_encode(Bytes bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode(Bytes bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A '%' without two hex digits after it is copied as it is, so "%4" and "%zz" pass through
    // unchanged.
    if (bytes[i] == '%' && i + 2 < bytes.size() && ascii_hex(bytes[i + 1]) && ascii_hex(bytes[i + 2])) {
      out += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
      i += 2;
    } else {
      out += bytes[i];
    }
  }
  return out;
}

struct Scheme {
  std::string_view name;
  std::optional<int> default_port;
};
// `default_port` lets parse_authority drop an explicit port that equals the scheme's default; file
// has no default.
constexpr std::array<Scheme, 6> kSpecialSchemes{
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

const Scheme* special_scheme(std::string_view scheme) {
  const auto found = std::ranges::find(kSpecialSchemes, scheme, &Scheme::name);
  return found == kSpecialSchemes.end() ? nullptr : &*found;
}

bool forbidden_host_code_point(char c) {
  // The length is given explicitly so that the leading NUL is part of the view.
  constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(c) != std::string_view::npos;
}

bool forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Domains also reject every C0 control, '%' and DEL, beyond what opaque hosts reject.
  return forbidden_host_code_point(c) || byte <= 0x1f || c == '%' || byte == 0x7f;
}

// ---- IPv4 ----

std::optional<std::uint64_t> ipv4_number(Bytes part) {
  // "0x" selects hex and a leading "0" selects octal; a prefix with no digits after it, such as
  // "0x", is 0. An empty part is not a number.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && text::ascii_lower(part[1]) == 'x') {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : part) {
    // Any byte that is not a hex digit maps to 99, which fails every radix.
    const int digit = ascii_hex(c) ? hex_value(c) : 99;
    if (digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // The clamp is above the largest limit in parse_ipv4 (2^32), so a huge number still fails
    // there; one more hex digit on top of it stays within 64 bits.
    if (value > 0xffffffffULL * 256) value = 0xffffffffULL * 256;  // large enough to fail, never wraps
  }
  return value;
}

// Always returns at least one part; "a." gives "a" and an empty part.
std::vector<Bytes> split(Bytes text, char separator) {
  std::vector<Bytes> parts;
  for (std::size_t start = 0;;) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == Bytes::npos ? Bytes::npos : at - start));
    if (at == Bytes::npos) return parts;
    start = at + 1;
  }
}

bool ends_in_a_number(Bytes domain) {
  auto parts = split(domain, '.');
  // One trailing empty label is ignored, so "1.2.3.4." counts; an empty domain does not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const Bytes last = parts.back();
  if (!last.empty() && std::ranges::all_of(last, ascii_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(Bytes domain) {
  auto parts = split(domain, '.');
  // From one to four numbers are allowed; a single empty part fails in ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const Bytes part : parts) {
    const auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all remaining bytes. Example: "192.168.1" gives 192, 168 and 1; the
  // limit is 2^16 and the address becomes 192.168.0.1. Likewise "0x7f.1" becomes 127.0.0.1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xff);
  }
  return out;
}

// ---- IPv6 ----

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(Bytes input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // `compress` holds the piece index where "::" stood; the pieces after it are moved to the end
  // once parsing is done.
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
  // A leading colon is accepted only as "::".
  if (at(i) == ':') {
    if (at(i + 1) != ':') return std::nullopt;
    i += 2;
    compress = ++piece;
  }
  while (i < input.size()) {
    if (piece == 8) return std::nullopt;
    // A ':' here follows one already consumed after a piece, so the two form "::"; a second "::"
    // is rejected.
    if (input[i] == ':') {
      if (compress) return std::nullopt;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits per piece; a fifth digit is caught below as an unexpected character.
    while (length < 4 && ascii_hex(at(i))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(i)));
      ++i;
      ++length;
    }
    // Embedded IPv4: the hex digits just read are re-read as decimal, and two pieces must remain
    // for it.
    if (at(i) == '.') {
      if (length == 0) return std::nullopt;
      i -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (i < input.size()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(i) == '.' && numbers_seen < 4) {
            ++i;
          } else {
            return std::nullopt;
          }
        }
        if (!ascii_digit(at(i))) return std::nullopt;
        while (ascii_digit(at(i))) {
          const unsigned digit = static_cast<unsigned>(at(i) - '0');
          if (!ipv4_piece) {
            ipv4_piece = digit;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + digit;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++i;
        }
        // Two decimal numbers fill one 16-bit piece, so four numbers fill pieces 6 and 7 when the
        // address has no "::".
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ':' must be followed by more input, and anything other than ':' or the end after a piece
    // is invalid.
    if (at(i) == ':') {
      ++i;
      if (i >= input.size()) return std::nullopt;
    } else if (i < input.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Example: "1::2" leaves pieces 1 and 2 just after the compress point; swapping moves 2 to the
  // last piece, giving 1:0:0:0:0:0:0:2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be written.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t start = 0; start < 8;) {
    if (address[start] != 0) {
      ++start;
      continue;
    }
    std::size_t end = start;
    while (end < 8 && address[end] == 0) ++end;
    if (end - start > best_length) {
      best_start = start;
      best_length = end - start;
    }
    start = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // A run that starts after a piece needs only one ':', since that piece already wrote its
      // separator; a run at the start writes both.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xf;
      // Leading zeros are dropped, but each piece writes at least one digit. Example:
      // 1:0:0:0:0:0:0:2 serialises as "[1::2]".
      if (digit != 0 || !piece.empty() || shift == 0) piece += kHex[digit];
    }
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- Hosts ----

struct IdnaDeleter {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 ToASCII with the URL standard's options: no hyphen or DNS-length checks, nontransitional.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // Plain ASCII with no "xn--" label is only lower-cased; punycode labels go through ICU so that
  // they are validated.
  const bool plain_ascii =
      std::ranges::none_of(domain, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::string lowered = text::ascii_lowercase(domain);
  const bool punycode = lowered.starts_with("xn--") || lowered.find(".xn--") != std::string::npos;
  if (plain_ascii && !punycode) return lowered;
  UErrorCode status = U_ZERO_ERROR;
  // Opened once and shared by every call; if opening fails, each later call returns none.
  static const std::unique_ptr<UIDNA, IdnaDeleter> idna(
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status));
  if (!idna) return std::nullopt;
  status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::string out(domain.size() * 4 + 64, '\0');
  const auto length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                             out.data(), static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // These errors are masked out because the options in force skip hyphen, label-length and
  // empty-label checks.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> parse_host(Bytes input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    // The brackets are stripped before parsing and written back by serialize_ipv6.
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (!special) {
    // Hosts of non-special schemes keep their case and are not decoded; only bytes outside
    // printable ASCII are percent-encoded.
    if (std::ranges::any_of(input, forbidden_host_code_point)) return std::nullopt;
    return percent_encode(input, EncodeSet::C0Control);
  }
  // Percent-decoding comes before IDNA, so "%41" is read as "A"; decoded bytes that are not valid
  // UTF-8 become U+FFFD first.
  const std::string domain = text::replace_invalid_utf8(percent_decode(input));
  const auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty() || std::ranges::any_of(*ascii, forbidden_domain_code_point))
    return std::nullopt;
  // A numeric last label makes the whole host an IPv4 address or a failure.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- Paths ----

bool single_dot(Bytes segment) { return segment == "." || segment == "%2e" || segment == "%2E"; }

bool double_dot(Bytes segment) {
  // Two to six bytes cover every spelling from ".." to "%2e%2e".
  if (segment.size() < 2 || segment.size() > 6) return false;
  const std::string folded = text::ascii_lowercase(segment);
  return folded == ".." || folded == ".%2e" || folded == "%2e." || folded == "%2e%2e";
}

// The segments of a hierarchical path (without its leading separator).
std::vector<std::string> parse_path(Bytes path, bool special) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const bool end = i == path.size();
    // A backslash separates segments only for special schemes.
    if (!end && path[i] != '/' && !(special && path[i] == '\\')) continue;
    const Bytes segment = path.substr(start, i - start);
    if (double_dot(segment)) {
      // ".." drops the segment before it. At the end of the path, "." or ".." leaves an empty last
      // segment, so "a/.." serialises as "/".
      if (!segments.empty()) segments.pop_back();
      if (end) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (end) segments.emplace_back();
    } else {
      // Empty segments, as in "a//b", are kept.
      segments.push_back(percent_encode(segment, EncodeSet::Path));
    }
    start = i + 1;
  }
  return segments;
}

struct Authority {
  std::string username, password, host;
  std::optional<int> port;
};

std::optional<Authority> parse_authority(Bytes authority, const Scheme* special) {
  Authority parsed;
  // The last '@' ends the userinfo; an earlier '@' is encoded, so "a@b@h" has the username
  // "a%40b".
  const auto at = authority.rfind('@');
  if (at != Bytes::npos) {
    const Bytes userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    parsed.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != Bytes::npos)
      parsed.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
    // Credentials with nothing after them are rejected.
    if (authority.empty()) return std::nullopt;
  }
  // The port starts at the first ":" outside brackets.
  std::size_t colon = Bytes::npos;
  bool inside_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') inside_brackets = true;
    if (authority[i] == ']') inside_brackets = false;
    if (authority[i] == ':' && !inside_brackets) {
      colon = i;
      break;
    }
  }
  const Bytes host = authority.substr(0, colon);
  if (special && host.empty()) return std::nullopt;
  if (colon != Bytes::npos) {
    if (host.empty()) return std::nullopt;
    const Bytes digits = authority.substr(colon + 1);
    // An empty port ("h:") is allowed and gives no port; any other non-digit fails.
    if (!std::ranges::all_of(digits, ascii_digit)) return std::nullopt;
    if (!digits.empty()) {
      long port = 0;
      for (const char c : digits) {
        port = port * 10 + (c - '0');
        if (port > 65535) return std::nullopt;
      }
      if (!special || special->default_port != port) parsed.port = static_cast<int>(port);
    }
  }
  if (host.empty()) return parsed;
  auto parsed_host = parse_host(host, special != nullptr);
  if (!parsed_host) return std::nullopt;
  parsed.host = std::move(*parsed_host);
  return parsed;
}

// Leading and trailing C0 controls and blanks go, and every tab and line break inside.
std::string cleaned_input(Bytes text) {
  // Every byte up to 0x20 counts: C0 controls and the space.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string out;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

std::optional<Url> parse_absolute(std::string_view text) {
  // Text that is not valid UTF-8 is rejected outright, before any cleaning.
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const std::string input = cleaned_input(text);
  Bytes rest = input;

  // Scheme.
  if (rest.empty() || !ascii_alpha(rest.front())) return std::nullopt;
  // The first ':' ends the scheme, so "a b:c" fails on the space.
  const auto colon = rest.find(':');
  if (colon == Bytes::npos) return std::nullopt;
  Url url;
  for (const char c : rest.substr(0, colon)) {
    if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme += text::ascii_lower(c);
  }
  rest.remove_prefix(colon + 1);
  const Scheme* special = special_scheme(url.scheme);
  const bool is_special = special != nullptr;
  // Shared by the authority and path steps; a backslash acts as '/' only for special schemes.
  const auto separator = [&](char c) { return c == '/' || (is_special && c == '\\'); };

  // Fragment and query come off the end first: neither may hold the other's start.
  std::optional<std::string> fragment, query;
  if (const auto hash = rest.find('#'); hash != Bytes::npos) {
    fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  // The query is searched for only before the '#', so a '?' inside the fragment stays in the
  // fragment.
  const auto question = rest.find('?');
  const Bytes raw_query = question == Bytes::npos ? Bytes() : rest.substr(question + 1);
  if (question != Bytes::npos) rest = rest.substr(0, question);

  std::string serialized_path;
  if (url.scheme == "file") {
    // Never opened; enough to tell it apart from text that is no URL.
    serialized_path = percent_encode(rest, EncodeSet::Path);
  } else if (is_special || rest.starts_with("//")) {
    // The authority: after any run of slashes for a special scheme, after exactly "//" otherwise.
    if (is_special) {
      while (!rest.empty() && separator(rest.front())) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);
    }
    // The authority ends at the first separator, or runs to the end of the text.
    const auto end = std::ranges::find_if(rest, separator) - rest.begin();
    const auto authority = parse_authority(rest.substr(0, static_cast<std::size_t>(end)), special);
    if (!authority) return std::nullopt;
    rest.remove_prefix(static_cast<std::size_t>(end));
    url.host = authority->host;
    std::string written = "//";
    // The credentials are written only when one of them is non-empty, and the ':' only when there
    // is a password.
    if (!authority->username.empty() || !authority->password.empty()) {
      written += authority->username;
      if (!authority->password.empty()) written += ":" + authority->password;
      written += "@";
    }
    written += authority->host;
    if (authority->port) written += ":" + std::to_string(*authority->port);
    serialized_path = written;
    if (rest.empty()) {
      if (is_special) serialized_path += "/";
    } else {
      // Drops the separator that ended the authority, so that parse_path sees the segments without
      // it.
      rest.remove_prefix(1);
      for (const auto& segment : parse_path(rest, is_special)) serialized_path += "/" + segment;
    }
  } else if (rest.starts_with('/')) {
    rest.remove_prefix(1);
    const auto segments = parse_path(rest, false);
    if (segments.size() > 1 && segments.front().empty()) serialized_path += "/.";
    for (const auto& segment : segments) serialized_path += "/" + segment;
  } else {
    // An opaque path, such as that of "mailto:x@y", encodes only controls and non-ASCII bytes.
    serialized_path = percent_encode(rest, EncodeSet::C0Control);
  }

  if (question != Bytes::npos) {
    // Special schemes also encode "'" in the query.
    query = percent_encode(raw_query, is_special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  url.href = url.scheme + ":" + serialized_path;
  if (query) url.href += "?" + *query;
  if (fragment) url.href += "#" + *fragment;
  return url;
}

}  // namespace kivo::url
