// The check every request of a page passes before the browser makes it, held in the browser's
// Fetch domain on a DevTools session of the tab's own. The client's request interception would
// do the same, but it pairs each paused request with the network events of the same request
// before it lets the page see it, and turns the page's cache off; for a page that makes a
// handful of file requests that is a wait on every one of them for nothing. Data: URIs are
// not requests and never pause here.

import { tabSession } from './tab_session.js';

// `allowed(url)`: whether the request may go on; `refused(url)`: called for each one that may not;
// `served(url)`: HTML the browser is answered with from memory instead, or null (the parked page of a spare).
// Resolves once the check is in place: no request of the tab is made unchecked from then on.
export async function checkRequests(page, { allowed, refused, served = () => null }) {
  const session = await tabSession(page);
  session.on('Fetch.requestPaused', (event) => {
    const url = event.request.url + (event.request.urlFragment ?? '');
    const body = served(url);
    if (body !== null) {
      const headers = [{ name: 'Content-Type', value: 'text/html; charset=utf-8' }];
      session.send('Fetch.fulfillRequest', { requestId: event.requestId, responseCode: 200, responseHeaders: headers, body: Buffer.from(body).toString('base64') }).catch(() => {});
    } else if (allowed(url)) {
      session.send('Fetch.continueRequest', { requestId: event.requestId }).catch(() => {});
    } else {
      refused(url);
      session.send('Fetch.failRequest', { requestId: event.requestId, errorReason: 'BlockedByClient' }).catch(() => {});
    }
  });
  await session.send('Fetch.enable', { patterns: [{ urlPattern: '*', requestStage: 'Request' }] });
  return session;
}
