import { describe, expect, it } from 'vitest';
import { isAllowedLink } from './links';

describe('isAllowedLink', () => {
  const cases: [string, unknown, boolean][] = [
    ['web address with blanks around it', '  https://a.example/x  ', true],
    ['upper-case scheme', 'HTTPS://A.EXAMPLE', true],
    ['plain http', 'http://a.example', true],
    ['mail address', 'mailto:a@b.example', true],
    ['telephone number', 'tel:+4930123', true],
    ['fragment', '#top', true],
    ['path on this origin', '/notes/1?x=//y', true],
    ['bare slash', '/', true],
    ['script scheme', 'javascript:alert(1)', false],
    ['script scheme with a tab inside', 'java\tscript:alert(1)', false],
    ['data scheme', 'data:text/html,<b>x</b>', false],
    ['file transfer', 'ftp://h.example/f', false],
    ['file scheme', 'file:///etc/passwd', false],
    ['relative path beginning with a letter', 'notes/1', false],
    ['another host without a scheme', '//evil.example/x', false],
    ['another host through a backslash', '/\\evil.example', false],
    ['another host through a tab', '/\t/evil.example', false],
    ['empty', '', false],
    ['blank', '   ', false],
    ['absent', null, false],
  ];
  it.each(cases)('%s', (_name, target, allowed) => {
    expect(isAllowedLink(target as string)).toBe(allowed);
  });
});
