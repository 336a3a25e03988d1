// The status page: the snapshot rendered as it stands (readable without script), and an inline
// script that polls the JSON document once a second and redraws the same elements. The script
// writes every value as text (textContent), never as markup. On a narrow screen (a phone) each
// grid row becomes a card of labelled lines, so that nothing needs sideways scrolling.
#include "server/request_server.h"
#include "status/escape.h"
#include "status/status_render.h"

namespace {

constexpr std::string_view kTitle = "Korvath status";
constexpr std::string_view kTitleDown = "Korvath status: not listening";

constexpr std::string_view kStyle = R"(
body{font:15px/1.4 system-ui,sans-serif;margin:0;padding:12px;color:#111;background:#fff;
overflow-wrap:anywhere}
h1{font-size:1.05em;margin:0 0 6px}h2{font-size:1em;margin:16px 0 6px}
#summary{font-weight:bold}#status{color:#00c}#command{color:#777}
.bar span{margin-right:14px;display:inline-block;max-width:100%}
#listen{margin:4px 0;font-weight:bold}#listen.down{color:#fff;background:#b00020;padding:4px 6px}
ul{margin:4px 0;padding-left:18px;font-weight:bold}ul.down{color:#777;text-decoration:line-through}
.grid{overflow-x:auto}table{border-collapse:collapse;font-size:.9em;min-width:100%}
th,td{border:1px solid #ccc;padding:3px 6px;text-align:left;white-space:nowrap}
th{background:#eee}td.n{color:#777}
#log{background:#f6f6f6;border:1px solid #ddd;padding:6px;max-height:40vh;overflow:auto;
font-size:.8em;white-space:pre-wrap;word-break:break-all}
#live{color:#777}
@media(max-width:600px){body{padding:6px;font-size:14px}
.grid table,.grid tbody,.grid tr,.grid td{display:block;min-width:0}.grid thead{display:none}
.grid tr{border:1px solid #ccc;margin:0 0 6px;padding:2px 0}
.grid td{border:0;padding:1px 6px;white-space:normal}
.grid td::before{content:attr(data-label) ": ";color:#777}.grid td.n::before{content:"slot "}}
)";

constexpr std::string_view kScript = R"(
(function () {
  var all = /[?&]all=1(&|$)/.test(location.search);
  function el(id) { return document.getElementById(id); }
  // A control character shows as its picture (U+2400 on), as the server renders it.
  function shown(text) {
    return String(text).replace(/[\u0000-\u001f\u007f]/g, function (c) {
      var n = c.charCodeAt(0);
      return String.fromCharCode(n === 127 ? 0x2421 : 0x2400 + n);
    });
  }
  function put(id, text) { el(id).textContent = shown(text); }
  function cell(tag, text, cls) {
    var c = document.createElement(tag);
    c.textContent = shown(text);
    if (cls) c.className = cls;
    return c;
  }
  function fill(parent, nodes) {
    while (parent.firstChild) parent.removeChild(parent.firstChild);
    nodes.forEach(function (n) { parent.appendChild(n); });
  }
  var heads = Array.prototype.map.call(document.querySelectorAll('thead th'),
                                       function (th) { return th.textContent; });
  function show(d) {
    put('caption', d.caption);
    put('listen', d.listenText);
    el('listen').className = d.listening ? 'up' : 'down';
    el('addresses').className = d.listening ? '' : 'down';
    document.title = d.listening ? TITLE_UP : TITLE_DOWN;
    put('summary', d.summary);
    put('command', d.commandWord);
    put('status', String(d.statusNumber));
    fill(el('addresses'), d.addresses.map(function (a) { return cell('li', a); }));
    fill(el('rows'), d.slots.map(function (s) {
      var tr = document.createElement('tr');
      tr.setAttribute('data-slot', String(s.index));
      tr.appendChild(cell('td', String(s.index), 'n'));
      s.cells.forEach(function (c, i) {
        var td = cell('td', c);
        td.setAttribute('data-label', heads[i + 1]);
        tr.appendChild(td);
      });
      return tr;
    }));
    var log = el('log');
    log.textContent = d.log.map(shown).join('\n');
    log.scrollTop = log.scrollHeight;  // the newest lines in view
    put('live', 'live, updated ' + d.time);
  }
  function poll() {
    fetch('/status.json' + (all ? '?all=1' : ''), {cache: 'no-store'})
      .then(function (r) { if (!r.ok) throw new Error(r.status); return r.json(); })
      .then(show)
      .catch(function () { put('live', 'no answer from the server, retrying'); })
      .then(function () { setTimeout(poll, 1000); });
  }
  poll();
})();
)";

void Tag(std::string& out, std::string_view tag, std::string_view attrs, std::string_view text) {
  out += "<" + std::string(tag) + std::string(attrs) + ">" + HtmlEscape(text) + "</" +
         std::string(tag) + ">";
}

void Rows(std::string& out, const StatusSnapshot& s, SlotSelection rows) {
  for (int i = 0; i < kSlotCount; ++i) {
    if (!SlotShown(s, i, rows)) continue;
    out += "<tr data-slot=\"" + std::to_string(i) + "\">";
    Tag(out, "td", " class=\"n\"", std::to_string(i));
    const GridCells cells = SlotCells(s, i);
    for (size_t c = 0; c < cells.size(); ++c)
      Tag(out, "td", " data-label=\"" + std::string(kGridHeadings[c]) + "\"", cells[c]);
    out += "</tr>\n";
  }
}

// The script, after the page's two titles it switches between.
std::string Script() {
  return "\nvar TITLE_UP = " + JsonString(kTitle) + ", TITLE_DOWN = " + JsonString(kTitleDown) +
         ";" + std::string(kScript);
}

}  // namespace

std::string StatusPage(const StatusSnapshot& s, const StatusInfo& info, SlotSelection rows,
                       const std::string& nonce) {
  const std::string n = HtmlEscape(nonce);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      HtmlEscape(s.listen.listening ? kTitle : kTitleDown) + "</title>\n<style nonce=\"" + n +
      "\">" + std::string(kStyle) + "</style></head>\n<body>\n";
  Tag(out, "h1", " id=\"caption\"", CaptionText(info));
  const char* state = s.listen.listening ? "up" : "down";
  out += "\n";
  Tag(out, "p", std::string(" id=\"listen\" class=\"") + state + "\"", ListenText(s.listen));
  out += "\n<div class=\"bar\"><span id=\"summary\">" +
         HtmlEscape(RequestServer::SummaryText(s.totConnections, s.totOvtConnections)) +
         "</span><span>command <b id=\"command\">" + HtmlEscape(s.commandWord) +
         "</b></span><span>status number <b id=\"status\">" + std::to_string(s.statusNumber) +
         "</b></span></div>\n<ul id=\"addresses\"" +
         (s.listen.listening ? std::string() : " class=\"down\"") + ">";
  for (const std::string& a : AddressLines(info, s.listen.port)) Tag(out, "li", "", a);
  out += "</ul>\n<p class=\"bar\"><span>";
  out += rows == SlotSelection::All ? "<a href=\"/\">Show the used rows</a>"
                                    : "<a href=\"/?all=1\">Show all 37 rows</a>";
  out += "</span><span id=\"live\">as of " + IsoTime(s.taken) + "</span></p>\n";
  out += "<div class=\"grid\"><table><thead><tr><th>#</th>";
  for (std::string_view h : kGridHeadings) Tag(out, "th", "", h);
  out += "</tr></thead>\n<tbody id=\"rows\">\n";
  Rows(out, s, rows);
  out += "</tbody></table></div>\n<h2>Log</h2>\n<pre id=\"log\">";
  for (size_t i = 0; i < s.log.size(); ++i) out += (i ? "\n" : "") + HtmlEscape(s.log[i]);
  out += "</pre>\n<script nonce=\"" + n + "\">" + Script() + "</script>\n";
  out += "</body></html>\n";
  return out;
}
