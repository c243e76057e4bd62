// The main window's page scripts in a real web view: shortcuts and zoom,
// link interception, captured page-built files, pop-ups, notifications, the
// input-method guard, the site styles and the toast.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/invoke.hpp"
#include "harness.hpp"
#include "tests/support/files.hpp"

namespace {

namespace fs = std::filesystem;
using engine::FixtureServer;
using engine::Harness;
using shell::Json;

// A page that records what reaches its own code: key events (and key releases
// taken as shortcuts, cancelled before reaching the window), clicks (and
// whether they were cancelled before reaching the window), window.open calls.
// It cancels every click itself once recorded, so that no link leaves it.
constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>fixture</title></head>
<body style="margin:0">
<script>
  window.keysSeen = [];
  document.addEventListener('keydown', (e) => keysSeen.push('down:' + e.keyCode));
  document.addEventListener('keyup', (e) => keysSeen.push('up:' + e.key));
  window.addEventListener('keyup', (e) => { if (e.defaultPrevented) keysSeen.push('taken:' + e.key); });
  window.lastClick = null;
  window.addEventListener('click', (e) => {
    window.lastClick = { prevented: e.defaultPrevented };
    e.preventDefault();
  });
  window.opened = [];
  window.open = function (url, name, features) {
    opened.push([url, name, features].map((v) => (v === undefined ? null : v)));
    return null;
  };
</script>
<div class="lang">language</div>
<p class="copyright">copyright</p>
<div class="plain">plain</div>
<div id="links"></div>
</body></html>)HTML";

Harness::Options options(const Json& overrides = Json::object(), const std::vector<std::string>& before = {}) {
  Harness::Options o;
  o.init_scripts = before;
  for (auto& s : Harness::main_window_scripts(Harness::window_config_json(overrides))) o.init_scripts.push_back(s);
  return o;
}

// The fixture page, served at `path` (its query left out) and shown there in
// a window with the main window's page scripts.
struct ShownPage {
  // Only the path is served, and the full address is loaded. For example, "/dir/index.html?a=1"
  // registers "/dir/index.html" and then loads it with "?a=1". `server` is declared first, so it
  // already exists when `h` is built.
  explicit ShownPage(Harness::Options o = options(), const std::string& path = "/") : h(std::move(o)) {
    server.page(path.substr(0, path.find('?')), kPage);
    h.load(server.url(path));
  }
  // Members are built in the order they are declared and destroyed in reverse, so the window in
  // `h` goes before the server it shows.
  FixtureServer server;
  Harness h;
};

// The calls the page sent, as {cmd, args}.
Json sent(Harness& h) {
  Json out = Json::array();
  // Only "cmd" and "args" are kept, with a null Json when there are no args. An "error" answer
  // that the harness adds to a call later therefore leaves the result unchanged.
  for (const auto& c : h.page_calls()) out.push_back({{"cmd", c.at("cmd")}, {"args", c.value("args", Json())}});
  return out;
}

// This is the shape `sent` produces, used to write the expected calls.
Json call(const std::string& cmd, const Json& args) { return {{"cmd", cmd}, {"args", args}}; }

Json download(const std::string& url, const std::string& filename) {
  return call("download_file", {{"params", {{"url", url}, {"filename", filename}}}});
}

// [style zoom of <html>, stored "htmlZoom"]
Json zoom(Harness& h) {
  // A page with no zoom applied gives ["", null]. After a shortcut, both entries hold the same
  // percentage text.
  return h.eval("return [document.documentElement.style.zoom, localStorage.getItem('htmlZoom')];");
}

// `entry` is one of the fixture's records, such as "down:65", "up:Control" or "taken:0". The
// result is compared with true because `eval` answers in Json.
bool page_saw_key(Harness& h, const std::string& entry) {
  return h.eval("return keysSeen.includes(" + Json(entry).dump() + ");") == true;
}

// This replaces the platform getter on the prototype, so any script that runs after it sees a Mac.
// It only has an effect when passed as a `before` script.
constexpr const char* kMacPlatform =
    "Object.defineProperty(Navigator.prototype, 'platform', {get: () => 'MacIntel', configurable: true});";

// ---------------------------------------------------------------- shortcuts

