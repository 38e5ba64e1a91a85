// The long-lived runner's collection at idle: it runs once no task is left and none came for a
// while, never while a task is under way, and V8's collector is really reached.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { idleCollector } from '../idle_collector.mjs';

const IDLE_MS = 30;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function eventually(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) return false;
    await sleep(10);
  }
  return true;
}

function counted() {
  const calls = [];
  return { calls, collect: (options) => calls.push(options) };
}

describe('collection when the runner is idle', () => {
  // Each step is a call on the collector or a pause; `expect` is the number of collections
  // once the steps are done and the runner has then been idle.
  const cases = [
    { name: 'one task', steps: ['start', 'end'], expect: 1 },
    { name: 'tasks side by side: none while one is left', steps: ['start', 'start', 'end', 'pause', 'check 0', 'end'], expect: 1 },
    { name: 'a task that comes during the wait puts the collection off', steps: ['start', 'end', 'start', 'pause', 'check 0', 'end'], expect: 1 },
    { name: 'tasks one after another, each followed by a pause', steps: ['start', 'end', 'pause', 'start', 'end'], expect: 2 },
    { name: 'an answer counted twice never lets a task run unguarded', steps: ['start', 'end', 'end', 'start', 'pause', 'check 0'], expect: 0 },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const { calls, collect } = counted();
      const collector = idleCollector({ idleMs: IDLE_MS, collect });
      for (const step of c.steps) {
        if (step === 'start') collector.started();
        else if (step === 'end') collector.ended();
        else if (step === 'pause') await sleep(IDLE_MS * 4);
        else assert.equal(calls.length, Number(step.split(' ')[1]), `after the steps up to '${step}'`);
      }
      assert.ok(await eventually(() => calls.length >= c.expect), `${calls.length} collections, ${c.expect} expected`);
      await sleep(IDLE_MS * 4);
      assert.equal(calls.length, c.expect);
      assert.equal(collector.runs(), c.expect);
      for (const options of calls) assert.deepEqual(options, { type: 'major', execution: 'sync', flavor: 'last-resort' });
    });
  }

  it("reaches V8's collector in a process started without --expose-gc", async () => {
    assert.equal(typeof globalThis.gc, 'undefined');
    const collector = idleCollector({ idleMs: IDLE_MS });
    collector.started();
    collector.ended();
    assert.ok(await eventually(() => collector.runs() === 1));
  });
});
