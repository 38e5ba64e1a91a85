// Gives the long-lived runner's memory back once no task is left in it. A task allocates in
// bursts (a PPTX is zipped in memory, pictures pass as base64 text, a PDF comes back whole), and
// V8 keeps the heap it grew for the largest burst: nothing tells a Node process it is idle, so
// the collector that would shrink it never runs. After the last task ends and none came for
// `idleMs`, one full collection that reduces the heap is run (tens of milliseconds, with no task
// waiting). Under a steady stream of tasks it never fires, and the heap stays at the size the
// work needs.

import v8 from 'node:v8';
import vm from 'node:vm';

export const IDLE_MS = 200;

// V8's own collector function: the one of `--expose-gc`, or the same exposed now. Null where
// neither is to be had; the runner then simply keeps its heap.
function collectorFunction() {
  if (typeof globalThis.gc === 'function') return globalThis.gc;
  try {
    v8.setFlagsFromString('--expose-gc');
    return vm.runInNewContext('gc');
  } catch {
    return null;
  }
}

// `started()` as a task comes in, `ended()` as it is answered (failed or not).
export function idleCollector({ idleMs = IDLE_MS, collect = collectorFunction() } = {}) {
  let inFlight = 0;
  let timer = null;
  let runs = 0;
  const stop = () => {
    clearTimeout(timer);
    timer = null;
  };
  return {
    started() {
      inFlight++;
      stop();
    },
    ended() {
      inFlight = Math.max(0, inFlight - 1);
      if (inFlight > 0 || !collect) return;
      stop();
      timer = setTimeout(() => {
        timer = null;
        if (inFlight > 0) return;
        runs++;
        // 'last-resort' is the collection that gives memory back: it compacts the old generation
        // and frees the buffers held outside the heap (a PPTX's zip, a PDF), where a plain one
        // leaves the pages it emptied to the process. The young generation keeps its size: the
        // server starts the runner with a small one (see the runner's README).
        collect({ type: 'major', execution: 'sync', flavor: 'last-resort' });
      }, idleMs);
      // An idle runner with nothing to collect may still end when its input closes.
      timer.unref();
    },
    runs: () => runs,
  };
}
