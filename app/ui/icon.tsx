// Icons of the icon set at the kit's stroke, hidden from assistive technology:
// the control around an icon carries the name.
import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

export type IconComponent = LucideIcon;

export function Icon(props: { icon: IconComponent; size?: number; className?: string }): ReactNode {
  const { icon: Glyph, size = 16, className } = props;
  return <Glyph size={size} strokeWidth={1.5} aria-hidden="true" focusable="false" className={className} />;
}
