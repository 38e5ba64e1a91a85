// One DevTools session of the renderer's own per tab, beside the client's: the request checks
// (request_checks.js) and printing (pages.js) speak to the browser through it directly, without
// the client's bookkeeping around each command and event. Opened once per tab.

const sessions = new WeakMap();

export function tabSession(page) {
  let session = sessions.get(page);
  if (!session) {
    session = page.createCDPSession();
    sessions.set(page, session);
  }
  return session;
}