TEST(PageShortcuts, ZoomStepsLimitsAndReset) {
  ShownPage page;
  Harness& h = page.h;
  // A fresh page has no inline zoom and nothing stored.
  ASSERT_EQ(zoom(h), Json::parse(R"(["", null])"));

  struct Case {
    const char* stored;  // nullptr: nothing stored
    const char* key;  // with Ctrl held
    int presses;
    const char* expected;
  };
  // The steps go by 10%. From nothing, four presses give 110, 120, 130, 140%. The zoom stops at
  // 200% (195 plus one step is 200, and 200 stays) and at 30% (40 minus two steps is 30, not 20).
  // "0" resets the zoom to 100% whatever was stored.
  const Case cases[] = {
      {nullptr, "equal", 4, "140%"},  // from nothing
      {"", "minus", 1, "90%"},        // empty counts as 100%
      {"195%", "plus", 1, "200%"},
      {"200%", "equal", 1, "200%"},
      {"150%", "0", 1, "100%"},
      {"40%", "minus", 2, "30%"},
      {"30%", "minus", 1, "30%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ctrl+") + c.key + " from " + (c.stored ? c.stored : "nothing"));
    // The inline zoom is cleared, so each case starts only from the stored value (or its absence).
    h.eval(std::string("document.documentElement.style.zoom = '';") +
           (c.stored ? "localStorage.setItem('htmlZoom', " + Json(c.stored).dump() + ");"
                     : "localStorage.removeItem('htmlZoom');"));
    for (int i = 0; i < c.presses; ++i) {
      // Each press is handled before the next: Ctrl goes up after the key.
      h.eval("keysSeen.length = 0;");
      h.key(std::string("ctrl+") + c.key);
      ASSERT_TRUE(h.wait_for([&] { return page_saw_key(h, "up:Control"); }));
    }
    const Json want = {c.expected, c.expected};
    // The zoom changes asynchronously, so it is polled. On failure, the last value is printed.
    EXPECT_TRUE(h.wait_for([&] { return zoom(h) == want; })) << zoom(h).dump();
  }

  // The remembered zoom comes back with the page and belongs to its origin.
  h.load(page.server.url("/"));
  // The last case left 30%. Reloading the same origin brings it back from localStorage.
  EXPECT_EQ(zoom(h), Json::parse(R"(["30%", "30%"])"));
  FixtureServer other;
  other.page("/", kPage);
  // A second server listens on another port, which is another origin, so it finds no stored zoom.
  h.load(other.url("/"));
  EXPECT_EQ(zoom(h), Json::parse(R"(["", null])"));
}

TEST(PageShortcuts, ShiftedReloadDoesNothingWhileCtrlRReloads) {
  ShownPage page;
  Harness& h = page.h;
  h.eval("window.stillHere = true;");

  h.key("ctrl+shift+r");
  h.key("ctrl+0");  // a later shortcut shows that the earlier key was handled
  ASSERT_TRUE(h.wait_for([&] { return zoom(h) == Json::parse(R"J(["100%", "100%"])J"); }));
  // The R release reached the page uncancelled, so Ctrl+Shift+R was not taken as a shortcut.
  // `stillHere` below shows that no reload happened.
  EXPECT_TRUE(page_saw_key(h, "up:R"));
  EXPECT_FALSE(page_saw_key(h, "taken:R"));
  // The release of 0 was cancelled, which marks it as a handled shortcut.
  EXPECT_TRUE(page_saw_key(h, "taken:0"));
  EXPECT_EQ(h.eval("return window.stillHere === true;"), true);

  const auto loads = [&] {
    int n = 0;
    // This counts only requests for "/": the first load gives 1, and each reload adds one.
    for (const auto& r : page.server.requests()) n += r == "/";
    return n;
  };
  ASSERT_EQ(loads(), 1);
  h.key("ctrl+r");
  EXPECT_TRUE(h.wait_for([&] { return loads() == 2; }));
}

