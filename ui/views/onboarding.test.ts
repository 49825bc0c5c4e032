import { beforeEach, describe, expect, it } from 'vitest';
import { checkNudge, markOnboarded, needsWelcome, turnOffNudges } from './onboarding';

describe('welcome and daily nudge', () => {
  beforeEach(() => localStorage.clear());

  it('welcomes once, never nudges before onboarding and leaves the day unset', () => {
    expect(needsWelcome()).toBe(true);
    expect(checkNudge('2026-01-01')).toBe(false);
    expect(localStorage.getItem('kavro.lastSeen')).toBeNull();
    markOnboarded('2026-01-01');
    expect(needsWelcome()).toBe(false);
    expect(checkNudge('2026-01-01')).toBe(false);
  });

  it('nudges on a new day only, and moves the day either way', () => {
    markOnboarded('2026-01-01');
    expect(checkNudge('2026-01-02')).toBe(true);
    expect(checkNudge('2026-01-02')).toBe(false);
    turnOffNudges();
    expect(checkNudge('2026-01-03')).toBe(false);
    expect(localStorage.getItem('kavro.lastSeen')).toBe('2026-01-03');
  });

  it('treats a missing day as another day', () => {
    localStorage.setItem('kavro.onboarded', '1');
    expect(checkNudge('2026-01-05')).toBe(true);
  });
});
