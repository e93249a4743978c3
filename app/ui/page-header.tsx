// The header of every page: the title (with an optional subtitle) and the
// page's actions. It carries the window-drag mark, so on systems where the
// host draws no title bar the header moves the window.
import type { ReactNode } from 'react';

/** The attribute the host reads to let the pointer drag the window from an element. */
export const windowDragAttribute = { 'data-window-drag': '' } as const;

export function PageHeader(props: { title: ReactNode; subtitle?: ReactNode; actions?: ReactNode }): ReactNode {
  return (
    <header className="page-header" {...windowDragAttribute}>
      <h1 className="page-title">
        <span className="page-title-text">{props.title}</span>
        {props.subtitle !== undefined && <span className="page-subtitle">{props.subtitle}</span>}
      </h1>
      <div className="page-actions">{props.actions}</div>
    </header>
  );
}
