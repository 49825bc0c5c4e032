import { describe, expect, it } from 'vitest';
import { detectDirection, effectiveDirection } from './direction';

describe('detectDirection', () => {
  it.each([
    ['123 — مرحبا', 'rtl'],
    ['123 — hello', 'ltr'],
    ['123', 'ltr'],
    ['', 'ltr'],
    ['\uFEFFabc', 'rtl'],
    ['Привет мир', 'ltr'],
    ['Привет שלום', 'rtl'],
    ['\u0590\u0591', 'rtl'], // U+0590 is neutral, U+0591 the first RTL code point
    ['\uFB17 \uFB1D', 'rtl'], // Armenian ligature neutral, Hebrew presentation form RTL
    ['😀 שלום', 'rtl'],
    ['é', 'ltr'],
    ['\u0250\u05D0', 'rtl'], // U+0250 is past the Latin range
    ['Hello\nمرحبا', 'ltr'],
  ])('%j → %s', (text, dir) => {
    expect(detectDirection(text)).toBe(dir);
  });
});

describe('effectiveDirection', () => {
  it.each([
    ['auto', 'مرحبا', 'rtl'],
    ['auto', 'hi', 'ltr'],
    ['ltr', 'مرحبا', 'ltr'],
    ['rtl', 'hi', 'rtl'],
  ] as const)('%s on %j → %s', (mode, text, dir) => {
    expect(effectiveDirection(mode, text)).toBe(dir);
  });
});