TEST(PageShortcuts, DisabledWebShortcutsLeaveTheRestWorking) {
  ShownPage page(options({{"disabled_web_shortcuts", true}}));
  Harness& h = page.h;
  // The setting reaches the page through `window.wispConfig`.
  ASSERT_EQ(h.eval("return window.wispConfig.disabled_web_shortcuts;"), true);

  h.key("ctrl+equal");
  h.key("ctrl+0");
  // With shortcuts off, the release of 0 reaches the page uncancelled ("up:0", not "taken:0").
  // Both zoom keys arrived, yet the zoom stayed untouched.
  ASSERT_TRUE(h.wait_for([&] { return page_saw_key(h, "up:0"); }));
  EXPECT_EQ(zoom(h), Json::parse(R"(["", null])"));

  // Drag strip, link interception and the replacements are still there.
  EXPECT_EQ(h.eval("return document.querySelectorAll('#wisp-top-dom').length;"), 1);
  EXPECT_EQ(h.eval("return window.blobToUrlCaches instanceof Map;"), true);
  EXPECT_EQ(h.eval("return Notification.permission;"), "granted");
  // The fixed anchor covers x 100–300 and y 100–140, so the click at (150, 120) lands on it.
  h.eval(R"(document.getElementById('links').innerHTML =
      '<a href="/doc.pdf" style="position:fixed;left:100px;top:100px;width:200px;height:40px;display:block">pdf</a>';)");
  h.clear_calls();
  h.click(150, 120);
  // The fixture's click listener sets `lastClick` only after the page scripts' handling has run.
  ASSERT_TRUE(h.wait_for([&] { return !h.eval("return lastClick;").is_null(); }));
  // The file name is the last path segment of the link.
  EXPECT_EQ(sent(h), Json::array({download(page.server.url("/doc.pdf"), "doc.pdf")}));
}

// ------------------------------------------------------------- link clicks

