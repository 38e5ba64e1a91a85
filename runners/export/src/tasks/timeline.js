// Where one task spends its time: named marks in milliseconds since the task began, kept in
// the order they were reached. The long-lived runner hands them back with the task's answer and
// the server logs them beside the task, so a slow export shows which step it waited on. Steps
// that overlap (the browser's tab is readied while the deck is read) each mark their own end.

import { performance } from 'node:perf_hooks';

export function timeline(started = performance.now()) {
  const marks = {};
  return {
    mark(name) {
      marks[name] = Math.round((performance.now() - started) * 10) / 10;
    },
    marks: () => ({ ...marks }),
  };
}

// For callers that keep no timeline.
export const NO_TIMELINE = { mark() {}, marks: () => ({}) };
