// The page's font stacks cut down to the families this system has. WebKitGTK
// asks the system for every family a stack names, once for each size and
// weight the page draws, before it settles on the first one installed: the
// names that are not there cost the first screen's layout tens of
// milliseconds. The desktop host lists the installed families; the stacks
// keep those (in their order) and their generic families, so the font drawn
// is the one it would have been.

/** The stylesheet's font stacks, as custom properties on the root element. */
const fontStackProperties = ['--font-sans', '--font-mono'] as const;

/** Families that name no font but a kind of font, which the engine resolves itself. */
const genericFamilies = new Set([
  'serif',
  'sans-serif',
  'monospace',
  'cursive',
  'fantasy',
  'system-ui',
  'ui-serif',
  'ui-sans-serif',
  'ui-monospace',
  'ui-rounded',
  'math',
  'emoji',
  'fangsong',
]);

function unquoted(family: string): string {
  const name = family.trim();
  return /^(['"]).*\1$/.test(name) ? name.slice(1, -1) : name;
}

/**
 * `stack` (a CSS font-family list) without the families that are neither
 * installed nor generic; the stack unchanged where nothing of it would be left.
 * Family names compare without regard to case, as CSS compares them.
 */
export function installedStack(stack: string, installed: readonly string[]): string {
  const here = new Set(installed.map((family) => family.toLowerCase()));
  const families = stack.split(',').filter((family) => family.trim() !== '');
  const kept = families.filter((family) => {
    const name = unquoted(family).toLowerCase();
    return genericFamilies.has(name) || here.has(name);
  });
  if (kept.length === 0) return stack;
  return kept.map((family) => family.trim()).join(', ');
}

/**
 * Sets each of the stylesheet's font stacks on `root` to its installed part.
 * Where the host lists no families, or the stylesheet is not applied yet,
 * the stacks stay as they are.
 */
export function narrowFontStacks(root: HTMLElement, installed: readonly string[] | null | undefined): void {
  if (!installed || installed.length === 0) return;
  const style = getComputedStyle(root);
  for (const property of fontStackProperties) {
    const stack = style.getPropertyValue(property).trim();
    if (stack === '') continue;
    const narrowed = installedStack(stack, installed);
    if (narrowed !== stack) root.style.setProperty(property, narrowed);
  }
}