TEST(PageLinks, ClicksBecomeDownloadsOrOpenOutsideByTheRules) {
  ShownPage page;
  Harness& h = page.h;
  // This is the server's base address. The expected URLs below append the anchor's path to it.
  const std::string u = page.server.url("");

  struct Case {
    const char* name;
    std::string attributes;  // of the anchor; BLOB stands for a fresh object address
    const char* modifiers;
    Json calls;
    bool prevented;
  };
  // An extension counts only at the end of the whole address. "Report.PDF?v=2" needs Ctrl, but
  // "/view?f=a.pdf" is a download, named by its path "view". Ctrl turns any ordinary link into a
  // download. A _blank target with a download attribute is cancelled without any call. A _new
  // target with a file extension opens outside through the shell plugin. Blob, data and
  // address-less links are left to the page.
  const std::vector<Case> cases = {
      {"upper-case extension", R"(href="/files/Report.PDF")", "", {download(u + "/files/Report.PDF", "Report.PDF")}, true},
      {"query after extension", R"(href="/files/Report.PDF?v=2")", "", Json::array(), false},
      {"query after extension, ctrl", R"(href="/files/Report.PDF?v=2")", "ctrl",
       {download(u + "/files/Report.PDF?v=2", "Report.PDF")}, true},
      {"query text ends in .pdf", R"(href="/view?f=a.pdf")", "", {download(u + "/view?f=a.pdf", "view")}, true},
      {"ordinary link", R"(href="/page")", "", Json::array(), false},
      {"ordinary link, ctrl", R"(href="/page")", "ctrl", {download(u + "/page", "page")}, true},
      {"download attribute", R"(href="/page" download="named.txt")", "", {download(u + "/page", "named.txt")}, true},
      {"_blank with download", R"(href="/a.pdf" target="_blank" download="a.pdf")", "", Json::array(), true},
      {"_new with download extension", R"(href="/a.zip" target="_new")", "",
       {call("plugin:shell|open", {{"path", u + "/a.zip"}})}, true},
      {"blob link with download", R"(href="BLOB" download="b.pdf")", "", Json::array(), false},
      {"data link with download", R"(href="data:text/plain;base64,aGk=" download="d.pdf")", "ctrl", Json::array(), false},
      {"no address", R"(download="x.pdf")", "", Json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The click lands on the span inside the anchor, so the link is found from a child target
    // rather than from the anchor itself.
    const std::string html = "<a " + c.attributes +
                             R"( style="position:fixed;left:100px;top:100px;display:block">)"
                             R"(<span style="display:block;width:200px;height:40px">link</span></a>)";
    // Each case gets a fresh object address for BLOB and resets `lastClick`, so the wait below
    // sees only this click.
    h.eval("window.lastClick = null; document.getElementById('links').innerHTML = " + Json(html).dump() +
           ".replace('BLOB', URL.createObjectURL(new Blob(['x'])));");
    h.clear_calls();
    h.click(150, 120, c.modifiers);
    ASSERT_TRUE(h.wait_for([&] { return !h.eval("return lastClick;").is_null(); }));
    // `prevented` is true when the page scripts cancelled the click before the fixture's window
    // listener saw it.
    EXPECT_EQ(h.eval("return lastClick.prevented;"), c.prevented);
    EXPECT_EQ(sent(h), c.calls);
  }
}

TEST(PageLinks, GeneratedAnchorsSendPageBuiltBytes) {
  ShownPage page;
  Harness& h = page.h;

  struct Case {
    const char* name;
    const char* href;  // script expression
    const char* download;
    const char* filename;
    Json bytes;
  };
  // The first two cases carry the same five bytes, once from a Blob and once as Base64 text.
  const Case cases[] = {
      {"known object address", "URL.createObjectURL(new Blob([new Uint8Array([0, 1, 2, 250, 255])]))", "bytes.bin",
       "bytes.bin", {0, 1, 2, 250, 255}},
      {"data address", "'data:application/octet-stream;base64,AAEC+v8='", "d.bin", "d.bin", {0, 1, 2, 250, 255}},
      // Without a download attribute the name is what follows the last "/",
      // here inside the Base64 text.
      {"data address without name", "'data:application/octet-stream;base64,+/8Af4A='", "", "8Af4A=",
       {251, 255, 0, 127, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.clear_calls();
    // The anchor is created, clicked and removed in one script. The page's bytes must still be
    // captured, although the element is gone before they are sent.
    h.eval(std::string("window.lastClick = null; const a = document.createElement('a'); a.href = ") + c.href +
           "; a.download = " + Json(c.download).dump() + "; document.body.appendChild(a); a.click(); a.remove();");
    // The bytes travel as a JSON array of numbers, each 0–255, named by the download attribute or
    // by the address text.
    const Json want = Json::array(
        {call("download_file_by_binary", {{"params", {{"filename", c.filename}, {"binary", c.bytes}}}})});
    // The page's content is read asynchronously, so the call is polled.
    EXPECT_TRUE(h.wait_for([&] { return sent(h) == want; })) << sent(h).dump();
    // The anchor's own default action was left alone.
    EXPECT_EQ(h.eval("return lastClick;"), Json::parse(R"({"prevented": false})"));
  }
  // Other elements are made as usual.
  EXPECT_EQ(h.eval("return document.createElement('span', {}).tagName;"), "SPAN");
}

// ------------------------------------------------- pop-ups, notifications, keys

TEST(PagePopups, WindowOpenByNameAndFeatures) {
  // The page sits under /dir/ with a query, so relative addresses resolve against /dir/.
  ShownPage page(options(), "/dir/index.html?a=1");
  Harness& h = page.h;
  const FixtureServer& server = page.server;

  struct Case {
    const char* js;
    Json opened;
    Json calls;
    const char* hash;
  };
  // Every call still reaches the page's own `window.open`, with missing arguments as null. A named
  // call with features stays in the page, and "#moved" moves the hash. A call with no name, or an
  // empty name with noopener, opens the resolved address outside. The name AppleAuthentication
  // sends nothing and leaves the hash alone.
  const Case cases[] = {
      {"window.open('#moved', 'w', 'width=400,height=300')", {"#moved", "w", "width=400,height=300"}, Json::array(),
       "#moved"},
      {"window.open('sub/page?q=1')", {"sub/page?q=1", nullptr, nullptr},
       {call("plugin:shell|open", {{"path", server.url("/dir/sub/page?q=1")}})}, ""},
      {"window.open('#part', '', 'noopener')", {"#part", "", "noopener"},
       {call("plugin:shell|open", {{"path", server.url("/dir/index.html#part")}})}, ""},
      {"window.open('/auth#x', 'AppleAuthentication', 'width=10')", {"/auth#x", "AppleAuthentication", "width=10"},
       Json::array(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.js);
    // This empties the record and drops any hash left by the previous case, keeping the path and
    // query.
    h.eval("opened = []; history.replaceState(null, '', location.pathname + location.search);");
    h.clear_calls();
    h.eval(c.js);
    // Exactly one call is recorded per case.
    EXPECT_EQ(h.eval("return opened;"), Json::array({c.opened}));
    EXPECT_EQ(sent(h), c.calls);
    EXPECT_EQ(h.eval("return location.hash;"), c.hash);
  }
}

TEST(PageNotifications, ForwardedAndAlwaysPermitted) {
  ShownPage page;
  Harness& h = page.h;

  // The permission reads as granted, the request resolves to granted, and "permission" is an own
  // enumerable key of `Notification`.
  EXPECT_EQ(h.eval("return [Notification.permission, await Notification.requestPermission(),"
                   " Object.keys(Notification).includes('permission')];"),
            Json::parse(R"(["granted", "granted", true])"));
  // The relative icon is sent as an absolute address. A missing body and a missing icon are each
  // sent as "".
  h.eval("new Notification('Saved', {body: 'report.pdf', icon: '/icon.png'}); new Notification('Plain');");
  const Json want = Json::array({
      call("send_notification", {{"params", {{"title", "Saved"}, {"body", "report.pdf"}, {"icon", page.server.url("/icon.png")}}}}),
      call("send_notification", {{"params", {{"title", "Plain"}, {"body", ""}, {"icon", ""}}}}),
  });
  // The comparison covers only cmd and args, so it holds before and after the answers arrive.
  EXPECT_EQ(sent(h), want);
  ASSERT_TRUE(h.wait_for([&] {
    auto calls = h.page_calls();
    // This window has no send_notification command, so each call is answered with an error. The
    // wait lasts until both calls are answered.
    return calls.size() == 2 && calls[0].contains("error") && calls[1].contains("error");
  }));
  EXPECT_EQ(h.page_calls()[0]["error"], "Command send_notification not found");

  // Unlike the standard read-only property, this permission takes an assignment.
  h.eval("Notification.permission = 'denied';");
  EXPECT_EQ(h.eval("return Notification.permission;"), "denied");
}

TEST(PageKeys, ComposingKeyNeverReachesThePage) {
  ShownPage page;
  Harness& h = page.h;

  // Both events are dispatched on an element inside the body and bubble up to the fixture's
  // document listener. Only keyCode differs between the two.
  h.eval(R"(for (const code of [229, 66]) {
    const e = new KeyboardEvent('keydown', {bubbles: true});
    Object.defineProperty(e, 'keyCode', {get: () => code});
    document.getElementById('links').dispatchEvent(e);
  })");
  // An event with keyCode 229 is stopped before the page's own listener, while 66 passes.
  EXPECT_FALSE(page_saw_key(h, "down:229"));
  EXPECT_TRUE(page_saw_key(h, "down:66"));
  h.key("a");  // a real key press still gets through
  EXPECT_TRUE(h.wait_for([&] { return page_saw_key(h, "down:65"); }));
}

// ------------------------------------------------------------------ styles

// Per style sheet: [style rules, selectors, [media condition, rules]...].
constexpr const char* kSheetSummary = R"(
  const count = (rules) => {
    let r = 0, s = 0; const media = [];
    for (const rule of rules) {
      if (rule instanceof CSSMediaRule) {
        const inner = count(rule.cssRules);
        r += inner[0]; s += inner[1]; media.push([rule.media.mediaText, inner[0]]);
      } else { r += 1; s += rule.selectorText.split(',').length; }
    }
    return [r, s, media];
  };
  return Array.from(document.styleSheets).map((sheet) => count(sheet.cssRules));)";

TEST(PageStyles, ContentStyleAlwaysTopPaddingOnlyOnMacWithHiddenTitleBar) {
  // The content sheet holds 49 style rules with 91 selectors in all. Those counts include the
  // rules inside its three media blocks.
  const Json content = Json::parse(R"J([49, 91, [["only screen and (min-width: 1000px)", 15],
      ["only screen and (min-width: 1265px)", 8], ["(min-width: 1280px)", 1]]])J");
  const Json top = Json::parse(R"J([34, 47, [["(max-width: 767px)", 2]]])J");

  struct Case {
    bool mac;
    bool hide_title_bar;
    Json sheets;
  };
  // Only a Mac with a hidden title bar adds the second sheet, which gives the drag strip its top
  // padding.
  const Case cases[] = {
      {false, false, {content}},
      {false, true, {content}},
      {true, false, {content}},
      {true, true, {content, top}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("mac ") + (c.mac ? "yes" : "no") + ", hide_title_bar " + (c.hide_title_bar ? "yes" : "no"));
    // The page scripts are set when a window is made, so each case gets a window of its own.
    // `kMacPlatform` runs as a `before` script.
    ShownPage page(options({{"hide_title_bar", c.hide_title_bar}},
                           c.mac ? std::vector<std::string>{kMacPlatform} : std::vector<std::string>{}));
    Harness& h = page.h;
    EXPECT_EQ(h.eval(kSheetSummary), c.sheets);

    const Json strip = h.eval(
        "const s = getComputedStyle(document.getElementById('wisp-top-dom'));"
        "return [s.position, s.height, s.zIndex, s.cursor];");
    // The strip element exists in every case. Without the second sheet it stays unstyled: static,
    // with 0px height.
    if (c.sheets.size() == 2) {
      EXPECT_EQ(strip, Json::parse(R"(["fixed", "20px", "99999", "grab"])"));
    } else {
      EXPECT_EQ(strip[0], "static");
      EXPECT_EQ(strip[1], "0px");
    }
  }
}

