// node:test with a time limit on every test and hook, so a hang fails in minutes instead of
// stalling the whole run. The runner's own --test-timeout cannot do it: it limits each file.
import * as nodeTest from 'node:test';

/** The limit of a test or hook that names none: the slowest test takes about a minute under load. */
export const TEST_TIMEOUT_MS = 180_000;

/** `test` whose tests have `ms` unless they name their own `timeout`: for runs whose length a setting grows. */
export function testWithin(ms) {
  // test(name?, options?, fn?): the options are the one object argument that is not the function.
  return (...args) => {
    const at = args.findIndex((a) => a !== null && typeof a === 'object');
    if (at >= 0) args[at] = { timeout: ms, ...args[at] };
    else args.splice(typeof args[0] === 'string' ? 1 : 0, 0, { timeout: ms });
    return nodeTest.test(...args);
  };
}

// before(fn?, options?)
const limitedHook = (hook) => (fn, options) => hook(fn, { timeout: TEST_TIMEOUT_MS, ...options });

export const test = testWithin(TEST_TIMEOUT_MS);
export const it = test;
export const { describe } = nodeTest;
export const before = limitedHook(nodeTest.before);
export const after = limitedHook(nodeTest.after);
export const beforeEach = limitedHook(nodeTest.beforeEach);
export const afterEach = limitedHook(nodeTest.afterEach);
