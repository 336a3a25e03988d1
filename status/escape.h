#pragma once
// Escaping of text from the network for the status view. Slot fields and log lines are 8-bit
// text a peer chose; before they reach a page or a JSON document they become valid UTF-8 (each
// byte that starts no valid sequence becomes U+FFFD) and are escaped for their place, so no
// text can end a string, open a tag or start a script.
#include <string>
#include <string_view>

// `text` with every byte that is not part of a valid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
// Valid UTF-8 with & < > " ' as character references: safe in element text and quoted
// attribute values. A control character (below 32, and 127) becomes the reference of its
// picture (NUL as U+2400 "␀", DEL as U+2421): a page carries none of them raw.
std::string HtmlEscape(std::string_view text);
// A JSON string literal, quotes included, of the valid UTF-8 of `text`. Besides the quote, the
// backslash and the control characters, < > & are written as \u escapes, so the document
// stays inert even when a browser is tricked into reading it as HTML.
std::string JsonString(std::string_view text);
// A label value of the Prometheus text format, quotes included.
std::string MetricLabel(std::string_view text);
