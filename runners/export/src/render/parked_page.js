// The empty page a spare tab shows until a task takes it (see shared_browser.mjs). The task's
// page is then put in place of this document rather than navigated to: no request for it, no
// new document to commit. The address names no file: it is answered from memory while the spare
// is readied, and refused to any task like every address outside the task's folders. Its
// scheme is what matters: a file: document may read the task's files (the task's request
// checks decide which), where the blank page a tab opens with may read none.
//
// The page carries no policy of its own: the task's markup brings its policy, which would
// otherwise be added to this one rather than take its place.

export const PARKED_PAGE_URL = 'file:///quorvalen-export-spare/page.html';
export const PARKED_PAGE_HTML = '<!DOCTYPE html><html><head><meta charset="utf-8"><title></title></head><body></body></html>';

// A tab that cannot show the page within this is left as it is: its task loads its page as a file.
const PARK_LIMIT_MS = 15000;

// Shows the parked page in `page`, whose request checks answer its address (see checkRequests).
export async function parkTab(page) {
  await page.goto(PARKED_PAGE_URL, { waitUntil: 'load', timeout: PARK_LIMIT_MS });
}
