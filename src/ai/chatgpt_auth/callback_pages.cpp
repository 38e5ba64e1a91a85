/*
 * Holds two complete HTML documents as constants, with the style macro pasted into each by literal
 * concatenation, so nothing is assembled at run time. The header has to be included here: its
 * extern declarations give these const objects external linkage, which a const at namespace scope
 * would otherwise lack. OAuthCallbackServer sends the views as they are and takes Content-Length
 * from their size.
 */
#include "ai/chatgpt_auth/callback_pages.hpp"

namespace qv::ai::chatgpt_auth {

namespace {

// Shared look: a centred card on a dark background, with a light scheme for light systems.
#define QV_PAGE_STYLE                                                                                              \
  "<style>"                                                                                                        \
  ":root{color-scheme:light dark;--bg:#0f1115;--card:#1a1d24;--text:#e8eaf0;--muted:#a3a9b7;--accent:#5b8def}"  \
  "@media (prefers-color-scheme:light){:root{--bg:#f3f4f7;--card:#ffffff;--text:#1b1e25;--muted:#5c6270}}"       \
  "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"                        \
  "background:var(--bg);color:var(--text);font-family:system-ui,-apple-system,'Segoe UI',sans-serif}"             \
  ".card{max-width:420px;padding:32px 36px;border-radius:16px;background:var(--card);"                            \
  "box-shadow:0 12px 40px rgba(0,0,0,.25);text-align:center}"                                                     \
  ".badge{display:inline-block;padding:4px 12px;border-radius:999px;font-size:13px;"                              \
  "background:rgba(91,141,239,.15);color:var(--accent)}"                                                          \
  "h1{font-size:24px;margin:16px 0 8px}p{color:var(--muted);line-height:1.5;margin:8px 0}"                        \
  "button{margin-top:16px;padding:10px 18px;border:0;border-radius:10px;background:var(--accent);"                \
  "color:#fff;font-size:15px;cursor:pointer}"                                                                     \
  "</style>"

}  // namespace

// Has no script and asks nothing more of the listener, which stops serving once it has captured
// the code. The view's length ends at the first NUL, so the text must not contain one.
const std::string_view SUCCESS_HTML =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Quorvalen \u2013 Authentication successful</title>" QV_PAGE_STYLE
    "</head><body><main class=\"card\">"
    "<span class=\"badge\">Authentication successful</span>"
    "<h1>You\u2019re all set</h1>"
    "<p>You can now return to Quorvalen to continue.</p>"
    "<p>This window can be safely closed.</p>"
    "</main></body></html>";

// Reloading repeats the same GET with the same query. The listener keeps no code on a mismatch and
// goes on serving until it is closed or its lifetime ends, so a callback with the right state can
// still be captured after this page was shown. The button does by hand what the timer does.
const std::string_view STATE_MISMATCH_HTML =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<title>Quorvalen \u2013 Authentication issue</title>" QV_PAGE_STYLE
    "</head><body><main class=\"card\">"
    "<span class=\"badge\">We noticed something unexpected</span>"
    "<h1>Almost there</h1>"
    "<p>We detected a small mismatch while completing authentication.</p>"
    "<p>We\u2019ll gently reload this page. If the issue persists, close this window and restart sign-in from Quorvalen.</p>"
    "<button type=\"button\" onclick=\"window.location.reload()\">Reload this page</button>"
    "<p>You can also safely close this window and try again from the app.</p>"
    "</main><script>setTimeout(function(){window.location.reload();},2500);</script></body></html>";

#undef QV_PAGE_STYLE

}  // namespace qv::ai::chatgpt_auth