TEST(PageStyles, RulesAsWrittenAndGenericHiding) {
  ShownPage page;
  Harness& h = page.h;

  // Flattened style rules of the content sheet, by position (1-based).
  const Json rules = h.eval(R"(
    const out = [];
    const walk = (rules) => { for (const r of rules) { if (r instanceof CSSMediaRule) walk(r.cssRules); else out.push(r.cssText); } };
    walk(document.styleSheets[0].cssRules);
    return out;)");
  // This count matches the 49 style rules in the content summary of the previous test.
  ASSERT_EQ(rules.size(), 49u);
  EXPECT_EQ(rules[1], "#app > header .right .avatar.logged-in { opacity: 0; transition: opacity 0.3s; }");
  EXPECT_EQ(rules[3], "html::-webkit-scrollbar { display: none !important; }");
  EXPECT_EQ(rules[13],
            "#__next > div.overflow-hidden.w-full.h-full.relative.flex > "
            "div.dark.hidden.flex-shrink-0.bg-gray-900.md\\:flex.md\\:w-\\[260px\\].md\\:flex-col > div > div > nav "
            "{ width: 100%; }");
  EXPECT_EQ(rules[15], "#Wrapper { background-color: rgb(248, 248, 248) !important; background-image: none !important; }");
  EXPECT_EQ(rules[48], "#__next .prose ol li p { margin: 0px; display: inline; }");

  EXPECT_EQ(h.eval("return ['.lang', '.copyright', '.plain'].map("
                   "(s) => getComputedStyle(document.querySelector(s)).display);"),
            Json::parse(R"(["none", "none", "block"])"));
}

