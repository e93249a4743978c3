// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { installedStack, narrowFontStacks } from './font-stacks';

const stack = `-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'Segoe UI', Inter, Pretendard, "Noto Sans KR", sans-serif`;

describe('installed font stacks', () => {
  it.each([
    ['none of the named families', ['DejaVu Sans'], 'sans-serif'],
    ['one, as the system writes it', ['inter'], 'Inter, sans-serif'],
    ['quoted names, in the stack order', ['Noto Sans KR', 'Segoe UI'], `'Segoe UI', "Noto Sans KR", sans-serif`],
  ])('keeps %s and the generic family', (_, installed, expected) => {
    expect(installedStack(stack, installed)).toBe(expected);
  });

  it('leaves a stack of which nothing would be left as it is', () => {
    expect(installedStack("'SF Mono', Menlo", ['DejaVu Sans'])).toBe("'SF Mono', Menlo");
  });
});

describe('narrowing the page', () => {
  const root = document.documentElement;
  afterEach(() => root.removeAttribute('style'));

  it('sets each stack to its installed part, and nothing where the host lists no families', () => {
    root.style.setProperty('--font-sans', stack);
    root.style.setProperty('--font-mono', 'ui-monospace, Menlo, monospace');
    narrowFontStacks(root, null);
    expect(root.style.getPropertyValue('--font-sans')).toBe(stack);
    narrowFontStacks(root, ['Pretendard']);
    expect(root.style.getPropertyValue('--font-sans')).toBe('Pretendard, sans-serif');
    expect(root.style.getPropertyValue('--font-mono')).toBe('ui-monospace, monospace');
  });
});
