// The Linux font stack (the desktop program's and a browser's there) is the
// base stack without the families that only Apple and Microsoft systems
// carry: a family added to or moved in one stack must reach the other, or
// Linux would draw another font than the base stack picks there.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const tokens = readFileSync(new URL('./tokens.css', import.meta.url), 'utf8');

/** The families of the `--font-sans` declared in the rule whose selector is `selector`. */
function sansStack(selector: string): string[] {
  const start = tokens.indexOf(`${selector} {`);
  expect(start, `a rule for ${selector}`).toBeGreaterThanOrEqual(0);
  const body = tokens.slice(start, tokens.indexOf('}', start));
  const declared = /--font-sans:\s*([^;]+);/.exec(body);
  expect(declared, `--font-sans in ${selector}`).not.toBeNull();
  return declared![1].split(',').map((family) => family.trim().replace(/^'(.*)'$/, '$1'));
}

const onlyAppleOrMicrosoft = new Set(['-apple-system', 'BlinkMacSystemFont', 'SF Pro Text', 'Segoe UI', 'Apple SD Gothic Neo']);

describe('font stacks', () => {
  it('draws on Linux in the base stack, less the families Linux never has', () => {
    const base = sansStack(':root');
    const linux = sansStack(":root[data-os='linux']");
    // The same rule serves the Linux desktop window.
    expect(tokens).toContain(":root[data-shell='desktop'][data-os='other'],\n:root[data-os='linux'] {");
    expect(linux).toEqual(base.filter((family) => !onlyAppleOrMicrosoft.has(family)));
    expect(linux.at(-1)).toBe('sans-serif');
    expect(linux.length).toBeLessThan(base.length);
  });
});