// ------------------------------------------------------------------- toast

TEST(PageToast, ShowsStyledMarkupThenFadesAndGoes) {
  ShownPage page;
  Harness& h = page.h;

  // The text is parsed as markup, and the toast becomes the body's last child.
  h.eval("wispToast('Saved <b>report.pdf</b><br>to Downloads'); window.toast = document.body.lastElementChild;");
  EXPECT_EQ(h.eval("return [toast.tagName, toast.querySelector('b').textContent, toast.querySelectorAll('br').length];"),
            Json::parse(R"(["DIV", "report.pdf", 1])"));
  // These are inline style values. Opacity and transition start empty and are set only when the
  // fade begins.
  const Json style = h.eval(R"(
    const s = toast.style;
    return [s.maxWidth, s.minWidth, s.padding, s.height, s.color, s.lineHeight, s.textAlign, s.borderRadius,
            s.position, s.bottom, s.right, s.zIndex, s.backgroundColor, s.fontSize, s.opacity, s.transition];)");
  EXPECT_EQ(style, Json::parse(R"J(["60%", "80px", "0px 12px", "32px", "rgb(255, 255, 255)", "32px", "center", "8px",
      "fixed", "24px", "28px", "999999", "rgba(0, 0, 0, 0.8)", "13px", "", ""])J"));

  // The fade starts within 6 s: opacity drops to "0" and the transition is set while the toast is
  // still attached. It is removed within the following 3 s.
  ASSERT_TRUE(h.wait_for([&] { return h.eval("return toast.style.opacity;") == "0"; }, 6000));
  EXPECT_EQ(h.eval("return [toast.isConnected, toast.style.transition];"),
            Json::parse(R"([true, "transform 0.5s ease-in, opacity 0.5s ease-in"])"));
  EXPECT_TRUE(h.wait_for([&] { return h.eval("return toast.isConnected;") == false; }, 3000));
}

}  // namespace
